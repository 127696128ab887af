#include "core/settings_file/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <cerrno>
#include <ios>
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

bool isRegular(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The name is looked at first, so that a device or FIFO is not even opened;
// what was opened is looked at again, as the name may have changed since.
// O_NONBLOCK keeps open() from waiting for the other end of a FIFO that
// takes the name in between.
int openRegularForReading(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (!isRegular(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// ------------------------------------------------------------------ reading

InputFile::InputFile(const std::filesystem::path& path) : std::istream(nullptr) {
    const int fd = openRegularForReading(path);
    if (fd >= 0) {
        // Takes the descriptor and closes it with itself.
        auto buffer = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::in | std::ios::binary);
        if (buffer->is_open())
            buffer_ = std::move(buffer);
        else
            ::close(fd);
    }
    rdbuf(buffer_.get());
    if (!buffer_)
        setstate(std::ios_base::failbit);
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

// ------------------------------------------------------------------ writing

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

bool writeAtomically(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path tmp = temporaryPath(path);
    // Only a plain file of the temporary's name is ours to replace; checked
    // before and after opening as for reading, and O_NONBLOCK keeps a FIFO
    // from holding the save until someone reads it.
    struct stat st {};
    if (::lstat(tmp.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return false;
    const int fd =
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return false;
    if (!isRegular(fd)) {
        ::close(fd);
        return false;
    }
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

}  // namespace settings_file
