// The file search over a generated tree: order, masks, what is never reported, aborts, nested
// starts, unreadable folders and other file systems.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gui/scanning/file_search.h"
#include "gui/scanning/mount_selection.h"
#include "test_support/test_support.h"

namespace {

using Paths = std::vector<std::string>;

// root/  C.EXE HOSTS a.exe b.txt fifo link_to_dir -> sub1 link_to_file -> a.exe
//        sub1/ x.exe deeper/ y.exe
//        sub2/ z.exe
class Tree {
public:
    // Besides files and folders, the tree holds a FIFO and two symlinks. No test expects these
    // among the results: not the FIFO, neither link, and no second visit of sub1 through
    // link_to_dir.
    Tree() {
        for (const char* folder : {"/root", "/root/sub1", "/root/sub1/deeper", "/root/sub2"})
            ::mkdir((dir_.path() + folder).c_str(), 0755);
        for (const char* file : {"C.EXE", "HOSTS", "a.exe", "b.txt", "sub1/x.exe", "sub1/deeper/y.exe", "sub2/z.exe"})
            test_support::write_file(root() + "/" + file, "content");
        ::mkfifo((root() + "/fifo").c_str(), 0644);
        ::symlink("sub1", (root() + "/link_to_dir").c_str());
        ::symlink("a.exe", (root() + "/link_to_file").c_str());
    }
    std::string root() const { return dir_.path() + "/root"; }
    std::string path(const std::string& relative) const { return root() + "/" + relative; }
    // Full paths under root, kept in the given order, so they compare directly with the visit
    // order.
    Paths paths(const std::vector<const char*>& relatives) const {
        Paths result;
        for (const char* relative : relatives) result.push_back(path(relative));
        return result;
    }
    const std::string& folder() const { return dir_.path(); }

private:
    test_support::TempDir dir_;
};

// Each call replaces the root, masks and file callback, so one FileSearch serves several searches.
// found is captured by reference and returned by value.
Paths search(scanning::FileSearch& files, const std::string& root, std::vector<std::string> masks) {
    Paths found;
    files.set_root(root);
    files.set_masks(std::move(masks));
    files.set_on_find_file([&](const std::string& path) { found.push_back(path); });
    EXPECT_TRUE(files.search());
    return found;
}

// A folder's files come first in byte order, so the upper-case C.EXE and HOSTS precede a.exe. Then
// each subfolder is walked depth first, sub1 and its deeper before sub2. Even "*" leaves out the
// FIFO and the links.
TEST(FileSearch, FilesOfAFolderByNameThenItsSubfoldersDepthFirst) {
    Tree tree;
    scanning::FileSearch files;
    EXPECT_EQ(search(files, tree.root(), {"*"}),
              tree.paths({"C.EXE", "HOSTS", "a.exe", "b.txt", "sub1/x.exe", "sub1/deeper/y.exe", "sub2/z.exe"}));
}

// "*.exe" takes C.EXE without regard to case. "*." takes HOSTS, a name with no extension, and
// several masks select the union in walk order.
TEST(FileSearch, OnlyNamesTheMasksSelect) {
    Tree tree;
    scanning::FileSearch files;
    EXPECT_EQ(search(files, tree.root(), {"*.exe"}),
              tree.paths({"C.EXE", "a.exe", "sub1/x.exe", "sub1/deeper/y.exe", "sub2/z.exe"}));
    EXPECT_EQ(search(files, tree.root(), {"*.txt", "*."}), tree.paths({"HOSTS", "b.txt"}));
}

// Reported paths keep the root as given: through the link "chosen" they start with chosen/, not
// with the resolved root/.
TEST(FileSearch, ATrailingSlashOrALinkAsRootWalksTheSame) {
    Tree tree;
    scanning::FileSearch files;
    EXPECT_EQ(search(files, tree.root() + "/", {"*.exe"}).size(), 5u);
    ASSERT_EQ(::symlink("root", (tree.folder() + "/chosen").c_str()), 0);
    EXPECT_EQ(
        search(files, tree.folder() + "/chosen", {"*.exe"}),
        (Paths{tree.folder() + "/chosen/C.EXE", tree.folder() + "/chosen/a.exe", tree.folder() + "/chosen/sub1/x.exe",
               tree.folder() + "/chosen/sub1/deeper/y.exe", tree.folder() + "/chosen/sub2/z.exe"}));
}

// A missing root and a root that is a plain file both give nothing, while search() still returns
// true, as the helper expects.
TEST(FileSearch, AMissingRootFindsNothing) {
    Tree tree;
    scanning::FileSearch files;
    EXPECT_TRUE(search(files, tree.path("missing"), {"*"}).empty());
    EXPECT_TRUE(search(files, tree.path("a.exe"), {"*"}).empty());
}

// 13 entries: root holds nine (four files, the FIFO, two links, two folders), then two in sub1,
// one in deeper and one in sub2. Progress counts directory entries, not reported files.
TEST(FileSearch, ProgressAtEveryEntry) {
    Tree tree;
    scanning::FileSearch files;
    int entries = 0;
    files.set_on_progress([&] { ++entries; });
    search(files, tree.root(), {"*"});
    EXPECT_EQ(entries, 9 + 2 + 1 + 1);  // root, sub1, deeper, sub2
}

// The abort in the second file callback (HOSTS) takes effect at the next entry, after that entry's
// progress call, so there are three calls. search() still returns true, and searching() is false
// afterwards.
TEST(FileSearch, AnAbortEndsTheSearchAtTheNextEntry) {
    Tree tree;
    scanning::FileSearch files;
    Paths found;
    files.set_root(tree.root());
    files.set_masks({"*"});
    files.set_on_find_file([&](const std::string& path) {
        found.push_back(path);
        if (found.size() == 2) files.abort();
    });
    int entries = 0;
    files.set_on_progress([&] { ++entries; });
    EXPECT_TRUE(files.search());
    EXPECT_EQ(found, tree.paths({"C.EXE", "HOSTS"}));
    EXPECT_EQ(entries, 3);  // the entry after the abort is where it ends
    EXPECT_FALSE(files.searching());
}

// An abort from the first progress call ends the walk before that entry is looked at, so nothing
// is reported.
TEST(FileSearch, AnAbortFromProgressStopsBeforeTheEntry) {
    Tree tree;
    scanning::FileSearch files;
    Paths found;
    int entries = 0;
    files.set_on_progress([&] {
        if (++entries == 1) files.abort();
    });
    EXPECT_TRUE(search(files, tree.root(), {"*"}).empty());
}

// An abort before any search leaves nothing pending; the next search finds all seven files.
TEST(FileSearch, AnAbortWhileIdleDoesNothing) {
    Tree tree;
    scanning::FileSearch files;
    files.abort();
    EXPECT_EQ(search(files, tree.root(), {"*"}).size(), 7u);
}

// A search() call during a running search returns false and starts nothing. The new masks still
// apply to the running walk: after C.EXE only "*.exe" names follow, so HOSTS and b.txt are
// missing.
TEST(FileSearch, ANestedStartIsRefusedAndItsMasksTakeOver) {
    Tree tree;
    scanning::FileSearch files;
    Paths found;
    bool nested_started = true;
    files.set_root(tree.root());
    files.set_masks({"*"});
    files.set_on_find_file([&](const std::string& path) {
        found.push_back(path);
        if (found.size() == 1) {
            files.set_masks({"*.exe"});
            nested_started = files.search();
        }
    });
    EXPECT_TRUE(files.search());
    EXPECT_FALSE(nested_started);
    EXPECT_EQ(found, tree.paths({"C.EXE", "a.exe", "sub1/x.exe", "sub1/deeper/y.exe", "sub2/z.exe"}));
}

// As root, folder permissions do not apply, so the walk runs as nobody in a child process.
TEST(FileSearch, AnUnreadableFolderIsSkippedAndTheWalkGoesOn) {
    // sub1/locked gets mode 0, so it cannot be listed and secret.exe must be absent while the rest
    // is found. Under root the temporary folder is opened to 0755 so the unprivileged child can
    // reach the tree. The lock is lifted at the end so the TempDir can be removed.
    Tree tree;
    ::mkdir(tree.path("sub1/locked").c_str(), 0755);
    test_support::write_file(tree.path("sub1/locked/secret.exe"), "content");
    ASSERT_EQ(::chmod(tree.path("sub1/locked").c_str(), 0), 0);
    const Paths expected = tree.paths({"C.EXE", "a.exe", "sub1/x.exe", "sub1/deeper/y.exe", "sub2/z.exe"});
    // Returns 0 or 1 for use as the child's exit status.
    const auto walk = [&] {
        scanning::FileSearch files;
        Paths found;
        files.set_root(tree.root());
        files.set_masks({"*.exe"});
        files.set_on_find_file([&](const std::string& path) { found.push_back(path); });
        files.search();
        return found == expected ? 0 : 1;
    };
    if (test_support::is_root()) {
        ::chmod(tree.folder().c_str(), 0755);
        EXPECT_EQ(test_support::run_as_unprivileged(walk), 0);
    } else {
        EXPECT_EQ(walk(), 0);
    }
    ::chmod(tree.path("sub1/locked").c_str(), 0755);
}

// A tmpfs inside sub2 lies on another device. With no enter_mount callback set, the walk does not
// enter it, so inside.exe is absent. The mount is removed before the check so a failure does not
// leave it mounted.
TEST(FileSearch, AnotherFileSystemIsNotEntered) {
    Tree tree;
    const std::string mount_point = tree.path("sub2/mounted");
    ::mkdir(mount_point.c_str(), 0755);
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root with CAP_SYS_ADMIN)";
    test_support::write_file(mount_point + "/inside.exe", "content");
    scanning::FileSearch files;
    const Paths found = search(files, tree.root(), {"*.exe"});
    ::umount(mount_point.c_str());
    EXPECT_EQ(found, tree.paths({"C.EXE", "a.exe", "sub1/x.exe", "sub1/deeper/y.exe", "sub2/z.exe"}));
}

