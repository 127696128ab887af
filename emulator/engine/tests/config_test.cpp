// The beacon container and "motion_sorvint.cfg".

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/make_shared.hpp>

#include "core/testing/fifo.h"
#include "emulator/engine/sim_beacon.h"
#include "emulator/engine/tests/fake_services.h"

namespace {

using sorvint::PersistentSet;
using sorvint::SimBeacon;
using sorvint::SimBeaconPtr;

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / ("sorvint_cfg_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        file_ = folder_ / sorvint::kConfigFileName;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::string& text) {
        std::ofstream os(file_, std::ios::binary);
        os << text;
    }
    std::string read() {
        std::ifstream is(file_, std::ios::binary);
        std::stringstream ss;
        ss << is.rdbuf();
        return ss.str();
    }
    bool load(PersistentSet& set) {
        return sorvint::loadConfig(file_, set, services_, [this](const std::string& l) { lines_.push_back(l); });
    }
    bool save(const PersistentSet& set) {
        return sorvint::saveConfig(file_, set, [this](const std::string& l) { lines_.push_back(l); });
    }
    // A file that must not load: defaults kept, the one failure line.
    void expectRefused(const std::string& name, const std::string& text);
    SimBeaconPtr beacon(std::uint16_t id) {
        auto b = boost::make_shared<SimBeacon>(services_);
        b->id = b->sourceId = id;
        return b;
    }

    std::filesystem::path folder_;
    std::filesystem::path file_;
    sorvint_test::FakeServices services_;
    std::vector<std::string> lines_;
};

void expectDefaults(const PersistentSet& set) {
    EXPECT_TRUE(set.beacons.empty());
    EXPECT_EQ(set.cameraSenderPort, 1511);
    EXPECT_EQ(set.hubListenerPort, 23001);
    EXPECT_EQ(set.hubSenderPort, 23000);
    EXPECT_EQ(set.cameraSenderHost, "127.0.0.1");
    EXPECT_EQ(set.cameraSenderInterface, "");
    EXPECT_EQ(set.hubListenerInterface, "127.0.0.1");
    EXPECT_EQ(set.hubSenderHost, "127.0.0.1");
    EXPECT_EQ(set.hubSenderInterface, "");
    EXPECT_EQ(set.ledBitsIndex, 1);
    EXPECT_EQ(set.routerType, 0);
}

void ConfigFile::expectRefused(const std::string& name, const std::string& text) {
    SCOPED_TRACE(name);
    write(text);
    lines_.clear();
    PersistentSet set;
    EXPECT_FALSE(load(set));
    expectDefaults(set);
    EXPECT_EQ(lines_, std::vector<std::string>{"Cannot load configuration file"});
}

TEST(SimBeaconContainer, UniqueByIdInTableOrder) {
    sorvint_test::FakeServices services;
    sorvint::SimBeaconContainer beacons;
    for (std::uint16_t id : {7, 3, 9}) {
        auto b = boost::make_shared<SimBeacon>(services);
        b->id = id;
        EXPECT_TRUE(sorvint::appendBeacon(beacons, b));
    }
    auto dup = boost::make_shared<SimBeacon>(services);
    dup->id = 3;
    EXPECT_FALSE(sorvint::appendBeacon(beacons, dup));
    ASSERT_EQ(beacons.size(), 3u);
    EXPECT_EQ(sorvint::findBeacon(beacons, 9), beacons[2]);
    EXPECT_FALSE(sorvint::findBeacon(beacons, 4));

    beacons.erase(beacons.begin() + 1);
    ASSERT_EQ(beacons.size(), 2u);
    EXPECT_EQ(beacons[0]->id, 7);
    EXPECT_EQ(beacons[1]->id, 9);
    EXPECT_FALSE(sorvint::findBeacon(beacons, 3));

    // A copy shares its beacons.
    sorvint::SimBeaconContainer copy = beacons;
    copy[0]->spare = 5;
    EXPECT_EQ(beacons[0]->spare, 5);
}

