/*
 * Checks the recorder against fake platform services that fix the run-time folder, process id,
 * wall time and steady clock, so each test can name the file it expects and predict every byte of
 * it. Each test gets its own folder, builds a Recorder whose failure lines land in a vector, feeds
 * datagrams and reads the files back. A closing brace usually ends the recorder first, so its
 * close-time flush has run before the file is read. The last two tests check that the file on disk
 * only ever ends at a record boundary, both while the buffer flushes and when the disk fills.
 */
#include "tracker/recording/recorder.h"

#include "platform/testing/fake_services.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fstream>
#include <iterator>
#include <numeric>

namespace {

using platform::testing::FakeServices;
using pontel::Recorder;

// Reads the whole file as bytes. A file that cannot be opened yields an empty vector, which the
// size checks then reject.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Narrows each int to a byte, so expected bytes can be listed as plain literals such as {0, 0,
// 0x50, 0}.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name in the folder name keep concurrent runs and separate
        // tests apart. remove_all first clears anything a crashed earlier run left behind.
        folder_ =
            std::filesystem::temp_directory_path() / ("recorder_test_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        // Recordings go straight into runTime. The fake pid and wall time become the last two
        // parts of each expected name, as in "Tracker-N-<wall time> 321.rec".
        services_.runTime = folder_;
        services_.pid = 321;
        services_.time = FakeServices::makeTime(2016, 3, 4, 9, 15, 30);
        // This is the steady time at file creation, so it becomes the header's stamp and the first
        // record's stamp.
        services_.nanoseconds = 0x0102030405060708;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    Recorder makeRecorder() {
        // The lambda captures this, so a recorder must not outlive the fixture.
        return Recorder("Tracker", [this](const std::string& line) { lines_.push_back(line); });
    }

    std::filesystem::path folder_;
    FakeServices services_;
    // It is declared after services_, so it is built from a fully constructed fake and destroyed
    // before it.
    platform::ScopedServices scoped_{services_};
    std::vector<std::string> lines_;
};

}  // namespace

TEST_F(RecorderTest, WritesHeaderAndRecordsByteExact) {
    std::vector<std::uint8_t> forty(40), large(20480);
    std::iota(forty.begin(), forty.end(), 0);
    std::iota(large.begin(), large.end(), 7);
    {
        Recorder recorder = makeRecorder();
        // An empty datagram still makes a record: a 12-byte head with length 0 and no body.
        recorder.recordDatagram({}, pontel::kHubChannel);
        // Stamps are big-endian nanoseconds: 2 s = 2,000,000,000 = 0x77359400 and 3 s =
        // 0xB2D05E00. The length 20480 is 0x5000.
        services_.nanoseconds = 2'000'000'000;
        recorder.recordDatagram(forty, pontel::kHubChannel);
        services_.nanoseconds = 3'000'000'000;
        recorder.recordDatagram(large, pontel::kHubChannel);
    }
    // The name is made of the application name, the channel letter, the wall time and the pid.
    const auto path = folder_ / "Tracker-R-20160304 091530 321.rec";
    ASSERT_TRUE(std::filesystem::exists(path));
    const auto file = readFile(path);

    // 0x0102030405060708 ns goes through seconds as a double and back.
    const std::int64_t stamp = static_cast<std::int64_t>(static_cast<double>(0x0102030405060708) / 1e9 * 1e9);
    // The 8 stamp bytes go most significant first, in the header and in every record head.
    std::vector<std::uint8_t> stampBytes;
    for (int i = 7; i >= 0; --i)
        stampBytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(stamp) >> (8 * i)));

    // The header holds 9 fixed bytes, the channel letter at offset 9, the stamp at 10..17 and the
    // wall time as text from 18, then zeros up to 128 bytes.
    std::vector<std::uint8_t> expected = bytes({'V', 'X', 'R', 'E', 'C', 'V', '0', '0', '1', 'R'});
    expected.insert(expected.end(), stampBytes.begin(), stampBytes.end());
    for (char c : std::string("20160304 091530"))
        expected.push_back(static_cast<std::uint8_t>(c));
    expected.resize(128, 0);
    // The clock did not move between creating the file and the first record, so that record
    // repeats the header's stamp.
    expected.insert(expected.end(), stampBytes.begin(), stampBytes.end());
    expected.insert(expected.end(), {0, 0, 0, 0});
    for (auto b : bytes({0, 0, 0, 0, 0x77, 0x35, 0x94, 0x00, 0, 0, 0, 40}))  // 2 s, 40 bytes
        expected.push_back(b);
    expected.insert(expected.end(), forty.begin(), forty.end());
    for (auto b : bytes({0, 0, 0, 0, 0xB2, 0xD0, 0x5E, 0x00, 0, 0, 0x50, 0x00}))  // 3 s, 20480 bytes
        expected.push_back(b);
    expected.insert(expected.end(), large.begin(), large.end());
    EXPECT_EQ(file, expected);
    EXPECT_TRUE(lines_.empty());
}

