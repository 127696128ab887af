/*
 * Checks that replaceOutOfRangeSettings puts back the default of each local setting whose value
 * falls outside its limits, and that it reports each replacement as one text line through a
 * callback. Number limits come from table rows that name a field by member pointer, text limits
 * are checked by length, and the exact wording of the log lines is fixed. Every case starts from a
 * default-built LocalSettings with one field changed, so a rejected value yields exactly one line.
 */
#include "tracker/settings/local_settings_limits.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tracker/settings/local_settings.h"

namespace {

struct NumberCase {
    const char* what;
    // A member pointer lets one table and one loop cover every integer field.
    std::int32_t LocalSettings::*field;
    std::int32_t value;
    // When true the value must survive unchanged; when false the field must come back as its
    // default.
    bool accepted;
};

// The limits of the dialog's data exchange (ports, modes) and of the
// drop-down entries (LED bits), at and just past each end.
const NumberCase numberCases[] = {
    {"camera port low", &LocalSettings::cameraPort, 1, true},
    {"camera port high", &LocalSettings::cameraPort, 65535, true},
    {"camera port zero", &LocalSettings::cameraPort, 0, false},
    {"camera port above", &LocalSettings::cameraPort, 65536, false},
    {"hub port negative", &LocalSettings::hubPort, -1, false},
    {"internal port above", &LocalSettings::internalPort, 70000, false},
    {"ZelpoM port zero", &LocalSettings::zelpomPort, 0, false},
    {"hub command port zero", &LocalSettings::hubCommandPort, 0, false},
    {"controller port low", &LocalSettings::controllerPort, 80, true},
    {"controller port below", &LocalSettings::controllerPort, 79, false},
    {"controller port above", &LocalSettings::controllerPort, 65536, false},
    {"mode Lock", &LocalSettings::beaconListMode, 2, true},
    {"mode above", &LocalSettings::beaconListMode, 3, false},
    {"mode negative", &LocalSettings::beaconListMode, -1, false},
    {"LED bits 16", &LocalSettings::ledBitsIndex, 3, true},
    {"LED bits 8", &LocalSettings::ledBitsIndex, 0, true},
    {"LED bits above", &LocalSettings::ledBitsIndex, 4, false},
    {"SDK 2.7", &LocalSettings::sdkIndex, 1, true},
    {"SDK above", &LocalSettings::sdkIndex, 2, false},
    {"SDK minimum int", &LocalSettings::sdkIndex, INT32_MIN, false},
};

TEST(LocalSettingsLimits, NumbersOutsideTheControlLimitsGetTheirDefault) {
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(c.what);
        // Fresh defaults for each case keep the other fields in range, so any log line comes from
        // the field under test.
        LocalSettings settings;
        settings.*c.field = c.value;
        std::vector<std::string> lines;
        replaceOutOfRangeSettings(settings, [&](const std::string& l) { lines.push_back(l); });
        const LocalSettings defaults;
        // The expected default is read from a newly built LocalSettings rather than written as a
        // number.
        EXPECT_EQ(settings.*c.field, c.accepted ? c.value : defaults.*c.field);
        // There is one line per rejected field and none for an accepted value.
        EXPECT_EQ(lines.size(), c.accepted ? 0u : 1u);
    }
}

TEST(LocalSettingsLimits, LogLineNamesTheSettingTheValueAndTheDefault) {
    LocalSettings settings;
    settings.cameraPort = 0;
    // Two bad fields go into one call, and the expected list fixes that the camera port line comes
    // before the mode line.
    settings.beaconListMode = 7;
    std::vector<std::string> lines;
    replaceOutOfRangeSettings(settings, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Local setting camera listen port 0 is out of range 1..65535. Default 1511 applied",
                         "Local setting beacon-list mode 7 is out of range 0..2. Default 0 applied"}));
}

TEST(LocalSettingsLimits, TextLimitsCountCharactersNotBytes) {
    struct Case {
        const char* what;
        std::string LocalSettingsBase::*field;
        std::string value;
        bool accepted;
    };
    std::string e100;
    for (int i = 0; i < 100; ++i)
        e100 += "\xC3\xA9";  // é: two bytes, one character
    std::string emoji51;
    for (int i = 0; i < 51; ++i)
        emoji51 += "\xF0\x9F\x98\x80";  // two UTF-16 units each
    const Case cases[] = {
        {"name of 100", &LocalSettingsBase::uniqueName, std::string(100, 'n'), true},
        {"name of 101", &LocalSettingsBase::uniqueName, std::string(101, 'n'), false},
        {"name of 100 two-byte characters", &LocalSettingsBase::uniqueName, e100, true},
        {"name of 102 UTF-16 units", &LocalSettingsBase::uniqueName, emoji51, false},
        {"host of 200", &LocalSettingsBase::controllerHost, std::string(200, 'h'), true},
        {"host of 201", &LocalSettingsBase::controllerHost, std::string(201, 'h'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LocalSettings settings;
        settings.*c.field = c.value;
        std::vector<std::string> lines;
        replaceOutOfRangeSettings(settings, [&](const std::string& l) { lines.push_back(l); });
        // Rejected text also falls back to the default of a new LocalSettings.
        EXPECT_EQ(settings.*c.field, c.accepted ? c.value : LocalSettings().*c.field);
        EXPECT_EQ(lines.size(), c.accepted ? 0u : 1u);
    }
}

TEST(LocalSettingsLimits, TooLongNameLogLine) {
    LocalSettings settings;
    // 101 plain characters is one past the name limit, which gives the "longer than" wording
    // instead of a range.
    settings.uniqueName = std::string(101, 'x');
    std::vector<std::string> lines;
    replaceOutOfRangeSettings(settings, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{"Local setting unique name is longer than 100 characters. Default Pontel applied"}));
}

// Defaults must pass untouched, with no line logged and the object still equal to a new one.
TEST(LocalSettingsLimits, DefaultsAreWithinEveryLimit) {
    LocalSettings settings;
    bool logged = false;
    replaceOutOfRangeSettings(settings, [&](const std::string&) { logged = true; });
    EXPECT_FALSE(logged);
    EXPECT_EQ(settings, LocalSettings());
}

}  // namespace
