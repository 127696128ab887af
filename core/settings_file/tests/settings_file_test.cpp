/*
 * Tests for the atomic save, the single temporary name, stale-temporary removal, the open rules of
 * InputFile and version parsing. Each fixture test works in its own fresh folder. Cases that could
 * block on a FIFO run under core_testing::finishesWithin, so a call that waits in open() fails the
 * test instead of hanging it.
 */
#include "core/settings_file/settings_file.h"

#include <gtest/gtest.h>

#include "core/testing/fifo.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs and separate tests out of each other's
        // folders. Removing the folder first clears whatever a crashed earlier run left.
        folder_ =
            std::filesystem::temp_directory_path() / ("settings_file_test_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

}  // namespace

TEST_F(SettingsFileTest, ReplacesTheWholeFileAndLeavesNoTemporary) {
    const auto path = folder_ / "a.conf";
    // The old content is longer than the new, so any leftover tail would show if the file were
    // overwritten in place.
    std::ofstream(path) << "a much longer old content than the new one";
    ASSERT_TRUE(settings_file::writeAtomically(path, "1.0$22 x"));
    EXPECT_EQ(slurp(path), "1.0$22 x");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a.conf.tmp"));
}

TEST_F(SettingsFileTest, FailureLeavesTheOldFileUntouched) {
    const auto path = folder_ / "b.conf";
    std::ofstream(path) << "old";
    // A folder at the temporary's name fails lstat's plain-file check, so writeAtomically returns
    // before creating anything.
    std::filesystem::create_directory(folder_ / "b.conf.tmp");  // the temporary cannot be created
    EXPECT_FALSE(settings_file::writeAtomically(path, "new"));
    EXPECT_EQ(slurp(path), "old");
    // With no parent folder, open() of the temporary fails.
    EXPECT_FALSE(settings_file::writeAtomically(folder_ / "missing" / "c.conf", "new"));
}

TEST_F(SettingsFileTest, EverySaveUsesTheOneTemporaryName) {
    const auto path = folder_ / "a.conf";
    EXPECT_EQ(settings_file::temporaryPath(path), folder_ / "a.conf.tmp");
    // What a save cut off by a kill left: the next save starts it afresh.
    std::ofstream(folder_ / "a.conf.tmp") << "a longer temporary that a killed save left";
    ASSERT_TRUE(settings_file::writeAtomically(path, "new"));
    EXPECT_EQ(slurp(path), "new");
    // After the rename, a.conf is the only entry in the folder, so the leftover temporary was
    // reused rather than joined by another.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

TEST_F(SettingsFileTest, AStaleTemporaryGoesAndNothingElse) {
    const auto path = folder_ / "a.conf";
    std::ofstream(path) << "old";
    std::ofstream(folder_ / "a.conf.tmp") << "cut off";
    // The stale temporary goes, and the settings file beside it stays.
    settings_file::removeStaleTemporary(path);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a.conf.tmp"));
    // symlink_status of a missing name reports no regular file, so the second call removes nothing
    // and does not throw.
    settings_file::removeStaleTemporary(path);  // none left: nothing happens

    // Only a plain file of that name is a temporary of ours.
    std::filesystem::create_directory(folder_ / "b.conf.tmp");
    // symlink_status looks at the link itself, not at a.conf behind it, so neither the link nor
    // its target is removed.
    std::filesystem::create_symlink(path, folder_ / "c.conf.tmp");
    settings_file::removeStaleTemporary(folder_ / "b.conf");
    settings_file::removeStaleTemporary(folder_ / "c.conf");
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "b.conf.tmp"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "c.conf.tmp"));
    EXPECT_EQ(slurp(path), "old");
}

// Only a regular file, or a link to one, opens; whatever else has the name
// cannot be opened, like a missing file, and nothing blocks.
TEST_F(SettingsFileTest, OnlyARegularFileOpensForReading) {
    std::ofstream(folder_ / "file") << "1.0$x";
    std::filesystem::create_directory(folder_ / "folder");
    ASSERT_TRUE(core_testing::makeFifo(folder_ / "fifo"));
    // Binding the socket creates a socket file at that name, one more kind of non-regular entry to
    // reject.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder_ / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink(folder_ / "file", folder_ / "link");
    std::filesystem::create_symlink(folder_ / "folder", folder_ / "folder-link");
    std::filesystem::create_symlink(folder_ / "fifo", folder_ / "fifo-link");
    // The dangling link points nowhere, so stat fails just as it does for a missing name.
    std::filesystem::create_symlink(folder_ / "missing", folder_ / "dangling");

    struct Case {
        std::filesystem::path path;
        bool opens;
    };
    // /dev/null is a character device, so it fails the S_ISREG check even though opening it would
    // succeed.
    const Case cases[] = {
        {folder_ / "file", true},         {folder_ / "link", true},
        {folder_ / "missing", false},     {folder_ / "folder", false},
        {folder_ / "fifo", false},        {folder_ / "socket", false},
        {folder_ / "folder-link", false}, {folder_ / "fifo-link", false},
        {folder_ / "dangling", false},    {"/dev/null", false},
    };
    for (const Case& c : cases) {
        bool opened = false;
        std::optional<std::string> version;
        EXPECT_TRUE(core_testing::finishesWithin(
            [&] {
                settings_file::InputFile in(c.path);
                opened = in.is_open();
                // readVersion also runs on streams that failed to open. Their failbit makes the
                // first get fail, so the version is empty.
                version = settings_file::readVersion(in);
            },
            folder_ / "fifo"))
            << c.path;
        EXPECT_EQ(opened, c.opens) << c.path;
        // Both opening cases read "1.0" from "1.0$x", the link through its target.
        EXPECT_EQ(version, c.opens ? std::optional<std::string>("1.0") : std::nullopt) << c.path;
    }
    ::close(sock);
}

