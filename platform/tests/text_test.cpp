/*
 * Table-driven checks of the platform text helpers. They cover number formatting with six or
 * fifteen significant digits, and strict whole-string parsing that leaves the output untouched on
 * failure. They also cover time formatting in the C locale and the mapping of Windows run-time
 * paths onto the user's folder. Further checks cover choosing that folder from HOME or the
 * password database, creating it owner-only, and the system services with their seeded random
 * source and scoped replacement. Tests that change HOME or the umask put them back.
 */
#include "platform/local_time.h"
#include "platform/number_text.h"
#include "platform/runtime_folder.h"
#include "platform/services.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(NumberText, FloatShowsSixAndDoubleFifteenSignificantDigits) {
    struct Case {
        double value;
        const char* asFloat;
        const char* asDouble;
    };
    // Results follow the %g style: trailing zeros are dropped, and exponent form appears once the
    // exponent reaches the precision. For example, 123456789 shows as 1.23457e+08 with six digits
    // but in full with fifteen.
    const Case cases[] = {
        {0.0025, "0.0025", "0.0025"},
        {1.0 / 3.0, "0.333333", "0.333333333333333"},
        {0.1 + 0.2, "0.3", "0.3"},
        {123456789.0, "1.23457e+08", "123456789"},
        {1e-5, "1e-05", "1e-05"},
        {-0.5, "-0.5", "-0.5"},
        {4.0, "4", "4"},
        {2.0 / 3.0 * 1e20, "6.66667e+19", "6.66666666666667e+19"},
        {0.0, "0", "0"},
    };
    for (const Case& c : cases) {
        // The value is narrowed to float first, so the float column shows six digits of the float;
        // 0.1 + 0.2 still prints 0.3.
        EXPECT_EQ(platform::formatFloat(static_cast<float>(c.value)), c.asFloat) << c.value;
        EXPECT_EQ(platform::formatDouble(c.value), c.asDouble) << c.value;
    }
}

