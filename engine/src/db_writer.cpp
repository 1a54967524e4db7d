/*
 * Turns records into database file text and puts it on disk whole. encode_database enciphers each
 * record with a LineCipher built from database_key() and ends it with CR LF. write_database_file
 * writes that text to a temporary file beside the target, makes it readable, syncs it and renames
 * it over the target, removing the temporary file on each failure.
 */
#include "engine/src/db_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "engine/src/line_codec.h"
#include "engine/src/loader.h"

namespace engine {

std::string encode_database(const std::vector<std::string>& records) {
    const LineCipher cipher(database_key());
    std::string text;
    for (const auto& record : records) {
        text += encode_line(record, cipher);
        text += "\r\n";
    }
    return text;
}

void write_database_file(const std::string& path, const std::vector<std::string>& records) {
    const std::string text = encode_database(records);
    std::string temp = path + ".tmp-XXXXXX";
    // mkstemp replaces the XXXXXX in place, so temp names the created file afterwards.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw std::runtime_error("cannot create " + temp + ": " + std::strerror(errno));
    auto fail = [&](const char* what) {
        // errno is saved before close and unlink, which can overwrite it.
        const int error_number = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(error_number));
    };
    // write may store fewer bytes than asked, so this loops until every byte is written and
    // retries after EINTR.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("cannot write");
        done += static_cast<std::size_t>(n);
    }
    // fsync comes before rename, so the content is on disk before the target's name points to it.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) fail("cannot write");
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error_number = errno;
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot replace " + path + ": " + std::strerror(error_number));
    }
}

}  // namespace engine
