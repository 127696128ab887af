#include "tracker/settings/local_settings_file.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/serialization/shared_ptr.hpp>

#include "core/testing/fifo.h"
#include "tracker/settings/tests/settings_test_support.h"

// Another client's settings under the same base: a file holding one must not
// be taken for the tracker's.
class OtherSettings : public LocalSettingsBase {
private:
    friend class boost::serialization::access;
    template <class Archive>
    void serialize(Archive& ar, const unsigned int) {
        ar& boost::serialization::base_object<LocalSettingsBase>(*this);
    }
};
VEXMARK_SERIAL_CLASS(OtherSettings, 0, track_always)
VEXMARK_EXPORT_KEY(OtherSettings, "OtherSettings")
VEXMARK_EXPORT_IMPLEMENT(OtherSettings)

namespace {

// The file of a first start's defaults, written out field by field.
const std::string defaultFile =
    "V0.08$"
    "22 serialization::archive 10"
    " 0 1"                     // shared pointer: not tracked, class version 1
    " 2 13 LocalSettings 1 2"  // class id 2 (1 is the pointer's static type), key, tracked, version 2
    " 0"                       // object id
    " 1 0 1"                   // base part: tracked, version 0, object id 1
    " 0 "                      // reserved text, empty
    " 50 6 Pontel 9 127.0.0.1 12000 0 0 12 vxclient.log 1"
    " 1511 0 0 9 127.0.0.1 0 "        // camera: port; first wide text with its class info (0 0); empty group
    " 23000 9 127.0.0.1 0 "           // hub listener
    " 24001 9 127.0.0.1 9 127.0.0.1"  // internal output: destination, interface
    " 24100 9 127.0.0.1 9 127.0.0.1"  // ZelpoM output
    " 23001 9 127.0.0.1 0 "           // hub commands: destination, empty interface
    " 1 0.0025000000000000001 4 150"  // outlier filter
    " 0 1"                            // beacon-list mode, LED-bits index
    " 0 1 0 1"                        // Screen, integer order, float order, For Adapter
    " 0 1 0"                          // saved copies
    " 0 0 0"                          // Dedicated Frame, SDK index, Heartbeat
    "\n";

// The same file as one token text per field, so single fields can be
// replaced and the class version changed.
enum Field {
    ReservedText,
    ReservedNumber,
    UniqueName,
    ControllerHost,
    ControllerPort,
    DisplayLogData,
    WriteToFile,
    LogFileName,
    ReservedFlag,
    CameraPort,
    CameraInterface,
    CameraGroup,
    HubPort,
    HubInterface,
    HubGroup,
    InternalPort,
    InternalDestination,
    InternalInterface,
    ZelpomPort,
    ZelpomDestination,
    ZelpomInterface,
    HubCommandPort,
    HubCommandDestination,
    HubCommandInterface,
    OutlierFilterEnabled,
    MinCovariance,
    MaxZScore,
    MaxIterations,
    BeaconListMode,
    LedBitsIndex,
    ScreenPosition,
    IntegerOrder,
    FloatOrder,
    ForAdapter,
    SavedScreenPosition,
    SavedIntegerOrder,
    SavedFloatOrder,
    DedicatedFrame,
    SdkIndex,
    Heartbeat,
    FieldCount
};

std::vector<std::string> defaultTokens() {
    return {"0 ",
            "50",
            "6 Pontel",
            "9 127.0.0.1",
            "12000",
            "0",
            "0",
            "12 vxclient.log",
            "1",
            "1511",
            "0 0 9 127.0.0.1",
            "0 ",
            "23000",
            "9 127.0.0.1",
            "0 ",
            "24001",
            "9 127.0.0.1",
            "9 127.0.0.1",
            "24100",
            "9 127.0.0.1",
            "9 127.0.0.1",
            "23001",
            "9 127.0.0.1",
            "0 ",
            "1",
            "0.0025000000000000001",
            "4",
            "150",
            "0",
            "1",
            "0",
            "1",
            "0",
            "1",
            "0",
            "1",
            "0",
            "0",
            "0",
            "0"};
}

std::string fileOf(int classVersion, std::vector<std::string> tokens) {
    // Older class versions end before the fields they did not have yet.
    tokens.resize(classVersion == 0 ? SdkIndex : classVersion == 1 ? Heartbeat : FieldCount);
    std::string text =
        "V0.08$22 serialization::archive 10 0 1 2 13 LocalSettings 1 " + std::to_string(classVersion) + " 0 1 0 1";
    for (const std::string& token : tokens)
        text += " " + token;
    return text + "\n";
}

std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string fileWith(std::map<Field, std::string> changes, int classVersion = 2) {
    std::vector<std::string> tokens = defaultTokens();
    for (const auto& [field, token] : changes)
        tokens[field] = token;
    return fileOf(classVersion, tokens);
}

// Every field away from its default, with texts that need their lengths.
boost::shared_ptr<LocalSettings> everyFieldChanged() {
    boost::shared_ptr<LocalSettings> s = createDefaultLocalSettings();
    s->reservedText = "kept as it is";
    s->reservedNumber = -7;
    s->uniqueName = "Stage Left";
    s->controllerHost = "show-control.local";
    s->controllerPort = 12345;
    s->displayLogData = true;
    s->writeToFile = true;
    s->logFileName = "other.log";
    s->reservedFlag = false;
    s->cameraPort = 1;
    s->cameraInterface = "10.0.0.2";
    s->cameraGroup = "239.255.42.99";
    s->hubPort = 65535;
    s->hubInterface = "b\xC3\xBChne.local";  // non-ASCII host name, UTF-8
    s->hubGroup = "239.1.1.1";
    s->internalPort = 2;
    s->internalDestination = "10.0.0.3";
    s->internalInterface = "10.0.0.4";
    s->zelpomPort = 3;
    s->zelpomDestination = "10.0.0.5";
    s->zelpomInterface = "10.0.0.6";
    s->hubCommandPort = 4;
    s->hubCommandDestination = "10.0.0.7";
    s->hubCommandInterface = "10.0.0.8";
    s->outlierFilterEnabled = 0;
    s->minCovariance = 0.1 + 0.2;  // needs all 17 digits to come back
    s->maxZScore = 1.0 / 3.0;
    s->maxIterations = 499;
    s->beaconListMode = 2;
    s->ledBitsIndex = 3;
    s->screenPosition = 1;
    s->integerNetworkOrder = false;
    s->floatNetworkOrder = true;
    s->forAdapter = 0;
    s->savedScreenPosition = 1;
    s->savedIntegerNetworkOrder = false;
    s->savedFloatNetworkOrder = true;
    s->dedicatedFrame = true;
    s->sdkIndex = 1;
    s->heartbeat = 1;

    return s;
}

class LocalSettingsFileTest : public TempFolderTest {
protected:
    std::filesystem::path path() const { return folder_ / localSettingsFileName; }
    LocalSettingsFile file() const { return LocalSettingsFile(path(), log_); }
    boost::shared_ptr<LocalSettings> readFileText(const std::string& text) {
        writeText(path(), text);
        return file().read();
    }
};

TEST_F(LocalSettingsFileTest, TokenTableMatchesTheDefaultFile) { EXPECT_EQ(fileOf(2, defaultTokens()), defaultFile); }

TEST_F(LocalSettingsFileTest, DefaultsAreThoseOfAFirstStart) {
    const auto s = createDefaultLocalSettings();
    EXPECT_EQ(s->uniqueName, "Pontel");
    EXPECT_EQ(s->controllerHost, "127.0.0.1");
    EXPECT_EQ(s->controllerPort, 12000);
    EXPECT_EQ(s->logFileName, "vxclient.log");
    EXPECT_EQ((std::vector<int>{s->cameraPort, s->hubPort, s->internalPort, s->zelpomPort, s->hubCommandPort}),
              (std::vector<int>{1511, 23000, 24001, 24100, 23001}));
    for (const WideText* host : {&s->cameraInterface, &s->hubInterface, &s->internalDestination, &s->internalInterface,
                                 &s->zelpomDestination, &s->zelpomInterface, &s->hubCommandDestination}) {
        EXPECT_EQ(host->text, "127.0.0.1");
    }
    // No multicast group: both listeners bind plainly.
    EXPECT_EQ(s->cameraGroup.text, "");
    EXPECT_EQ(s->hubGroup.text, "");
    EXPECT_EQ(s->hubCommandInterface.text, "");
    EXPECT_EQ(s->ledBitsIndex, 1);
    EXPECT_EQ(s->forAdapter, 1);
    EXPECT_TRUE(s->integerNetworkOrder);
    EXPECT_FALSE(s->floatNetworkOrder);
    EXPECT_EQ(s->minCovariance, 0.0025);
    EXPECT_EQ(s->maxZScore, 4.0);
    EXPECT_EQ(s->maxIterations, 150);
}

TEST_F(LocalSettingsFileTest, DefaultsAreWrittenAsTheHandWrittenText) {
    ASSERT_TRUE(file().write(createDefaultLocalSettings()));
    EXPECT_EQ(readText(path()), defaultFile);
    EXPECT_TRUE(lines_.empty());
}

TEST_F(LocalSettingsFileTest, HandWrittenFileReadsAsDefaults) {
    const auto s = readFileText(defaultFile);
    EXPECT_EQ(*s, LocalSettings());
    EXPECT_TRUE(lines_.empty());
}

TEST_F(LocalSettingsFileTest, SaveThenLoadGivesTheSameSettings) {
    const auto s = everyFieldChanged();
    ASSERT_TRUE(file().write(s));
    const auto back = file().read();
    EXPECT_EQ(*back, *s);
    EXPECT_TRUE(lines_.empty());
}

// The controller-link message that carries the settings uses the binary
// archive with the same export key and field order.
TEST_F(LocalSettingsFileTest, BinaryArchiveCarriesTheSettingsThroughTheBasePointer) {
    boost::shared_ptr<LocalSettingsBase> out = everyFieldChanged();
    std::ostringstream bytes;
    {
        vexmark::archive::BinaryOArchive archive(bytes);
        archive << out;
    }
    EXPECT_NE(bytes.str().find("LocalSettings"), std::string::npos);
    boost::shared_ptr<LocalSettingsBase> in;
    std::istringstream input(bytes.str());
    {
        vexmark::archive::BinaryIArchive archive(input);
        archive >> in;
    }
    const auto back = boost::dynamic_pointer_cast<LocalSettings>(in);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, static_cast<const LocalSettings&>(*out));
}

