/*
 * Tests BeaconListFile on a real BeaconTable. It covers the golden saved text, load, round trip,
 * each load failure, a FIFO or a folder in place of the file, an unwritable path, delete and the
 * stale drop. The fixture gives each test its own temporary folder and collects every printed
 * line. It counts the refresh hook and the device-settings hook separately, and drives the clock
 * through now_. Each test builds a table, calls one list operation, and then compares lines, ids
 * and counts.
 */
#include "tracker/beacon_list/beacon_list_file.h"

#include "core/led/led_mapping_info.h"
#include "core/testing/fifo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using pontel::BeaconListFile;
using pontel::BeaconTable;

// Reads the whole file as bytes, so the golden text is compared exactly.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class BeaconListTest : public ::testing::Test {
protected:
    BeaconListTest() {
        ledSet_.loadPatternSet(12);
        // A folder left over from an earlier run of the same test is cleared first.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~BeaconListTest() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path path() const { return folder_ / "beacon_list.conf"; }
    // Returns the ids in the table's map order, which is ascending.
    std::vector<std::uint16_t> ids() const {
        std::vector<std::uint16_t> out;
        for (const auto& [id, detail] : table_.beacons())
            out.push_back(id);
        return out;
    }
    // The stream is a temporary, so the file is closed and complete when this line ends.
    void write(const std::string& text) { std::ofstream(path(), std::ios::binary) << text; }

    LEDMappingInfo ledSet_;
    std::vector<std::string> lines_;
    int refreshes_ = 0;
    int reports_ = 0;
    std::int64_t now_ = 0;
    // Refreshes and reports are counted separately, so a test can tell one announcement (one of
    // each) from none. makeImu is null, so no motion-sensor decoder is made.
    BeaconTable table_{ledSet_, {[this] { ++refreshes_; }, [this] { ++reports_; }, [this] { return now_; }, nullptr}};
    // The process id and test name keep parallel runs and separate tests apart. This member must
    // stay declared before list_, which reads it through path() while list_ is being constructed.
    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("beacon_list_test_" + std::to_string(::getpid()) + "_" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    BeaconListFile list_{table_, [this](const std::string& line) { lines_.push_back(line); }, path()};
};

// Written out from the archive rules: map class info, count 2, item version,
// pair class info, key, BeaconIO class info, its six fields; the second pair
// carries no class info. LED id -1 travels as 4294967295.
const char* const kTwoBeacons =
    "1.0$22 serialization::archive 10 0 0 2 0 0 0 3 0 0 3 3 7 8 9 200 12 12 12 4294967295 40 41 0\n";

}  // namespace

TEST_F(BeaconListTest, SavesTheGoldenTextOfTwoBeacons) {
    // Beacon 12 is created before beacon 3, yet the golden text lists 3 first, because the file
    // follows ascending map order.
    table_.createBeacon(12, {-1, 40, 41}, 0);
    table_.createBeacon(3, {7, 8, 9}, 200);
    list_.saveBeaconList();
    EXPECT_EQ(slurp(path()), kTwoBeacons);
    EXPECT_EQ(lines_, std::vector<std::string>{"Beacon list saved"});
}

TEST_F(BeaconListTest, LoadRebuildsTheTableAndAnnouncesIt) {
    write(kTwoBeacons);
    // Beacon 99 and its LED entries 1, 2 and 3 must be gone after the load.
    table_.createBeacon(99, {1, 2, 3}, 5);
    list_.loadBeaconList();
    EXPECT_EQ(ids(), (std::vector<std::uint16_t>{3, 12}));
    const auto b12 = table_.find(12);
    EXPECT_EQ(b12->ledIds, (std::array<int, 3>{-1, 40, 41}));
    EXPECT_EQ(table_.find(3)->battery, 200);
    EXPECT_EQ(b12->lastSeen, 0);
    EXPECT_EQ(table_.ledAssignments().count(1), 0u);  // beacon 99's entries are gone
    EXPECT_EQ(table_.ledAssignments().at(40).beaconId, 12);
    // Two beacons are created but there is only one announcement, because the load announces once
    // at its end.
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(reports_, 1);
    EXPECT_EQ(lines_, std::vector<std::string>{"Read beacon list"});
}

TEST_F(BeaconListTest, RoundTripKeepsIdsLedsAndBattery) {
    table_.createBeacon(5, {10, 11, 12}, 190);
    // Battery 255 checks that the byte survives its 16-bit form in the archive. The -1 in the
    // middle slot checks its 4294967295 form.
    table_.createBeacon(700, {13, -1, 15}, 255);
    list_.saveBeaconList();
    list_.loadBeaconList();
    ASSERT_EQ(ids(), (std::vector<std::uint16_t>{5, 700}));
    EXPECT_EQ(table_.find(700)->ledIds, (std::array<int, 3>{13, -1, 15}));
    EXPECT_EQ(table_.find(700)->battery, 255);
    EXPECT_EQ(table_.find(5)->battery, 190);
}

