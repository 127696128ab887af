#include "core/settings_file/settings_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    std::ofstream(path) << "a much longer old content than the new one";
    ASSERT_TRUE(settings_file::writeAtomically(path, "1.0$22 x"));
    EXPECT_EQ(slurp(path), "1.0$22 x");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a.conf.tmp"));
}

TEST_F(SettingsFileTest, FailureLeavesTheOldFileUntouched) {
    const auto path = folder_ / "b.conf";
    std::ofstream(path) << "old";
    std::filesystem::create_directory(folder_ / "b.conf.tmp");  // the temporary cannot be created
    EXPECT_FALSE(settings_file::writeAtomically(path, "new"));
    EXPECT_EQ(slurp(path), "old");
    EXPECT_FALSE(settings_file::writeAtomically(folder_ / "missing" / "c.conf", "new"));
}

TEST_F(SettingsFileTest, EverySaveUsesTheOneTemporaryName) {
    const auto path = folder_ / "a.conf";
    EXPECT_EQ(settings_file::temporaryPath(path), folder_ / "a.conf.tmp");
    // What a save cut off by a kill left: the next save starts it afresh.
    std::ofstream(folder_ / "a.conf.tmp") << "a longer temporary that a killed save left";
    ASSERT_TRUE(settings_file::writeAtomically(path, "new"));
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
}

TEST_F(SettingsFileTest, AStaleTemporaryGoesAndNothingElse) {
    const auto path = folder_ / "a.conf";
    std::ofstream(path) << "old";
    std::ofstream(folder_ / "a.conf.tmp") << "cut off";
    settings_file::removeStaleTemporary(path);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a.conf.tmp"));
    settings_file::removeStaleTemporary(path);  // none left: nothing happens

    // Only a plain file of that name is a temporary of ours.
    std::filesystem::create_directory(folder_ / "b.conf.tmp");
    std::filesystem::create_symlink(path, folder_ / "c.conf.tmp");
    settings_file::removeStaleTemporary(folder_ / "b.conf");
    settings_file::removeStaleTemporary(folder_ / "c.conf");
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "b.conf.tmp"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "c.conf.tmp"));
    EXPECT_EQ(slurp(path), "old");
}

TEST_F(SettingsFileTest, AFolderCannotBeOpenedForReading) {
    std::ofstream(folder_ / "file") << "1.0$x";
    std::filesystem::create_directory(folder_ / "folder");
    EXPECT_TRUE(settings_file::openForReading(folder_ / "file").is_open());
    EXPECT_FALSE(settings_file::openForReading(folder_ / "folder").is_open());
    EXPECT_FALSE(settings_file::openForReading(folder_ / "missing").is_open());
    std::ifstream in = settings_file::openForReading(folder_ / "file");
    EXPECT_EQ(settings_file::readVersion(in), "1.0");
}

TEST(SettingsFileVersion, ReadsUpToTheFirstDollar) {
    struct Case {
        std::string text;
        std::optional<std::string> version;
        std::string rest;
    };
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
            std::string rest((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(rest, c.rest) << c.text;
        }
    }
}
