#pragma once
// Recording of received camera frames and hub packets, one file per channel,
// every datagram unchanged with its time stamp.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pontel {

inline constexpr char kCameraChannel = 'N';
inline constexpr char kHubChannel = 'R';
inline constexpr std::size_t kRecordingHeaderBytes = 128;

// The monotonic time stamp of recordings: the steady clock in nanoseconds,
// taken through seconds as a double, as the files have always carried it.
std::int64_t steadyNanoseconds();

// One channel's open file: written through a buffer that goes out at least
// once per second and at close. The buffer goes out only between pieces, and
// a write that fails part-way (a full disk) has the file cut back to the last
// whole piece, so the file on disk always ends where a piece (the header, a
// record) ends.
class RecordingFile {
public:
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;
    ~RecordingFile();

    // Creates a new file (never replacing or following an existing one); when
    // `path` exists the name gets "-2", "-3", ... before ".rec". Null when no
    // file could be created.
    static std::unique_ptr<RecordingFile> create(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    bool failed() const { return failed_; }
    // Appends `head` and then `body` as one piece.
    void append(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body, std::int64_t now);
    void flush();
    void flushIfDue(std::int64_t now);

private:
    RecordingFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::filesystem::path path_;
    std::vector<std::uint8_t> buffer_;
    // Where each piece in the buffer ends, in buffer offsets.
    std::vector<std::size_t> pieceEnds_;
    // The file's size: it ends with a whole piece.
    std::uint64_t fileBytes_ = 0;
    std::int64_t lastFlush_ = 0;
    bool failed_ = false;
};

class Recorder {
public:
    // `failureLine` goes straight to the message-log list, whatever the log's
    // file setting says.
    Recorder(std::string applicationName, std::function<void(const std::string&)> failureLine);
    ~Recorder();

    void recordDatagram(std::span<const std::uint8_t> datagram, char channel);
    void closeRecording(char channel);
    // Called from the dialog's periodic task so a quiet channel still reaches the disk.
    void flushIfDue();

    bool enabled() const { return enabled_; }
    // The file a channel writes to now; empty when it has none.
    std::filesystem::path currentFile(char channel) const;

private:
    std::string applicationName_;
    std::function<void(const std::string&)> failureLine_;
    bool enabled_ = true;
    std::map<char, std::unique_ptr<RecordingFile>> files_;
    std::map<char, bool> failedOpen_;
};

}  // namespace pontel
