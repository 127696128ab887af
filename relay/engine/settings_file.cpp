/*
 * Reads the version text at the head of a settings file, and replaces a file whole through a
 * temporary one.
 */
#include "relay/engine/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace relay {

namespace {

// Version texts are a few characters; a file without '$' near its start is not ours.
constexpr std::size_t kMaxVersionLength = 64;

bool writeAll(int fd, const std::string& data) {
    const char* p = data.data();
    std::size_t left = data.size();
    // write may take only part of the buffer, so the loop carries on from where it stopped. An
    // interrupted call is simply tried again.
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

std::optional<std::string> readVersionText(std::istream& in) {
    std::string version;
    char c = 0;
    while (in.get(c)) {
        // The '$' is consumed but not returned: "3$..." yields "3".
        if (c == '$')
            return version;
        if (version.size() >= kMaxVersionLength)
            return std::nullopt;
        version.push_back(c);
    }
    return std::nullopt;
}

bool replaceFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // fsync comes before the rename, so the file's name never points at contents not yet on disk.
    // On any failure the temporary file is removed and the original file is left as it was.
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

}  // namespace relay