TEST(SimBeaconContainer, NewBeaconDrawsPhaseThenBattery) {
    sorvint_test::FakeServices services;
    services.randoms = {1234, 17};
    services.nowNs = 5'000'000'123;
    SimBeacon b(services);
    EXPECT_EQ(b.reportPhase, 1234 % 300);
    EXPECT_EQ(b.batteryStart, 225 - 17 % 15);
    EXPECT_NEAR(static_cast<double>(b.createdAt), 5'000'000'123.0, 1e3);
    EXPECT_EQ(b.id, 0);
    EXPECT_EQ(b.ledIds, (std::array<std::uint32_t, 3>{}));
    EXPECT_FALSE(b.extraProps);
}

// A folder of the file's name cannot be opened either, as where the file
// comes from; it used to be read as a broken file, with its line. Nor can a
// FIFO, at once: it held the start in open() until someone wrote to it.
TEST_F(ConfigFile, NoFileOrAFolderInItsPlaceKeepsDefaultsSilently) {
    enum class Kind { None, Folder, Fifo };
    for (const Kind kind : {Kind::None, Kind::Folder, Kind::Fifo}) {
        SCOPED_TRACE(kind == Kind::None ? "no file" : kind == Kind::Folder ? "a folder" : "a FIFO");
        std::filesystem::remove_all(file_);
        if (kind == Kind::Folder)
            std::filesystem::create_directory(file_);
        if (kind == Kind::Fifo) {
            ASSERT_TRUE(core_testing::makeFifo(file_));
        }
        PersistentSet set;
        bool loaded = true;
        EXPECT_TRUE(core_testing::finishesWithin([&] { loaded = load(set); }, file_));
        EXPECT_FALSE(loaded);
        expectDefaults(set);
        EXPECT_TRUE(lines_.empty());
    }
}

TEST_F(ConfigFile, RoundTripRestoresEveryArchivedField) {
    PersistentSet set;
    for (std::uint16_t id : {40, 2, 65535}) {
        auto b = beacon(id);
        b->sourceId = static_cast<std::uint16_t>(id ^ 0x0F0F);
        b->tableWord = 0xBEEF;
        b->tableBytes = {1, 2, 3, 4, 5, 6, 255};
        b->ledIds = {id, 4000000000u, 0};
        b->spare = -7;
        b->pathType = id % 2;
        sorvint::appendBeacon(set.beacons, b);
    }
    set.cameraSenderPort = 1;
    set.cameraSenderHost = "cam host";
    set.cameraSenderInterface = " 10.0.0.1 ";
    set.hubListenerPort = 65535;
    set.hubListenerGroup = "239.1.2.3";
    set.hubListenerInterface = "Bühne";
    set.hubSenderPort = 0;
    set.hubSenderHost = "";
    set.hubSenderInterface = "x";
    set.ledBitsIndex = 3;
    set.routerType = 1;
    ASSERT_TRUE(save(set));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "motion_sorvint.cfg.tmp"));
    const std::string text = read();
    EXPECT_EQ(text.substr(0, 6), "V0.05$");
    EXPECT_EQ(text.back(), '\n');

    services_.randoms = {299, 14, 0, 0, 5, 1};
    services_.nowNs = 77'000'000'000;
    PersistentSet loaded;
    ASSERT_TRUE(load(loaded));
    EXPECT_TRUE(lines_.empty());
    ASSERT_EQ(loaded.beacons.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const SimBeacon& a = *set.beacons[i];
        const SimBeacon& b = *loaded.beacons[i];
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.sourceId, a.sourceId);
        EXPECT_EQ(b.tableWord, a.tableWord);
        EXPECT_EQ(b.tableBytes, a.tableBytes);
        EXPECT_EQ(b.ledIds, a.ledIds);
        EXPECT_EQ(b.spare, a.spare);
        EXPECT_EQ(b.pathType, a.pathType);
        EXPECT_FALSE(b.extraProps);
        EXPECT_TRUE(b.markers.empty());
        EXPECT_NEAR(static_cast<double>(b.createdAt), 77e9, 1e3);
    }
    // Fresh run-time state, drawn beacon by beacon in table order.
    EXPECT_EQ(loaded.beacons[0]->reportPhase, 299);
    EXPECT_EQ(loaded.beacons[0]->batteryStart, 225 - 14);
    EXPECT_EQ(loaded.beacons[1]->reportPhase, 0);
    EXPECT_EQ(loaded.beacons[1]->batteryStart, 225);
    EXPECT_EQ(loaded.beacons[2]->reportPhase, 5);
    EXPECT_EQ(loaded.beacons[2]->batteryStart, 224);
    EXPECT_TRUE(sorvint::findBeacon(loaded.beacons, 65535));
    EXPECT_EQ(loaded.cameraSenderPort, 1);
    EXPECT_EQ(loaded.cameraSenderHost, "cam host");
    EXPECT_EQ(loaded.cameraSenderInterface, " 10.0.0.1 ");
    EXPECT_EQ(loaded.hubListenerPort, 65535);
    EXPECT_EQ(loaded.hubListenerGroup, "239.1.2.3");
    EXPECT_EQ(loaded.hubListenerInterface, "Bühne");
    EXPECT_EQ(loaded.hubSenderPort, 0);
    EXPECT_EQ(loaded.hubSenderHost, "");
    EXPECT_EQ(loaded.hubSenderInterface, "x");
    EXPECT_EQ(loaded.ledBitsIndex, 3);
    EXPECT_EQ(loaded.routerType, 1);
}