TEST_F(RecorderTest, ChannelsGoToTheirOwnFiles) {
    {
        Recorder recorder = makeRecorder();
        recorder.recordDatagram(bytes({1, 2}), pontel::kCameraChannel);
        recorder.recordDatagram(bytes({3}), pontel::kHubChannel);
    }
    const auto camera = readFile(folder_ / "Tracker-N-20160304 091530 321.rec");
    const auto hub = readFile(folder_ / "Tracker-R-20160304 091530 321.rec");
    // Each file is its own header plus one record: 128 + 12-byte head + datagram.
    ASSERT_EQ(camera.size(), 128u + 12 + 2);
    ASSERT_EQ(hub.size(), 128u + 12 + 1);
    EXPECT_EQ(camera[9], 'N');
    EXPECT_EQ(hub[9], 'R');
}

TEST_F(RecorderTest, RetickWithinTheSameSecondKeepsBothFiles) {
    Recorder recorder = makeRecorder();
    recorder.recordDatagram(bytes({1}), pontel::kCameraChannel);
    recorder.closeRecording(pontel::kCameraChannel);
    // The second recording asks for the same name within the same second, so create() takes the
    // "-2" name and the first file stays whole.
    recorder.recordDatagram(bytes({2, 2}), pontel::kCameraChannel);
    recorder.closeRecording(pontel::kCameraChannel);
    EXPECT_EQ(readFile(folder_ / "Tracker-N-20160304 091530 321.rec").size(), 128u + 12 + 1);
    EXPECT_EQ(readFile(folder_ / "Tracker-N-20160304 091530 321-2.rec").size(), 128u + 12 + 2);
}

