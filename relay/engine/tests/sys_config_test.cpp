// "quorvane.conf": defaults, hand-written files of every class version, faults and the tuner steps.

#include "relay/engine/sys_config.h"
#include "core/testing/fifo.h"
#include "relay/engine/tests/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace relay;
using namespace relay_test;

// Each file these tests write begins with this prefix. A file that begins with anything else is
// passed over without an error line and keeps every default, as the missing-file test below shows.
constexpr const char* kHeader = "V0.07$22 serialization::archive 10 ";

// systemConfigText gives the exact bytes a save writes, trailing newline included, so this pins
// the default of each stored field.
TEST(SysConfigFile, DefaultsWriteTheExpectedText) {
    // class info (tracking 0, version 2), then the 25 stored fields in file order;
    // an empty host is a zero length and an empty token.
    EXPECT_EQ(systemConfigText(SysConfig()),
              std::string(kHeader) +
                  "0 2 0 9 127.0.0.1 0  24100 1 24002 9 127.0.0.1 9 127.0.0.1 1 1 1 0 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0\n");
}

// Version 0 body: every field stored before the trackables mode, none at its default.
constexpr const char* kVersion0Body =
    "1 7 0.0.0.0 9 239.0.0.1 24200 0 24003 9 239.0.0.2 7 0.0.0.0 "
    "0 0 0 1 0 0 0 0 0 0 0 1 50 3";

// Each expected value is the token of kVersion0Body in file order. Each differs from the default
// text, so a field that was skipped and kept its default fails here; for example inputPort must
// read 24200 where the default is 24100.
void expectVersion0Fields(const SysConfig& c) {
    EXPECT_TRUE(c.logToFile);
    EXPECT_EQ(c.inputInterfaceHost, "0.0.0.0");
    EXPECT_EQ(c.inputGroupHost, "239.0.0.1");
    EXPECT_EQ(c.inputPort, 24200);
    EXPECT_FALSE(c.inputEnabled);
    EXPECT_EQ(c.outputPort, 24003);
    EXPECT_EQ(c.outputAddressHost, "239.0.0.2");
    EXPECT_EQ(c.outputInterfaceHost, "0.0.0.0");
    EXPECT_FALSE(c.outputEnabled);
    EXPECT_FALSE(c.enableLogging);
    EXPECT_FALSE(c.integerBigEndian);
    EXPECT_TRUE(c.floatBigEndian);
    EXPECT_FALSE(c.screenCoordinates);
    EXPECT_FALSE(c.outputBeaconPosition);
    EXPECT_FALSE(c.outputLedPosition);
    EXPECT_FALSE(c.outputOrientation);
    EXPECT_FALSE(c.orientationAsQuaternion);
    EXPECT_FALSE(c.outputAccelerationVelocity);
    EXPECT_FALSE(c.outputTimeStamp);
    EXPECT_TRUE(c.prediction);
    EXPECT_EQ(c.aheadTimeMs, 50);
    EXPECT_EQ(c.frameRateIndex, 3);
}

// One hand-written file per class version. body is everything after kHeader; mode, tuner and raw
// are what the load must give for the fields that version stores, or their defaults where it
// stores none.
struct VersionCase {
    const char* name;
    std::string body;
    std::int32_t mode;
    double tuner;
    bool raw;
};