TEST(NumberText, ParsingTakesOnlyWholeNumbersWithBlanksAround) {
    struct Case {
        const char* text;
        bool isInt;
        int intValue;
        bool isUnsigned;
        bool isDouble;
        double doubleValue;
    };
    // 2147483648 is one past the int maximum, so parseInt refuses it and parseUnsigned takes it.
    // 4294967296 also overflows unsigned, so only parseDouble accepts it. Blanks and tabs around
    // the number are allowed. Inner blanks, a trailing letter, a comma, two signs, inf and nan are
    // all refused.
    const Case cases[] = {
        {"12000", true, 12000, true, true, 12000},
        {"  80\t", true, 80, true, true, 80},
        {"+7", true, 7, true, true, 7},
        {"-3", true, -3, false, true, -3},
        {"", false, 0, false, false, 0},
        {"   ", false, 0, false, false, 0},
        {"12x", false, 0, false, false, 0},
        {"1 2", false, 0, false, false, 0},
        {"2147483648", false, 0, true, true, 2147483648.0},
        {"4294967296", false, 0, false, true, 4294967296.0},
        {"0.0025", false, 0, false, true, 0.0025},
        {"1e3", false, 0, false, true, 1000},
        {"inf", false, 0, false, false, 0},
        {"nan", false, 0, false, false, 0},
        {"1,5", false, 0, false, false, 0},
        {"--1", false, 0, false, false, 0},
        {"+-1", false, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        // Outputs start at 99 so the checks can tell that a failed parse leaves them unchanged.
        int i = 99;
        unsigned u = 99;
        double d = 99;
        EXPECT_EQ(platform::parseInt(c.text, i), c.isInt) << c.text;
        EXPECT_EQ(i, c.isInt ? c.intValue : 99) << c.text;
        EXPECT_EQ(platform::parseUnsigned(c.text, u), c.isUnsigned) << c.text;
        EXPECT_EQ(platform::parseDouble(c.text, d), c.isDouble) << c.text;
        EXPECT_EQ(d, c.isDouble ? c.doubleValue : 99) << c.text;
    }
    float f = 1;
    // 1e39 is beyond the float range, so parseFloat fails and f keeps its earlier value of 1.
    EXPECT_FALSE(platform::parseFloat("1e39", f));
    EXPECT_EQ(f, 1.0f);
}

TEST(LocalTime, FormatsInTheCLocale) {
    std::tm time{};
    time.tm_year = 2016 - 1900;
    // tm_mon counts from zero, so 2 is the third month, printed as 03 or Mar. The first format
    // swaps day and month to show that the pattern is followed as written.
    time.tm_mon = 2;
    time.tm_mday = 4;
    time.tm_hour = 9;
    time.tm_min = 15;
    time.tm_sec = 30;
    EXPECT_EQ(platform::formatTime(time, "%Y%d%m %H%M"), "20160403 0915");
    EXPECT_EQ(platform::formatTime(time, "%Y%m%d %H%M%S"), "20160304 091530");
    EXPECT_EQ(platform::logTimeStamp(time), "2016-Mar-04 09:15:30");
}

TEST(RunTimeFolder, WindowsNamesMapIntoTheFolderAndOthersStay) {
    const fs::path folder = "/home/someone/vx_run_time";
    struct Case {
        const char* text;
        const char* expected;
    };
    // Only drive C followed by a whole vx_run_time folder name is mapped, in any letter case and
    // with either slash. The rest of the path follows with forward slashes, and a trailing
    // separator is dropped. A longer folder name, another drive, a bare file name and a relative
    // path stay as given. isRunTimePath is true exactly for the rows that change.
    const Case cases[] = {
        {"C:\\vx_run_time\\Tracker20261312 1905 4242.log", "/home/someone/vx_run_time/Tracker20261312 1905 4242.log"},
        {"C:/vx_run_time/quorvane.log", "/home/someone/vx_run_time/quorvane.log"},
        {"C:/vx_run_time/", "/home/someone/vx_run_time"},
        {"C:\\vx_run_time\\", "/home/someone/vx_run_time"},
        {"C:\\vx_run_time", "/home/someone/vx_run_time"},
        {"c:\\VX_Run_Time\\sub\\a.rec", "/home/someone/vx_run_time/sub/a.rec"},
        {"C:\\vx_run_timer\\a.log", "C:\\vx_run_timer\\a.log"},
        {"D:\\vx_run_time\\a.log", "D:\\vx_run_time\\a.log"},
        {"pontel_local_settings.xml", "pontel_local_settings.xml"},
        {"vx_run_time/a.log", "vx_run_time/a.log"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::mapRunTimePath(c.text, folder), fs::path(c.expected)) << c.text;
        EXPECT_EQ(platform::isRunTimePath(c.text), std::string(c.expected) != c.text) << c.text;
    }
}

// Sets HOME (or unsets it for nullptr) until the end of the scope.
class ScopedHome {
public:
    // The old HOME is saved first so the destructor can restore that value, or unset HOME if it
    // had none.
    explicit ScopedHome(const char* value) {
        if (const char* home = std::getenv("HOME"))
            saved_ = home;
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~ScopedHome() {
        if (saved_)
            ::setenv("HOME", saved_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::optional<std::string> saved_;
};

// The current user's home from the password database, or an empty path when there is no entry.
fs::path passwordDatabaseHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? fs::path(entry->pw_dir) : fs::path();
}

TEST(RunTimeFolder, FollowsAnAbsoluteHomeElseThePasswordDatabase) {
    const fs::path database = passwordDatabaseHome();
    // The fallback rows need an absolute database home to compare with.
    ASSERT_TRUE(database.is_absolute());
    struct Case {
        const char* home;  // nullptr: unset
        fs::path expected;
    };
    // Only an absolute HOME is used, with a trailing slash ignored. Unset, empty, relative and "~"
    // all fall back to the database home.
    const Case cases[] = {
        {"/tmp/home_a", "/tmp/home_a/vx_run_time"},
        {"/tmp/home_b/", "/tmp/home_b/vx_run_time"},
        {"/", "/vx_run_time"},
        {nullptr, database / "vx_run_time"},
        {"", database / "vx_run_time"},
        {"relative/home", database / "vx_run_time"},
        {"~", database / "vx_run_time"},
    };
    for (const Case& c : cases) {
        ScopedHome home(c.home);
        EXPECT_EQ(platform::userRunTimeFolder(), c.expected) << (c.home ? c.home : "(unset)");
        // RealSystemServices must agree with the free function under each HOME.
        EXPECT_EQ(platform::RealSystemServices().runTimeFolder(), c.expected) << (c.home ? c.home : "(unset)");
    }
}

TEST(RunTimeFolder, IsCreatedOwnerOnlyAndAnExistingOneIsLeftAlone) {
    fs::path base = fs::temp_directory_path() / ("platform_rt_" + std::to_string(::getpid()));
    fs::remove_all(base);
    // A zero umask makes the checked modes come from createPrivateFolder alone; the old mask is
    // restored below.
    mode_t oldMask = ::umask(0);
    fs::path fresh = base / "home" / "vx_run_time";
    // The missing parent "home" is created along the way, and the new folder gets mode 0700.
    EXPECT_TRUE(platform::createPrivateFolder(fresh));
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    fs::path existing = base / "existing";
    fs::create_directories(existing);
    ::chmod(existing.c_str(), 0755);
    // An existing folder counts as success and keeps its 0755 mode.
    EXPECT_TRUE(platform::createPrivateFolder(existing));
    ASSERT_EQ(::stat(existing.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    ::umask(oldMask);

    // An empty path is refused.
    EXPECT_FALSE(platform::createPrivateFolder({}));
    fs::remove_all(base);
}

TEST(Services, RandomSourceRepeatsTheClassicSequenceFromASeed) {
    platform::RealSystemServices services;
    services.seedRandom(1);
    // These five values pin the sequence for seed 1 exactly.
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(services.random(), value);
    services.seedRandom(12345);
    // For another seed only the range is checked: 1000 draws, each within 0 to kRandomMax.
    for (int i = 0; i < 1000; ++i) {
        int value = services.random();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, platform::kRandomMax);
    }
}

TEST(Services, ReplacementIsUsedUntilTheScopeEnds) {
    // Overrides two virtual members of the real services, so each check shows whether the
    // replacement is in use.
    struct Fixed : platform::RealSystemServices {
        long processId() override { return 4242; }
        std::filesystem::path runTimeFolder() override { return "/fixed/vx_run_time"; }
    } fixed;
    {
        platform::ScopedServices scope(fixed);
        EXPECT_EQ(platform::services().processId(), 4242);
        // Without a folder argument, mapRunTimePath uses the current services' runTimeFolder, so
        // it picks up the replacement.
        EXPECT_EQ(platform::mapRunTimePath("C:\\vx_run_time\\a.log"), fs::path("/fixed/vx_run_time/a.log"));
    }
    // Once the scope ends, services() reports the real process id again.
    EXPECT_EQ(platform::services().processId(), static_cast<long>(::getpid()));
}

}  // namespace