TEST_F(RecorderTest, ExistingLinkIsNeitherFollowedNorReplaced) {
    std::filesystem::create_directories(folder_);
    const auto target = folder_ / "target";
    std::ofstream(target) << "keep";
    // The link occupies the name the recorder would choose, so the recorder takes the "-2" name
    // and the link's target still reads "keep".
    std::filesystem::create_symlink(target, folder_ / "Tracker-R-20160304 091530 321.rec");
    {
        Recorder recorder = makeRecorder();
        recorder.recordDatagram(bytes({9}), pontel::kHubChannel);
        EXPECT_EQ(recorder.currentFile(pontel::kHubChannel).filename(), "Tracker-R-20160304 091530 321-2.rec");
    }
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(RecorderTest, UnwritableFolderDisablesTheRecorderForGood) {
    services_.runTime = folder_ / "missing" / "deeper";
    std::filesystem::create_directories(folder_);
    // A plain file called "missing" stands where a folder must be made, so no recording can be
    // opened under runTime.
    std::ofstream(folder_ / "missing") << "a file where the folder should be";
    Recorder recorder = makeRecorder();
    recorder.recordDatagram(bytes({1}), pontel::kCameraChannel);
    ASSERT_EQ(lines_, std::vector<std::string>{
                          "Failed opening record file. Recorder disabled. Reboot application to enable again"});
    EXPECT_FALSE(recorder.enabled());

    // Unticking and ticking again does not bring it back, and nothing more is said.
    recorder.closeRecording(pontel::kCameraChannel);
    // The folder is usable again, yet both channels stay off: disabling covers the whole recorder,
    // not one channel.
    services_.runTime = folder_;
    recorder.recordDatagram(bytes({1}), pontel::kCameraChannel);
    recorder.recordDatagram(bytes({1}), pontel::kHubChannel);
    EXPECT_EQ(lines_.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Tracker-N-20160304 091530 321.rec"));
}

TEST_F(RecorderTest, QuietChannelReachesTheDiskWithinASecond) {
    Recorder recorder = makeRecorder();
    // The two records take 13 + 14 bytes after the 128-byte header, 155 in all. Before the flush
    // fewer bytes are on disk, so part of that is still buffered.
    recorder.recordDatagram(bytes({1}), pontel::kHubChannel);
    services_.nanoseconds += 100'000'000;
    recorder.recordDatagram(bytes({2, 3}), pontel::kHubChannel);
    const auto path = recorder.currentFile(pontel::kHubChannel);
    const auto before = readFile(path).size();
    // With 1.1 s passed since the first record, the once-a-second flush is due even though no
    // datagram arrives.
    services_.nanoseconds += 1'000'000'000;
    recorder.flushIfDue();
    EXPECT_LT(before, 128u + 13 + 14);
    EXPECT_EQ(readFile(path).size(), 128u + 13 + 14);
}

// Whether the file on disk is the 128-byte header followed by whole records
// (or still empty): what a recording left by a killed program holds.
bool endsAtARecordBoundary(const std::vector<std::uint8_t>& file) {
    if (file.empty())
        return true;
    // The walk starts at the end of the header and reads each record's length as the big-endian
    // word at bytes 8..11 of its head. For example, a 40-byte datagram moves at from 128 to 180. A
    // file shorter than the header leaves at at 128, past its end, and fails the final check.
    std::size_t at = 128;
    while (at < file.size()) {
        // A head cut off before its 12 bytes.
        if (file.size() - at < 12)
            return false;
        const std::size_t length = (std::size_t{file[at + 8]} << 24) | (std::size_t{file[at + 9]} << 16) |
                                   (std::size_t{file[at + 10]} << 8) | file[at + 11];
        at += 12 + length;
    }
    // This fails when the last length runs past the end, meaning a cut body.
    return at == file.size();
}

// The fault: a record went into the file's buffer in two pieces, its head and
// then the datagram, and a flush could fall between them, so a recording cut
// off by a kill ended in a head without its data. Whatever moment a flush
// comes at, the disk now holds whole records only.
TEST_F(RecorderTest, TheDiskHoldsWholeRecordsAfterEveryDatagram) {
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::int64_t step;  // clock advance before each datagram
    };
    const Case cases[] = {
        {"the once-a-second flush falls due", {10, 10, 10}, 1'000'000'000},
        // Four records of 12 + 16369 bytes and one more head fill 64 KiB exactly.
        {"the buffer fills up", {16369, 16369, 16369, 16369, 16369, 16369}, 0},
    };
    // All cases share the wall time and the pid, so the second case's file takes the "-2" name.
    // That is why the check reads currentFile rather than a fixed name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder = makeRecorder();
        for (std::size_t size : c.sizes) {
            services_.nanoseconds += c.step;
            recorder.recordDatagram(std::vector<std::uint8_t>(size, 0xAB), pontel::kHubChannel);
            // The check runs after every datagram, so a flush is caught whichever call sets it
            // off.
            EXPECT_TRUE(endsAtARecordBoundary(readFile(recorder.currentFile(pontel::kHubChannel))));
        }
        recorder.closeRecording(pontel::kHubChannel);
    }
}

// The fault: a write that failed part-way on a full disk left the part
// written before it, so the recording ended inside a record. A file-size
// limit in a child process stands in for the full disk: the write that
// reaches it is cut short and the next one fails.
TEST_F(RecorderTest, AFullDiskLeavesWholeRecordsOnly) {
    // The limit is 1 MiB = 1,048,576 bytes. 1380 records of 1100 bytes (1,518,000) run well past
    // it.
    constexpr rlim_t limit = 1024 * 1024;
    constexpr std::size_t datagramBytes = 1088, recordBytes = 12 + datagramBytes;
    // The file-size limit holds for the whole process, so it is set only in a forked child and the
    // test runner's own writes are not touched.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, the write past the limit returns short or fails with EFBIG instead
        // of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        // Exit code 2 means the limit could not be set. Code 1 means the recorder did not end
        // disabled with exactly its one failure line.
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            ::_exit(2);
        Recorder recorder = makeRecorder();
        for (int i = 0; i < 1380; ++i)
            recorder.recordDatagram(std::vector<std::uint8_t>(datagramBytes, 0x5A), pontel::kCameraChannel);
        // A full disk gives the same failure line as a failed open. _exit then ends the child
        // without unwinding or gtest's exit handling, so only the parent reports results.
        const bool said = lines_ == std::vector<std::string>{
                                        "Failed opening record file. Recorder disabled. "
                                        "Reboot application to enable again"};
        ::_exit(said && !recorder.enabled() ? 0 : 1);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t done = 0;
    // The loop polls every 5 ms for up to 30 s, so a hung child fails the test instead of stalling
    // it. On timeout the child is killed and reaped.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the recording child did not end";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // The child wrote to the same folder, because fork copied the fixture with its fake services.
    const auto file = readFile(folder_ / "Tracker-N-20160304 091530 321.rec");
    // The header and as many whole records as fit: 953 of them, 1,048,428 bytes.
    const std::size_t wholeRecords = (limit - pontel::kRecordingHeaderBytes) / recordBytes;
    EXPECT_EQ(wholeRecords, 953u);
    EXPECT_EQ(file.size(), pontel::kRecordingHeaderBytes + wholeRecords * recordBytes);
    EXPECT_TRUE(endsAtARecordBoundary(file));
}
