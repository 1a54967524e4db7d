// Small helpers shared by the engine's tests: scratch folders, files, and running as another uid.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace test_support {

// Names each row of a parameterised test after its `name` field.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// A fresh folder under the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

void write_file(const std::string& path, std::string_view content);
std::string read_file(const std::string& path);

// Runs body in a forked child that has dropped to an unprivileged uid/gid (nobody) and returns
// the child's exit status (body's result), or -1 when the child could not drop or crashed.
// Only meaningful as root; is_root() tells.
bool is_root();
int run_as_unprivileged(const std::function<int()>& body);

}  // namespace test_support