// The archives' input checks ask how much is left by seeking to the end and
// back; reading goes on where it was, across the buffer's edges.
TEST_F(SettingsFileTest, AnInputFileSeeksWithinTheWholeFile) {
    // About 100000 bytes of counted numbers, enough for reads and seeks to cross the buffer's
    // edges.
    std::string text;
    for (int i = 0; text.size() < 100000; ++i)
        text += std::to_string(i) + ' ';
    std::ofstream(folder_ / "big") << text;
    settings_file::InputFile in(folder_ / "big");
    ASSERT_TRUE(in.is_open());
    std::string head(40000, '\0');
    ASSERT_TRUE(in.read(head.data(), static_cast<std::streamsize>(head.size())));
    EXPECT_EQ(head, text.substr(0, head.size()));
    EXPECT_EQ(in.tellg(), std::streampos(40000));
    // Seeking to the end must report the whole file's size, not the size of what has been
    // buffered.
    ASSERT_TRUE(in.seekg(0, std::ios::end));
    EXPECT_EQ(in.tellg(), std::streampos(static_cast<std::streamoff>(text.size())));
    // 40000 is where the read stopped and 39999 is one byte back. 7 is near the start, and 99990
    // is the last ten bytes of a text at least 100000 long.
    for (std::streamoff at : {std::streamoff(40000), std::streamoff(39999), std::streamoff(7), std::streamoff(99990)}) {
        ASSERT_TRUE(in.seekg(at)) << at;
        std::string piece(10, '\0');
        ASSERT_TRUE(in.read(piece.data(), 10)) << at;
        EXPECT_EQ(piece, text.substr(static_cast<std::size_t>(at), 10)) << at;
    }
    // Three bytes before the end, the iterator must read exactly the last three and then stop at
    // end of file.
    ASSERT_TRUE(in.seekg(static_cast<std::streamoff>(text.size()) - 3));
    std::string rest((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(rest, text.substr(text.size() - 3));
}

// A FIFO of the temporary's name would hold the save in open() until someone
// read it; the save fails instead, as when the temporary cannot be written.
TEST_F(SettingsFileTest, ATemporaryThatIsNoPlainFileFailsTheSave) {
    const auto path = folder_ / "a.conf";
    std::ofstream(path) << "old";
    // lstat sees the FIFO as no plain file, so the save fails before open(). The FIFO stays, and
    // the old file is unchanged.
    ASSERT_TRUE(core_testing::makeFifo(folder_ / "a.conf.tmp"));
    bool saved = true;
    EXPECT_TRUE(core_testing::finishesWithin([&] { saved = settings_file::writeAtomically(path, "new"); },
                                             folder_ / "a.conf.tmp"));
    EXPECT_FALSE(saved);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(std::filesystem::symlink_status(folder_ / "a.conf.tmp").type(), std::filesystem::file_type::fifo);
}

TEST(SettingsFileVersion, ReadsUpToTheFirstDollar) {
    struct Case {
        std::string text;
        std::optional<std::string> version;
        std::string rest;
    };
    // A 64-character version passes: after 64 characters the size is 64, so the loop reads on and
    // finds '$'. With 65 characters the size reaches 65, the loop stops before the '$', and the
    // result is empty. "$x" gives an empty version, which is a found version and not the same as
    // no version. In "V0.08$$" only the first '$' is consumed.
    const Case cases[] = {
        {"1.0$22 serialization", "1.0", "22 serialization"},
        {"$x", "", "x"},
        {"V0.08$$", "V0.08", "$"},
        {"no dollar at all", std::nullopt, ""},
        {"", std::nullopt, ""},
        {std::string(64, 'v') + "$", std::string(64, 'v'), ""},
        {std::string(65, 'v') + "$", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(settings_file::readVersion(in), c.version) << c.text;
        if (c.version) {
            // The rest is checked only when a version was found, since it shows that exactly one
            // '$' was consumed.
            std::string rest((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(rest, c.rest) << c.text;
        }
    }
}