TEST_F(BeaconListTest, KeyWinsOverTheStoredId) {
    // A version-10 file by hand: key 8 holds a beacon whose own ids say 4.
    write("1.0$22 serialization::archive 10 0 0 1 0 0 0 8 0 0 4 4 1 2 3 17\n");
    // The stored ids of 4 are ignored, so key 8 becomes both the id and the second id.
    list_.loadBeaconList();
    ASSERT_EQ(ids(), (std::vector<std::uint16_t>{8}));
    EXPECT_EQ(table_.find(8)->secondId, 8);
    EXPECT_EQ(table_.find(8)->ledIds, (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(table_.find(8)->battery, 17);
}

TEST_F(BeaconListTest, LoadFailuresAsTheTableSays) {
    struct Case {
        const char* name;
        std::optional<std::string> file;  // none: no file
        std::vector<std::string> lines;
        std::vector<std::uint16_t> ids;
        int announcements;
    };
    const Case cases[] = {
        {"no file", std::nullopt, {"Beacon list not found", "Read beacon list"}, {}, 1},
        {"wrong version",
         std::string("2.0$22 serialization::archive 10 0 0 0 0\n"),
         {"Incorrect beacon list version"},
         {1},
         0},
        {"no dollar", std::string("garbage"), {"Incorrect beacon list version"}, {1}, 0},
        {"garbage archive", std::string("1.0$hello world"), {"Error reading beacon list"}, {1}, 0},
        {"cut archive",
         std::string("1.0$22 serialization::archive 10 0 0 2 0 0 0 3 0 0 3"),
         {"Error reading beacon list"},
         {1},
         0},
    };
    // Each case starts from beacon 1 alone, so a kept table shows as ids {1} and an emptied one as
    // {}.
    for (const auto& c : cases) {
        std::filesystem::remove(path());
        if (c.file)
            write(*c.file);
        while (!table_.beacons().empty())
            table_.removeBeacon(table_.beacons().begin()->first);
        table_.createBeacon(1, {1, 2, 3}, 0);
        lines_.clear();
        refreshes_ = reports_ = 0;
        list_.loadBeaconList();
        EXPECT_EQ(lines_, c.lines) << c.name;
        EXPECT_EQ(ids(), c.ids) << c.name;
        // Only the missing file announces. Every other failure leaves the table and the hooks
        // untouched.
        EXPECT_EQ(reports_, c.announcements) << c.name;
    }
}

// Whatever is not a plain file under the name reads as a missing file, at
// once: a FIFO held the window in open() until someone wrote to it.
TEST_F(BeaconListTest, ANameThatIsNoPlainFileReadsAsAMissingFile) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        std::filesystem::remove_all(path());
        // The FIFO and the folder must both give the missing-file result: the table empties, both
        // lines are printed, and there is one announcement.
        ASSERT_TRUE(fifo ? core_testing::makeFifo(path()) : std::filesystem::create_directory(path()));
        table_.createBeacon(1, {1, 2, 3}, 0);
        lines_.clear();
        reports_ = 0;
        EXPECT_TRUE(core_testing::finishesWithin([&] { list_.loadBeaconList(); }, path()));
        EXPECT_EQ(lines_, (std::vector<std::string>{"Beacon list not found", "Read beacon list"}));
        EXPECT_TRUE(ids().empty());
        EXPECT_EQ(reports_, 1);
    }
}

TEST_F(BeaconListTest, UnwritableFileSaysSo) {
    // The parent folder does not exist, so the write fails and only the error line is printed.
    BeaconListFile list(
        table_, [this](const std::string& line) { lines_.push_back(line); }, folder_ / "missing" / "beacon_list.conf");
    list.saveBeaconList();
    EXPECT_EQ(lines_, std::vector<std::string>{"Error saving beacon list"});
}

TEST_F(BeaconListTest, DeleteTakesTheSelectedRowsInViewOrder) {
    for (std::uint16_t id : {9, 3, 8, 5})
        table_.createBeacon(id, {id * 3, id * 3 + 1, id * 3 + 2}, 0);
    // The creation order 9, 3, 8, 5 does not matter, because the rows follow ascending ids.
    list_.deleteBeacons({1, 2});  // rows 3, 5, 8, 9: the second and the third
    EXPECT_EQ(ids(), (std::vector<std::uint16_t>{3, 9}));
    EXPECT_EQ(reports_, 1);
    // An empty selection prints the prompt and announces nothing, so reports_ stays at 1.
    list_.deleteBeacons({});
    EXPECT_EQ(lines_, std::vector<std::string>{"Select an row for deleting"});
    EXPECT_EQ(reports_, 1);
}

TEST_F(BeaconListTest, StaleBeaconsGoAfterFifteenSeconds) {
    table_.createBeacon(1, {1, 2, 3}, 0)->lastSeen = 100;
    table_.createBeacon(2, {4, 5, 6}, 0)->lastSeen = 99;
    table_.createBeacon(3, {7, 8, 9}, 0)->lastSeen = 98;
    // The clock hook returns nanoseconds, so wholeSeconds gives 115.
    now_ = 115'000'000'000;
    list_.dropStaleBeacons();  // 99 + 15 < 115 and 98 + 15 < 115; 100 + 15 is not
    EXPECT_EQ(ids(), (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(reports_, 1);
    list_.dropStaleBeacons();
    EXPECT_EQ(reports_, 1);  // nothing removed, nothing announced
}