// Two beacons in a version-10 file: header; PersistentSet class information;
// the container's (version 2), count 2 and value version class information;
// beacon 5: shared pointer class information, class id 4 tracked version 0,
// object id 0, id, source, table word, seven table bytes, LED ids 1 2 3, spare,
// path type, an empty extras pointer (its class information, -1); the node
// (class information 1 0, object id 1); beacon 6 (class id 4, object id 2,
// LED ids 7 0 300 spare -3, path 1) and its node (object id 3); the header node
// (4); the order of the random-access and sequenced views (-1 each: as
// stored); then the ports, the strings (length, blank, text), LED width index
// and router type.
const std::string kTwoBeaconFile =
    "V0.05$22 serialization::archive 10 0 0 0 2 2 0 1 0 1 4 1 0 0 5 5 0 0 0 0 0 0 0 0 1 2 3 0 0 0 1 -1 1 0 1 "
    "4 2 6 6 0 9 200 0 0 0 0 0 7 0 300 -3 1 -1 3 4 -1 -1 1600 8 10.1.2.3 0  23002 9 239.0.0.1 7 0.0.0.0 "
    "23003 4 host 3 eth 2 1\n";

TEST_F(ConfigFile, ReadsHandWrittenVersionTenFile) {
    write(kTwoBeaconFile);
    PersistentSet set;
    ASSERT_TRUE(load(set));
    EXPECT_TRUE(lines_.empty());
    ASSERT_EQ(set.beacons.size(), 2u);
    EXPECT_EQ(set.beacons[0]->id, 5);
    EXPECT_EQ(set.beacons[0]->ledIds, (std::array<std::uint32_t, 3>{1, 2, 3}));
    EXPECT_EQ(set.beacons[1]->id, 6);
    EXPECT_EQ(set.beacons[1]->tableWord, 0);
    EXPECT_EQ(set.beacons[1]->tableBytes, (std::array<std::uint8_t, 7>{9, 200, 0, 0, 0, 0, 0}));
    EXPECT_EQ(set.beacons[1]->ledIds, (std::array<std::uint32_t, 3>{7, 0, 300}));
    EXPECT_EQ(set.beacons[1]->spare, -3);
    EXPECT_EQ(set.beacons[1]->pathType, 1);
    EXPECT_EQ(set.cameraSenderPort, 1600);
    EXPECT_EQ(set.cameraSenderHost, "10.1.2.3");
    EXPECT_EQ(set.cameraSenderInterface, "");
    EXPECT_EQ(set.hubListenerPort, 23002);
    EXPECT_EQ(set.hubListenerGroup, "239.0.0.1");
    EXPECT_EQ(set.hubListenerInterface, "0.0.0.0");
    EXPECT_EQ(set.hubSenderPort, 23003);
    EXPECT_EQ(set.hubSenderHost, "host");
    EXPECT_EQ(set.hubSenderInterface, "eth");
    EXPECT_EQ(set.ledBitsIndex, 2);
    EXPECT_EQ(set.routerType, 1);

    // Our writer gives the same text back.
    ASSERT_TRUE(save(set));
    EXPECT_EQ(read(), kTwoBeaconFile);
}

TEST_F(ConfigFile, TableBytesKeepTheLowByte) {
    std::string text = kTwoBeaconFile;
    text.replace(text.find(" 9 200 "), 7, " 300 200 ");
    write(text);
    PersistentSet set;
    ASSERT_TRUE(load(set));
    EXPECT_EQ(set.beacons[1]->tableBytes[0], 44);
}