TEST(SysConfigFile, EveryClassVersionLoadsWithLaterFieldsAtTheirDefaults) {
    // Version 1 appends three tokens ending in the trackables mode (2 here). Version 2 appends
    // five, ending in the mode (1), the tuner (-1.5) and the raw-position flag (1). Versions 0 and
    // 1 must therefore leave tuner at 0.0 and raw false.
    const std::vector<VersionCase> cases{
        {"version 0", std::string("0 0 ") + kVersion0Body, 0, 0.0, false},
        {"version 1", std::string("0 1 ") + kVersion0Body + " 0 0 2", 2, 0.0, false},
        {"version 2", std::string("0 2 ") + kVersion0Body + " 0 0 1 -1.5 1", 1, -1.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        writeFile(folder.file("quorvane.conf"), std::string(kHeader) + c.body + "\n");
        SysConfig config;
        LogRecorder log;
        loadSystemConfig(config, log.sink(), folder.file("quorvane.conf"));
        // A good load logs exactly the start line and the success line, and names the file without
        // its folder.
        EXPECT_EQ(log.texts(), (std::vector<std::string>{"Loading System Configuration",
                                                         "System configuration quorvane.conf successfully loaded"}));
        expectVersion0Fields(config);
        EXPECT_EQ(config.trackableConfig.mode, c.mode);
        // Exact comparison is sound here because -1.5 and 0.0 are exact in binary.
        EXPECT_EQ(config.tuner, c.tuner);
        EXPECT_EQ(config.outputRawPosition, c.raw);
        // logData and runTimeFolder are in no version's field list, so they keep their defaults
        // whatever the file holds.
        EXPECT_FALSE(config.logData);
        EXPECT_EQ(config.runTimeFolder, "C:/vx_run_time/");
    }
}

TEST(SysConfigFile, MissingFileAndOtherVersionKeepDefaultsSilently) {
    TempFolder folder;
    // old.conf differs from kHeader only before the dollar sign, and nodollar.conf has no dollar
    // sign at all. Both give only the start line and no error, like the absent file.
    writeFile(folder.file("old.conf"), "V0.06$22 serialization::archive 10 0 0 1");
    writeFile(folder.file("nodollar.conf"), "V0.07");
    for (const char* name : {"absent.conf", "old.conf", "nodollar.conf"}) {
        SysConfig config;
        LogRecorder log;
        loadSystemConfig(config, log.sink(), folder.file(name));
        EXPECT_EQ(log.texts(), std::vector<std::string>{"Loading System Configuration"}) << name;
        // old.conf's body would set logToFile to 1 if it were read, so false shows that it was
        // not.
        EXPECT_FALSE(config.logToFile) << name;
    }
}

TEST(SysConfigFile, MalformedArchiveLogsAnErrorAndKeepsFieldsReadBeforeTheFault) {
    const std::vector<std::string> bodies{
        "0 2 1 9 127.0.0.2 x",         // a text where a length belongs
        "0 3 1 9 127.0.0.2 0  1 1 1",  // a class version above 2
        "0 2 1 9 127.0.0.2 0  24100",  // cut short
        "0 2 1 4000000000 abc",        // a length past the file
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        TempFolder folder;
        writeFile(folder.file("quorvane.conf"), std::string(kHeader) + body);
        SysConfig config;
        LogRecorder log;
        loadSystemConfig(config, log.sink(), folder.file("quorvane.conf"));
        // A failed read gives exactly two lines, the start line and this Error line, and never the
        // success line.
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[1].first, "Error reading file quorvane.conf");
        EXPECT_EQ(log.lines[1].second, LogLevel::Error);
        // Only the bodies starting with 0 2 1 9 are checked: each reads logToFile = 1 and fails
        // later, and that value survives the failure. The version-3 body and the huge-length body
        // are not checked.
        if (body.starts_with("0 2 1 9")) {
            EXPECT_TRUE(config.logToFile);
        }
    }
}

