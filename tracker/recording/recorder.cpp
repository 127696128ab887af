/*
 * Records datagrams per channel into binary files in the runtime folder. `Recorder` opens a file
 * on a channel's first datagram and writes a header, then prefixes each datagram with an 8-byte
 * big-endian timestamp and a 4-byte length. `RecordingFile` buffers these pieces and writes them
 * when the buffer reaches 64 KiB or a second has passed. After a failed write it truncates the
 * file back to the last whole piece and drops further data. A failure to open or write disables
 * recording on every channel until the application restarts.
 */
#include "tracker/recording/recorder.h"

#include "platform/local_time.h"
#include "platform/runtime_folder.h"
#include "platform/services.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace pontel {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
constexpr std::int64_t kFlushIntervalNs = 1'000'000'000;
// Names tried are name, name-2, and so on up to name-1000.
constexpr int kMaxNameAttempts = 1000;

// The low `bytes` bytes of `value` at `at`, most significant first; returns the byte after them.
std::uint8_t* putBigEndian(std::uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        *at++ = static_cast<std::uint8_t>(value >> (8 * i));
    return at;
}

// Example: "dir/x.rec" with n=3 becomes "dir/x-3.rec"; n=1 keeps the path as given.
std::filesystem::path numbered(const std::filesystem::path& path, int n) {
    if (n == 1)
        return path;
    std::string stem = path.stem().string();
    return path.parent_path() / (stem + "-" + std::to_string(n) + path.extension().string());
}

}  // namespace

std::int64_t steadyNanoseconds() {
    const double seconds = static_cast<double>(platform::services().monotonicNanoseconds()) / 1e9;
    return static_cast<std::int64_t>(seconds * 1e9);
}

std::unique_ptr<RecordingFile> RecordingFile::create(const std::filesystem::path& path) {
    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        const std::filesystem::path candidate = numbered(path, n);
        // O_EXCL never reuses an existing file, and O_NOFOLLOW refuses a symlink at the final path
        // component. The mode 0600 makes the file readable and writable by its owner only.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return std::unique_ptr<RecordingFile>(new RecordingFile(fd, candidate));
        // Only a name clash moves on to the next number; any other error ends the attempt.
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// Whatever is still buffered is written before the descriptor closes.
RecordingFile::~RecordingFile() {
    flush();
    ::close(fd_);
}

// Head and body form one piece, whose end offset in the buffer is recorded so a failed flush can
// cut back to a piece boundary. A piece larger than the buffer is still appended whole, then
// flushed at once.
void RecordingFile::append(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body, std::int64_t now) {
    if (failed_)
        return;
    if (buffer_.size() + head.size() + body.size() > kBufferBytes)
        flush();
    buffer_.insert(buffer_.end(), head.begin(), head.end());
    buffer_.insert(buffer_.end(), body.begin(), body.end());
    pieceEnds_.push_back(buffer_.size());
    if (buffer_.size() >= kBufferBytes)
        flush();
    flushIfDue(now);
}

void RecordingFile::flushIfDue(std::int64_t now) {
    // `lastFlush_` moves only here, so flushes forced by buffer size do not delay the timed one.
    if (now - lastFlush_ >= kFlushIntervalNs) {
        flush();
        lastFlush_ = now;
    }
}

void RecordingFile::flush() {
    if (buffer_.empty())
        return;
    std::size_t done = 0;
    // Loops over partial writes and retries after EINTR; a zero-length write or any other error
    // marks the file failed.
    while (!failed_ && done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed_ = true;
        else
            done += static_cast<std::size_t>(n);
    }
    if (failed_) {
        // Keep the pieces that reached the disk whole; a cut one would leave
        // the recording unreadable from there on.
        const auto whole = std::upper_bound(pieceEnds_.begin(), pieceEnds_.end(), done);
        done = whole == pieceEnds_.begin() ? 0 : *(whole - 1);
        while (::ftruncate(fd_, static_cast<off_t>(fileBytes_ + done)) != 0 && errno == EINTR) {
        }
    }
    // On failure the buffer is still discarded, and `append` ignores everything after.
    fileBytes_ += done;
    buffer_.clear();
    pieceEnds_.clear();
}

Recorder::Recorder(std::string applicationName, std::function<void(const std::string&)> failureLine)
    : applicationName_(std::move(applicationName)), failureLine_(std::move(failureLine)) {}

Recorder::~Recorder() = default;

void Recorder::recordDatagram(std::span<const std::uint8_t> datagram, char channel) {
    if (!enabled_)
        return;
    auto& file = files_[channel];
    // `failedOpen_` stops a channel from retrying an open that already failed.
    if (!file && !failedOpen_[channel]) {
        platform::createRunTimeFolder();
        const std::string timeText = platform::formatLocalTimeNow("%Y%m%d %H%M%S");
        const std::string name = applicationName_ + "-" + channel + "-" + timeText + " " +
                                 std::to_string(platform::services().processId()) + ".rec";
        file = RecordingFile::create(platform::services().runTimeFolder() / name);
        if (file) {
            // Header layout: signature, channel byte, 8-byte big-endian open time, then as much of
            // the local time text as fits; the rest stays zero.
            std::array<std::uint8_t, kRecordingHeaderBytes> header{};  // zero-padded
            constexpr std::string_view signature = "VXRECV001";
            std::uint8_t* at = std::copy(signature.begin(), signature.end(), header.begin());
            *at++ = static_cast<std::uint8_t>(channel);
            const std::int64_t now = steadyNanoseconds();
            at = putBigEndian(at, static_cast<std::uint64_t>(now), 8);
            std::copy_n(timeText.begin(), std::min<std::size_t>(timeText.size(), header.end() - at), at);
            // The header is appended as one piece with an empty body.
            file->append(header, {}, now);
        } else {
            failedOpen_[channel] = true;
        }
    }
    // A channel without a usable file turns off recording for all channels, and reports it once.
    if (!file || file->failed()) {
        if (failureLine_)
            failureLine_("Failed opening record file. Recorder disabled. Reboot application to enable again");
        enabled_ = false;
        return;
    }
    const std::int64_t now = steadyNanoseconds();
    // Time and length, on the stack: this runs for every recorded datagram.
    std::array<std::uint8_t, 12> head;
    // Fills the 12 bytes in order: the time in the first 8 bytes, then the size cut to 32 bits.
    putBigEndian(putBigEndian(head.data(), static_cast<std::uint64_t>(now), 8),
                 static_cast<std::uint32_t>(datagram.size()), 4);
    file->append(head, datagram, now);
}

// Destroying the file flushes it. Clearing the open failure lets the next datagram on this channel
// open a new numbered file, provided recording is still enabled.
void Recorder::closeRecording(char channel) {
    files_.erase(channel);
    failedOpen_.erase(channel);
}

void Recorder::flushIfDue() {
    const std::int64_t now = steadyNanoseconds();
    for (auto& [channel, file] : files_) {
        if (file)
            file->flushIfDue(now);
    }
}

std::filesystem::path Recorder::currentFile(char channel) const {
    auto it = files_.find(channel);
    // An empty path means the channel has no open file.
    return it != files_.end() && it->second ? it->second->path() : std::filesystem::path();
}

}  // namespace pontel