// Every broken file: one line, and nothing of it applied.
TEST_F(ConfigFile, BrokenFilesLeaveTheSetAlone) {
    const std::string body = kTwoBeaconFile.substr(6);
    std::string duplicate = kTwoBeaconFile;
    duplicate.replace(duplicate.find("4 2 6 6"), 7, "4 2 5 5");
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"old version", "V0.04$" + body},
        {"no dollar", "V0.05"},
        {"nothing after the dollar", "V0.05$"},
        {"empty", ""},
        {"long version text", std::string(200, 'V') + "$" + body},
        {"archive version newer", "V0.05$22 serialization::archive 99" + body.substr(28)},
        {"not an archive", "V0.05$hello"},
        {"duplicate id", duplicate},
        // One beacon whose pointer is empty (class id -1): it never reaches the container.
        {"empty beacon pointer",
         "V0.05$22 serialization::archive 10 0 0 0 2 1 0 1 0 1 -1 1 0 1 -1 -1 1511 9 127.0.0.1 0  23001 0  "
         "9 127.0.0.1 23000 9 127.0.0.1 0  1 0"},
    };
    std::vector<std::string> truncated;
    for (std::size_t n = 6; n + 1 < kTwoBeaconFile.size(); n += 3)
        truncated.push_back(kTwoBeaconFile.substr(0, n));
    for (const auto& [name, text] : cases)
        expectRefused(name, text);
    for (const auto& text : truncated)
        expectRefused("truncated at " + std::to_string(text.size()), text);
}

// The container's view orders name its nodes by pointers to nodes read
// before. A pointer naming a node not read made boost allocate a node, fail to
// construct it and never free it (16 bytes); the archive now refuses such a
// pointer before anything is allocated. Under ASan a leak fails this test.
TEST_F(ConfigFile, ViewOrderNamingANewNodeFailsWithoutLeaking) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        // The smallest: an empty container (count 0, value version class
        // information) whose header node is untracked (class 3, tracking 0,
        // version 0); the random-access order then names class 3, which boost
        // allocates anew without reading an object id.
        {"untracked node class", "V0.05$22 serialization::archive 10 0 0 0 2 0 0 1 0 0 3"},
        // Header node tracked (object id 0); the order names object 1, never read.
        {"new node object", "V0.05$22 serialization::archive 10 0 0 0 2 0 0 1 1 0 0 3 1"},
        // The same in the sequenced order, after an empty random-access order.
        {"new node object in the sequenced order", "V0.05$22 serialization::archive 10 0 0 0 2 0 0 1 1 0 0 -1 3 9"},
        // Two beacons; the second's extras pointer names the node class (7,
        // known from the first beacon's node) and object 3, never read.
        {"extras pointer naming a new node",
         "V0.05$22 serialization::archive 10 0 0 0 2 2 0 1 0 1 4 1 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 -1 "
         "1 0 1 4 2 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7 3"},
    };
    for (const auto& [name, text] : cases)
        expectRefused(name, text);
}

TEST_F(ConfigFile, OutOfRangeValuesFallBackToDefaults) {
    PersistentSet set;
    set.cameraSenderPort = 70000;
    set.hubListenerPort = -1;
    set.hubSenderPort = 65536;
    set.ledBitsIndex = 4;
    set.routerType = -1;
    set.cameraSenderHost = "kept";
    ASSERT_TRUE(save(set));
    PersistentSet loaded;
    ASSERT_TRUE(load(loaded));
    EXPECT_EQ(loaded.cameraSenderPort, 1511);
    EXPECT_EQ(loaded.hubListenerPort, 23001);
    EXPECT_EQ(loaded.hubSenderPort, 23000);
    EXPECT_EQ(loaded.ledBitsIndex, 1);
    EXPECT_EQ(loaded.routerType, 0);
    EXPECT_EQ(loaded.cameraSenderHost, "kept");
    EXPECT_EQ(lines_, (std::vector<std::string>{
                          "Configuration value cameraSenderPort 70000 out of range, 1511 used",
                          "Configuration value hubListenerPort -1 out of range, 23001 used",
                          "Configuration value hubSenderPort 65536 out of range, 23000 used",
                          "Configuration value ledBitsIndex 4 out of range, 1 used",
                          "Configuration value routerType -1 out of range, 0 used",
                      }));
}

TEST_F(ConfigFile, UnwritableFileKeepsTheOldOne) {
    write("old");
    std::filesystem::create_directory(folder_ / "motion_sorvint.cfg.tmp");
    std::filesystem::create_directory(folder_ / "motion_sorvint.cfg.tmp" / "x");
    EXPECT_FALSE(save(PersistentSet()));
    EXPECT_EQ(lines_, std::vector<std::string>{"error saving configuration file"});
    EXPECT_EQ(read(), "old");
}

TEST(LedWidth, IndexToBits) {
    EXPECT_EQ(sorvint::ledBitsForIndex(0), 8);
    EXPECT_EQ(sorvint::ledBitsForIndex(1), 12);
    EXPECT_EQ(sorvint::ledBitsForIndex(2), 14);
    EXPECT_EQ(sorvint::ledBitsForIndex(3), 16);
    EXPECT_EQ(sorvint::ledBitsForIndex(4), 0);
    EXPECT_EQ(sorvint::ledBitsForIndex(-1), 0);
}

}  // namespace