// What a "Folder" walk does with file systems mounted below it: a tmpfs is entered, the kernel's
// proc is not, by the real mount table.
TEST(FileSearch, TheEnterMountCallbackDecidesPerFileSystem) {
    Tree tree;
    const std::string memory = tree.path("sub2/memory");
    const std::string kernel = tree.path("sub2/kernel");
    ::mkdir(memory.c_str(), 0755);
    ::mkdir(kernel.c_str(), 0755);
    if (::mount("tmpfs", memory.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root with CAP_SYS_ADMIN)";
    // The proc mount is optional; the expected crossings below depend on whether it succeeded.
    const bool proc_mounted = ::mount("proc", kernel.c_str(), "proc", 0, nullptr) == 0;
    test_support::write_file(memory + "/inside.exe", "content");
    ::mkdir((memory + "/deeper").c_str(), 0755);
    test_support::write_file(memory + "/deeper/more.exe", "content");
    std::vector<std::string> asked;
    scanning::FileSearch files;
    const scanning::FolderMounts mounts;
    // Records each folder the walk asks about, then lets FolderMounts answer from the mount table.
    files.set_enter_mount([&](const std::string& folder) {
        asked.push_back(folder);
        return mounts.enters(folder);
    });
    const Paths found = search(files, tree.root(), {"*.exe"});
    if (proc_mounted) ::umount(kernel.c_str());
    ::umount(memory.c_str());
    // Both tmpfs files, including the one in its subfolder, are found, and nothing from proc is
    // reported.
    EXPECT_EQ(found, tree.paths({"C.EXE", "a.exe", "sub1/x.exe", "sub1/deeper/y.exe", "sub2/z.exe",
                                 "sub2/memory/inside.exe", "sub2/memory/deeper/more.exe"}));
    // Asked once per crossing: not for a folder inside the tmpfs, which is on its own device.
    const Paths crossings = proc_mounted ? Paths{kernel, memory} : Paths{memory};
    EXPECT_EQ(asked, crossings);
}

}  // namespace