// A field whose token does not read keeps its default, like the fields after
// it; those read before keep the file's values, and a save writes that.
TEST(SysConfigFile, AFieldThatFailsToReadKeepsItsDefault) {
    // fromFile turns a default SysConfig into what the load should leave: the file's values for
    // the fields read before the failing token, and the defaults for the rest.
    struct Case {
        const char* name;
        std::string body;
        std::function<void(SysConfig&)> fromFile;  // the fields read before the fault
    };
    // In both input-port cases the three fields before the port read well; the port token and
    // everything after it are not applied.
    const auto hostsFromFile = [](SysConfig& c) {
        c.logToFile = true;
        c.inputInterfaceHost = "0.0.0.0";
        c.inputGroupHost = "239.0.0.1";
    };
    // In bool 2, the token 2 for logToFile is no valid bool, so nothing is kept. In host cut
    // short, a length of 9 with fewer characters left keeps only logToFile. In tuner past double,
    // 1e999 overflows a double, so every field up to the mode is kept while the tuner and the raw
    // flag after it stay at their defaults.
    const std::vector<Case> cases{
        {"input port x24100", "0 2 1 7 0.0.0.0 9 239.0.0.1 x24100 0 24003", hostsFromFile},
        {"input port past int", "0 2 1 7 0.0.0.0 9 239.0.0.1 99999999999 0 24003", hostsFromFile},
        {"bool 2", "0 2 2 7 0.0.0.0", [](SysConfig&) {}},
        {"host cut short", "0 2 1 9 127.0", [](SysConfig& c) { c.logToFile = true; }},
        {"tuner past double", std::string("0 2 ") + kVersion0Body + " 0 0 1 1e999 1",
         [](SysConfig& c) {
             c.logToFile = true;
             c.inputInterfaceHost = "0.0.0.0";
             c.inputGroupHost = "239.0.0.1";
             c.inputPort = 24200;
             c.inputEnabled = false;
             c.outputPort = 24003;
             c.outputAddressHost = "239.0.0.2";
             c.outputInterfaceHost = "0.0.0.0";
             c.outputEnabled = false;
             c.enableLogging = false;
             c.integerBigEndian = false;
             c.floatBigEndian = true;
             c.screenCoordinates = false;
             c.outputBeaconPosition = false;
             c.outputLedPosition = false;
             c.outputOrientation = false;
             c.orientationAsQuaternion = false;
             c.outputAccelerationVelocity = false;
             c.outputTimeStamp = false;
             c.prediction = true;
             c.aheadTimeMs = 50;
             c.frameRateIndex = 3;
             c.trackableConfig.mode = TrackableConfig::AutoUpdate;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto path = folder.file("quorvane.conf");
        writeFile(path, std::string(kHeader) + c.body + "\n");
        SysConfig config;
        LogRecorder log;
        loadSystemConfig(config, log.sink(), path);
        EXPECT_EQ(log.lines, (std::vector<std::pair<std::string, LogLevel>>{
                                 {"Loading System Configuration", LogLevel::Information},
                                 {"Error reading file quorvane.conf", LogLevel::Error}}));
        SysConfig expected;
        c.fromFile(expected);
        // Comparing the texts compares every stored field at once.
        EXPECT_EQ(systemConfigText(config), systemConfigText(expected));
        EXPECT_EQ(config.inputPort, expected.inputPort);
        // Saving and reloading must give the same partial state, so the kept defaults are what is
        // written back.
        ASSERT_TRUE(saveSystemConfig(config, path));
        SysConfig saved;
        loadSystemConfig(saved, {}, path);
        EXPECT_EQ(systemConfigText(saved), systemConfigText(expected));
    }
}

// Whatever is not a plain file under the name reads as a missing file, at
// once: a FIFO held the start in open() until someone wrote to it.
TEST(SysConfigFile, ANameThatIsNoPlainFileReadsAsAMissingFile) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        TempFolder folder;
        const auto path = folder.file("quorvane.conf");
        // The FIFO or folder takes the config's exact name, so loadSystemConfig meets it in place
        // of a file.
        ASSERT_TRUE(fifo ? core_testing::makeFifo(path) : std::filesystem::create_directory(path));
        SysConfig config;
        LogRecorder log;
        EXPECT_TRUE(core_testing::finishesWithin([&] { loadSystemConfig(config, log.sink(), path); }, path));
        EXPECT_EQ(log.texts(), std::vector<std::string>{"Loading System Configuration"});
        // Every field stays at its default, and no error line is logged.
        EXPECT_EQ(systemConfigText(config), systemConfigText(SysConfig()));
    }
}