TEST_F(LocalSettingsFileTest, OlderClassVersionsKeepTheDefaultsOfMissingFields) {
    struct Case {
        int classVersion;
        int sdkIndex;
    };
    // Dedicated Frame on shows that the field before the missing ones is read.
    for (const Case c : {Case{0, 0}, Case{1, 1}}) {
        SCOPED_TRACE(c.classVersion);
        lines_.clear();
        const auto s =
            readFileText(fileWith({{DedicatedFrame, "1"}, {SdkIndex, "1"}, {Heartbeat, "1"}}, c.classVersion));
        EXPECT_TRUE(lines_.empty());
        EXPECT_TRUE(s->dedicatedFrame);
        EXPECT_EQ(s->sdkIndex, c.sdkIndex);
        EXPECT_EQ(s->heartbeat, 0);
    }
}

TEST_F(LocalSettingsFileTest, MissingFileGivesDefaults) {
    const auto s = file().read();
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, LocalSettings());
    EXPECT_EQ(lines_, (std::vector<std::string>{"Local setting file is not found. Default settings applied"}));
}

// Whatever is not a plain file under the name reads as a missing file, at
// once: a FIFO held the start in open() until someone wrote to it.
TEST_F(LocalSettingsFileTest, ANameThatIsNoPlainFileReadsAsAMissingFile) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        std::filesystem::remove_all(path());
        lines_.clear();
        ASSERT_TRUE(fifo ? core_testing::makeFifo(path()) : std::filesystem::create_directory(path()));
        boost::shared_ptr<LocalSettings> s;
        EXPECT_TRUE(core_testing::finishesWithin([&] { s = file().read(); }, path()));
        ASSERT_TRUE(s);
        EXPECT_EQ(*s, LocalSettings());
        EXPECT_EQ(lines_, (std::vector<std::string>{"Local setting file is not found. Default settings applied"}));
    }
}

