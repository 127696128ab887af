#include "core/settings_file/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace settings_file {

namespace {

constexpr std::size_t kMaxVersionLength = 64;

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::filesystem::path temporaryPath(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    return tmp;
}

void removeStaleTemporary(const std::filesystem::path& path) {
    const std::filesystem::path tmp = temporaryPath(path);
    std::error_code ec;
    if (std::filesystem::symlink_status(tmp, ec).type() == std::filesystem::file_type::regular)
        std::filesystem::remove(tmp, ec);
}

std::ifstream openForReading(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return std::ifstream();
    return std::ifstream(path, std::ios::in | std::ios::binary);
}

bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path tmp = temporaryPath(path);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    std::error_code ec;
    if (written && closed) {
        std::filesystem::rename(tmp, path, ec);
        if (!ec)
            return true;
    }
    std::filesystem::remove(tmp, ec);
    return false;
}

std::optional<std::string> readVersion(std::istream& in) {
    std::string version;
    char c = 0;
    while (version.size() <= kMaxVersionLength && in.get(c)) {
        if (c == '$')
            return version;
        version.push_back(c);
    }
    return std::nullopt;
}

}  // namespace settings_file
