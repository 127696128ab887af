#include "core/settings_file/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ios>
#include <limits>
#include <system_error>

namespace settings_file {

namespace {

constexpr std::size_t kMaxVersionLength = 64;
constexpr std::size_t kReadBufferBytes = 16 * 1024;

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

FileReadBuffer::~FileReadBuffer() {
    if (fd_ >= 0)
        ::close(fd_);
}

void FileReadBuffer::attach(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    start_ = 0;
    if (!data_)
        data_ = std::make_unique<char[]>(kReadBufferBytes);
    setg(data_.get(), data_.get(), data_.get());
}

FileReadBuffer::int_type FileReadBuffer::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (fd_ < 0)
        return traits_type::eof();
    start_ += egptr() - eback();
    ssize_t n = 0;
    do {
        n = ::pread(fd_, data_.get(), kReadBufferBytes, start_);
    } while (n < 0 && errno == EINTR);
    const int error = errno;
    if (n <= 0) {
        setg(data_.get(), data_.get(), data_.get());
        // A failed read is no end of file: the stream reading turns bad, as
        // with a file stream.
        if (n < 0)
            throw std::ios_base::failure("cannot read the file", std::error_code(error, std::generic_category()));
        return traits_type::eof();
    }
    setg(data_.get(), data_.get(), data_.get() + n);
    return traits_type::to_int_type(*gptr());
}

FileReadBuffer::pos_type FileReadBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which) {
    const pos_type failed(off_type(-1));
    if (fd_ < 0 || !(which & std::ios_base::in))
        return failed;
    off_type base = 0;
    if (dir == std::ios_base::cur) {
        base = start_ + (gptr() - eback());
    } else if (dir == std::ios_base::end) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return failed;
        base = st.st_size;
    }
    if (off > 0 && base > std::numeric_limits<off_type>::max() - off)
        return failed;
    return seekpos(pos_type(base + off), which);
}

FileReadBuffer::pos_type FileReadBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
    const off_type target = pos;
    if (fd_ < 0 || !(which & std::ios_base::in) || target < 0)
        return pos_type(off_type(-1));
    // Within what the buffer holds only the read position moves, so asking
    // for the end and coming back costs no reading.
    const off_type held = egptr() - eback();
    if (target >= start_ && target <= start_ + held) {
        setg(eback(), eback() + (target - start_), egptr());
    } else {
        start_ = target;
        setg(data_.get(), data_.get(), data_.get());
    }
    return pos;
}

InputFile::InputFile(const std::filesystem::path& path) : std::istream(nullptr) {
    const int fd = openRegularForReading(path);
    if (fd >= 0)
        buffer_.attach(fd);
    rdbuf(&buffer_);
    if (fd < 0)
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