TEST_F(LocalSettingsFileTest, UnreadableFilesGiveDefaultsAndOneLine) {
    const std::string wrongVersion = "Incorrect configuration file version";
    const std::string damaged = "Error reading local settings. Default settings applied";
    const std::string body = defaultFile.substr(6);  // after "V0.08$"
    struct Case {
        const char* what;
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"empty file", "", wrongVersion},
        {"older version text", "V0.07$" + body, wrongVersion},
        {"no '$'", "V0.08", wrongVersion},
        {"version text never ends", "V0.08" + std::string(100000, ' '), wrongVersion},
        {"version text with a line end", "V0.08\n$" + body, wrongVersion},
        {"nothing after '$'", "V0.08$", damaged},
        {"cut inside the header", defaultFile.substr(0, 20), damaged},
        {"cut inside a string", defaultFile.substr(0, defaultFile.find("vxclient") + 4), damaged},
        {"cut before the last field", defaultFile.substr(0, defaultFile.size() - 3), damaged},
        {"wrong signature", replaceOnce(defaultFile, "archive 10", "archivX 10"), damaged},
        {"unknown export key", replaceOnce(defaultFile, "13 LocalSettings", "13 LocalSettingX"), damaged},
        {"class version newer than ours", replaceOnce(defaultFile, "LocalSettings 1 2", "LocalSettings 1 3"), damaged},
        {"null pointer", "V0.08$22 serialization::archive 10 0 1 -1\n", damaged},
        {"settings of another class",
         "V0.08$22 serialization::archive 10 0 1 2 13 OtherSettings 1 0 0 1 0 1"
         " 0  50 9 Anonymous 9 127.0.0.1 12000 0 0 12 vxclient.log 1\n",
         damaged},
        {"letters for a number", fileWith({{CameraPort, "port"}}), damaged},
        {"string longer than the file", fileWith({{UniqueName, "100000 Pontel"}}), damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines_.clear();
        const auto s = readFileText(c.text);
        ASSERT_TRUE(s);
        EXPECT_EQ(*s, LocalSettings());
        EXPECT_EQ(lines_, std::vector<std::string>{c.line});
    }
}