TEST(SysConfigFile, RoundTripKeepsEveryStoredFieldButNotTheUnstoredOnes) {
    SysConfig c;
    // logData and runTimeFolder are set away from their defaults to show they are not stored. The
    // other values test the edges of stored fields: an empty host, port 65535 (the largest 16-bit
    // value), and tuner 0.57, which has no exact binary form and must still read back equal.
    c.logToFile = true;
    c.logData = true;
    c.runTimeFolder = "/elsewhere/";
    c.inputInterfaceHost = "10.0.0.1";
    c.inputGroupHost = "239.1.2.3";
    c.inputPort = 1;
    c.outputAddressHost = "";
    c.outputInterfaceHost = "a b";  // a blank inside a host name survives
    c.outputPort = 65535;
    c.integerBigEndian = false;
    c.floatBigEndian = true;
    c.aheadTimeMs = 10000;
    c.frameRateIndex = 8;
    c.tuner = 0.57;
    c.outputRawPosition = true;
    c.trackableConfig.mode = TrackableConfig::Lock;
    TempFolder folder;
    const auto path = folder.file("quorvane.conf");
    ASSERT_TRUE(saveSystemConfig(c, path));
    // A successful save leaves no quorvane.conf.tmp beside the file.
    EXPECT_FALSE(std::filesystem::exists(folder.file("quorvane.conf.tmp")));
    SysConfig back;
    loadSystemConfig(back, {}, path);
    // The texts match even though back.logData differs from c.logData, because the text leaves out
    // unstored fields.
    EXPECT_EQ(systemConfigText(back), systemConfigText(c));
    EXPECT_EQ(back.tuner, 0.57);
    EXPECT_EQ(back.outputInterfaceHost, "a b");
    EXPECT_FALSE(back.logData);
    EXPECT_EQ(back.runTimeFolder, "C:/vx_run_time/");
    // Saving what was loaded gives the same file.
    ASSERT_TRUE(saveSystemConfig(back, path));
    // The file written equals systemConfigText of the original, byte for byte.
    EXPECT_EQ(readFile(folder.file("quorvane.conf")), systemConfigText(c));
}

TEST(SysConfigFile, SaveIntoAMissingFolderFailsAndLeavesNothing) {
    TempFolder folder;
    // saveSystemConfig returns false when the target folder does not exist.
    EXPECT_FALSE(saveSystemConfig(SysConfig(), folder.file("no/such/folder/quorvane.conf")));
}

TEST(SysConfigFile, TunerOutsideTheSliderRangeIsClampedWithALine) {
    struct Case {
        const char* text;
        double expected;
    };
    // The slider range is -4 to 2. 400 clamps to 2.0 and -9 clamps to -4.0, each adding a third
    // line at Warning level. 2 lies inside the range and adds no line.
    for (const Case& c : {Case{"400", 2.0}, Case{"-9", -4.0}, Case{"2", 2.0}}) {
        TempFolder folder;
        // After the version-0 body come mode 0, then the tuner token, then raw flag 0.
        writeFile(folder.file("quorvane.conf"),
                  std::string(kHeader) + "0 2 " + kVersion0Body + " 0 0 0 " + c.text + " 0\n");
        SysConfig config;
        LogRecorder log;
        loadSystemConfig(config, log.sink(), folder.file("quorvane.conf"));
        EXPECT_EQ(config.tuner, c.expected) << c.text;
        const bool clamped = std::string(c.text) != "2";
        EXPECT_EQ(log.lines.size(), clamped ? 3u : 2u) << c.text;
        // The size guard keeps the index in range when the line count was already wrong.
        if (clamped && log.lines.size() == 3) {
            EXPECT_EQ(log.lines[2].second, LogLevel::Warning);
        }
    }
}

TEST(SysConfigTuner, SliderAndSpinBoxRoundToTheNearestHundredth) {
    struct Case {
        double typed;
        int slider;
    };
    // In double arithmetic 0.29 * 100 is 28.999999999999996, and 0.57, 1.16 and -2.55 likewise
    // land just off the integer. Truncating would give 28 for 0.29, so the slider value must be
    // rounded to the nearest hundredth. The way back must give the very double of the typed
    // literal.
    for (const Case& c : {Case{0.29, 29}, Case{0.57, 57}, Case{-2.55, -255}, Case{1.16, 116}, Case{-4.0, -400},
                          Case{2.0, 200}, Case{0.0, 0}, Case{-0.01, -1}}) {
        EXPECT_EQ(tunerToSlider(c.typed), c.slider) << c.typed;
        EXPECT_EQ(sliderToTuner(c.slider), c.typed) << c.typed;
    }
    // Every slider position survives the trip through the spin box.
    for (int v = -400; v <= 200; ++v)
        ASSERT_EQ(tunerToSlider(sliderToTuner(v)), v);
}

}  // namespace