TEST_F(LocalSettingsFileTest, OutOfRangeValueFromFileIsReplacedByItsDefault) {
    const auto s = readFileText(fileWith({{HubPort, "0"}, {UniqueName, "5 Stage"}}));
    EXPECT_EQ(s->hubPort, 23000);
    EXPECT_EQ(s->uniqueName, "Stage");  // the rest of the file still counts
    EXPECT_EQ(
        lines_,
        (std::vector<std::string>{"Local setting hub listen port 0 is out of range 1..65535. Default 23000 applied"}));
}

TEST_F(LocalSettingsFileTest, WriteRenamesANewFileOverTheOldOne) {
    writeText(path(), "old contents");
    // A second name for the old file keeps its contents only when the new
    // text goes to a new file instead of into the old one.
    const auto keep = folder_ / "kept";
    std::filesystem::create_hard_link(path(), keep);

    ASSERT_TRUE(file().write(createDefaultLocalSettings()));
    EXPECT_EQ(readText(path()), defaultFile);
    EXPECT_EQ(readText(keep), "old contents");
    EXPECT_FALSE(std::filesystem::exists(file().temporaryPath()));
}

TEST_F(LocalSettingsFileTest, FailedWriteLeavesTheOldFileAndSaysNothing) {
    writeText(path(), "old contents");
    // The temporary file cannot be made where a folder of that name stands.
    std::filesystem::create_directory(file().temporaryPath());
    EXPECT_FALSE(file().write(createDefaultLocalSettings()));
    EXPECT_EQ(readText(path()), "old contents");
    EXPECT_TRUE(lines_.empty());
}

TEST_F(LocalSettingsFileTest, FailedRenameRemovesTheTemporaryFile) {
    std::filesystem::create_directories(path() / "occupied");  // a folder cannot be replaced
    EXPECT_FALSE(file().write(createDefaultLocalSettings()));
    EXPECT_TRUE(std::filesystem::is_directory(path()));
    EXPECT_FALSE(std::filesystem::exists(file().temporaryPath()));
}

TEST_F(LocalSettingsFileTest, WrongVersionIsOverwrittenByTheNextSave) {
    writeText(path(), "V0.07$whatever");
    const auto s = file().read();
    ASSERT_TRUE(file().write(s));
    EXPECT_EQ(readText(path()), defaultFile);
}

}  // namespace
