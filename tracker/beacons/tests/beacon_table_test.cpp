/*
 * Unit tests for BeaconTable: creating, removing, updating and resetting beacon records, kept
 * together with the map from LED id to (beacon id, LED index). They also cover the create, keep,
 * replace or ignore decision for each update mode, the refresh and report announcements and how
 * holds defer them, and the list rows built from records and the LED code set. The fixture loads
 * the 12-bit pattern set and counts every hook call, with a settable clock in nanoseconds.
 */
#include "tracker/beacons/beacon_table.h"

#include "core/led/led_mapping_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pontel {
// Has only a virtual destructor, which is enough for the fixture's IMU factory hook to hand out an
// instance.
class IMU {
public:
    virtual ~IMU() = default;
};
}  // namespace pontel

namespace {

using pontel::BeaconTable;
using pontel::LedAssignment;

struct Calls {
    int refresh = 0;
    int report = 0;
    int imus = 0;
    // The value returned by the clock hook, in nanoseconds.
    std::int64_t now = 0;
};

struct TableFixture : ::testing::Test {
    LEDMappingInfo ledSet;
    Calls calls;
    // Built in-class from hooks(). calls and ledSet are declared earlier, so both exist before the
    // table; the pattern set is loaded afterwards, in the constructor body.
    BeaconTable table{ledSet, hooks()};

    TableFixture() { ledSet.loadPatternSet(12); }

    // Positional: refresh, report, clock and IMU factory, in the order of BeaconTable::Hooks's
    // fields.
    BeaconTable::Hooks hooks() {
        return {[this] { ++calls.refresh; }, [this] { ++calls.report; }, [this] { return calls.now; },
                [this] {
                    ++calls.imus;
                    return boost::shared_ptr<pontel::IMU>(new pontel::IMU);
                }};
    }

    // Returns -1 when there is no entry. ownerOf(-1) still looks up the key -1, which updateBeacon
    // can enter.
    int ownerOf(int ledId) const {
        auto it = table.ledAssignments().find(ledId);
        return it == table.ledAssignments().end() ? -1 : it->second.beaconId;
    }
    int indexOf(int ledId) const {
        auto it = table.ledAssignments().find(ledId);
        return it == table.ledAssignments().end() ? -1 : it->second.ledIndex;
    }
};

TEST_F(TableFixture, CreatedRecordHasItsInitialValues) {
    auto detail = table.createBeacon(12, {5, 6, 7}, 200);
    ASSERT_TRUE(detail);
    // Checks that the record sits on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(detail.get()) % 16, 0u);
    EXPECT_EQ(detail->id, 12);
    EXPECT_EQ(detail->secondId, 12);
    EXPECT_EQ(detail->battery, 200);
    EXPECT_EQ(detail->ledIds, (std::array<int, 3>{5, 6, 7}));
    EXPECT_TRUE(detail->imu);
    EXPECT_EQ(calls.imus, 1);
    EXPECT_FALSE(detail->orientation);
    EXPECT_FALSE(detail->ledModel.modelValid);
    EXPECT_EQ(detail->buttonStates, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(detail->buttonHistory.capacity(), 3u);
    EXPECT_TRUE(detail->buttonHistory.empty());
    EXPECT_EQ(detail->lastSeen, 0);
    EXPECT_EQ(detail->lastReportSequence, 255);
    EXPECT_EQ(table.findDetail(12), detail.get());
    EXPECT_EQ(ownerOf(5), 12);
    EXPECT_EQ(indexOf(5), 0);
    EXPECT_EQ(indexOf(6), 1);
    EXPECT_EQ(indexOf(7), 2);
    // createBeacon calls neither refresh nor report.
    EXPECT_EQ(calls.refresh + calls.report, 0);  // announcing is the caller's step
}

TEST_F(TableFixture, DuplicateLedIdsInOneBeaconLeaveTheIndexEnteredLast) {
    table.createBeacon(1, {-1, -1, -1}, 0);
    // With all three ids -1, index 1 is the last written; with {9, 4, 9}, index 2 overwrites index
    // 0's entry.
    EXPECT_EQ(indexOf(-1), 1);  // entered in the order LED 0, LED 2, LED 1
    table.createBeacon(2, {9, 4, 9}, 0);
    EXPECT_EQ(indexOf(9), 2);
}

TEST_F(TableFixture, SharedLedIdBelongsToTheLaterBeaconAndRemovingEitherErasesIt) {
    table.createBeacon(1, {5, 6, 7}, 0);
    table.createBeacon(2, {7, 8, 9}, 0);
    // Beacon 2 re-enters LED 7 at its index 0.
    EXPECT_EQ(ownerOf(7), 2);
    EXPECT_EQ(indexOf(7), 0);
    // Removing beacon 1 erases every one of its LED ids, including 7, which beacon 2 had taken
    // over, while beacon 2's other ids stay.
    table.removeBeacon(1);
    EXPECT_EQ(ownerOf(7), -1);
    EXPECT_EQ(ownerOf(5), -1);
    EXPECT_EQ(ownerOf(8), 2);
    EXPECT_EQ(indexOf(8), 1);
    EXPECT_EQ(table.findDetail(1), nullptr);
    table.removeBeacon(1);  // absent: nothing happens
    EXPECT_EQ(table.beacons().size(), 1u);
}

// Short codes 5, 6, 7 are LED ids 5, 6, 7 in the 12-bit set; 8 is another.
struct UpdateRow {
    // One row of the mode table: mode 0, 1 or 2, whether beacon 40 exists beforehand, the reported
    // short codes, and the expected record, LED ids, announcement count and lastSeen.
    const char* name;
    int mode;
    bool present;
    std::array<std::uint8_t, 3> reported;
    bool expectRecord;
    bool expectNewRecord;
    std::array<int, 3> expectLedIds;
    int expectAnnouncements;
    bool expectLastSeen;
};

void PrintTo(const UpdateRow& row, std::ostream* os) { *os << row.name; }

class UpdateBeacon : public TableFixture, public ::testing::WithParamInterface<UpdateRow> {};

TEST_P(UpdateBeacon, FollowsTheModeTable) {
    const UpdateRow& row = GetParam();
    boost::shared_ptr<pontel::BeaconDetail> old;
    if (row.present) {
        // The old record has battery 77 and an orientation, so a replacement is told apart by
        // battery 0 and no orientation.
        old = table.createBeacon(40, {5, 6, 7}, 77);
        old->orientation = Eigen::Quaterniond::Identity();
    }
    // lastSeen is kept in whole seconds, so 12.7 s is expected as 12.
    calls.now = 12'700'000'000;  // 12.7 s
    table.updateBeacon(40, row.reported[0], row.reported[1], row.reported[2], row.mode);

    auto detail = table.find(40);
    ASSERT_EQ(static_cast<bool>(detail), row.expectRecord);
    // refresh and report are expected the same number of times: once when a record is created or
    // replaced, never otherwise.
    EXPECT_EQ(calls.refresh, row.expectAnnouncements);
    EXPECT_EQ(calls.report, row.expectAnnouncements);
    if (!detail)
        return;
    EXPECT_EQ(detail != old, row.expectNewRecord);
    EXPECT_EQ(detail->ledIds, row.expectLedIds);
    EXPECT_EQ(detail->lastSeen, row.expectLastSeen ? 12 : 0);
    if (row.expectNewRecord) {
        EXPECT_EQ(detail->battery, 0);
        EXPECT_FALSE(detail->orientation);  // a replaced record starts afresh
    } else {
        EXPECT_EQ(detail->battery, 77);
    }
    for (int led = 0; led < 3; ++led)
        EXPECT_EQ(ownerOf(row.expectLedIds[static_cast<std::size_t>(led)]), 40);
    if (row.expectNewRecord && row.present && row.expectLedIds[2] != 7) {
        EXPECT_EQ(ownerOf(7), -1);  // the old entries are gone
    }
}

// Lock (2) never creates a record and keeps the old ids, yet still sets lastSeen. Modes 0 and 1
// create an absent beacon and replace a present one whose ids differ. Unchanged ids keep the
// record without an announcement.
INSTANTIATE_TEST_SUITE_P(
    Modes, UpdateBeacon,
    ::testing::Values(UpdateRow{"NeverRemoveAbsentCreates", 0, false, {5, 6, 7}, true, true, {5, 6, 7}, 1, true},
                      UpdateRow{"AutoUpdateAbsentCreates", 1, false, {5, 6, 7}, true, true, {5, 6, 7}, 1, true},
                      UpdateRow{"LockAbsentIgnores", 2, false, {5, 6, 7}, false, false, {}, 0, false},
                      UpdateRow{"NeverRemoveSameKeeps", 0, true, {5, 6, 7}, true, false, {5, 6, 7}, 0, true},
                      UpdateRow{"NeverRemoveOtherReplaces", 0, true, {5, 6, 8}, true, true, {5, 6, 8}, 1, true},
                      UpdateRow{"AutoUpdateOtherReplaces", 1, true, {8, 6, 7}, true, true, {8, 6, 7}, 1, true},
                      UpdateRow{"LockOtherKeepsOldIds", 2, true, {8, 9, 10}, true, false, {5, 6, 7}, 0, true},
                      UpdateRow{
                          "ShortCodeZeroIsTheLastEntry", 0, false, {5, 0x00, 7}, true, true, {5, 256, 7}, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableFixture, UnknownShortCodeInAnEightBitSetBecomesMinusOne) {
    ledSet.loadPatternSet(8);
    // In the 8-bit set, 254 and 253 map to ids 1 and 2. 200 has no id there and becomes -1.
    table.updateBeacon(3, 254, 200, 253, pontel::NeverRemove);
    EXPECT_EQ(table.findDetail(3)->ledIds, (std::array<int, 3>{1, -1, 2}));
    EXPECT_EQ(ownerOf(-1), 3);  // entered as a key; the camera road never looks it up
}

TEST_F(TableFixture, LockLeavesEveryLastSeenAloneForAnUnknownBeacon) {
    auto known = table.createBeacon(1, {5, 6, 7}, 0);
    calls.now = 50'000'000'000;
    // Lock with an unknown id creates nothing and touches no other record's lastSeen.
    table.updateBeacon(2, 5, 6, 7, pontel::Lock);
    EXPECT_EQ(known->lastSeen, 0);
    EXPECT_EQ(table.beacons().size(), 1u);
}

TEST_F(TableFixture, PrepareReportSharesTheDecisionWithTheStatusReport) {
    // Lock ignores an absent beacon and NeverRemove creates it. With a record present, the same
    // ids keep it and Lock keeps even different ids. NeverRemove with different ids removes the
    // old record and its LED entries before returning Create.
    EXPECT_EQ(table.prepareReport(9, {5, 6, 7}, pontel::Lock), pontel::ReportAction::Ignore);
    EXPECT_EQ(table.prepareReport(9, {5, 6, 7}, pontel::NeverRemove), pontel::ReportAction::Create);
    table.createBeacon(9, {5, 6, 7}, 0);
    EXPECT_EQ(table.prepareReport(9, {5, 6, 7}, pontel::AutoUpdate), pontel::ReportAction::Keep);
    EXPECT_EQ(table.prepareReport(9, {1, 2, 3}, pontel::Lock), pontel::ReportAction::Keep);
    EXPECT_EQ(table.prepareReport(9, {1, 2, 3}, pontel::NeverRemove), pontel::ReportAction::Create);
    EXPECT_EQ(table.findDetail(9), nullptr);  // removed, ready to be created anew
    EXPECT_EQ(ownerOf(5), -1);
}

TEST_F(TableFixture, RigidBodyRegistrationTakesOverARealBeaconsLeds) {
    table.createBeacon(17, {200, 30, 31}, 0);
    const int k = 0;
    // Beacon 5000 takes LED 200 at index 0 away from beacon 17.
    table.updateBeacon(5000 + k, 200 + 3 * k, 201 + 3 * k, 202 + 3 * k, pontel::NeverRemove);
    EXPECT_EQ(ownerOf(200), 5000);
    EXPECT_EQ(indexOf(200), 0);
    EXPECT_EQ(table.findDetail(17)->ledIds[0], 200);  // the real beacon keeps its ids, but not the entry
}

TEST_F(TableFixture, ResetEmptiesBothTablesAndAnnouncesEvenWhenEmpty) {
    // Resetting an empty table still announces.
    table.resetBeacons();
    EXPECT_EQ(calls.refresh, 1);
    EXPECT_EQ(calls.report, 1);
    table.createBeacon(1, {5, 6, 7}, 0);
    table.resetBeacons();
    EXPECT_TRUE(table.beacons().empty());
    EXPECT_TRUE(table.ledAssignments().empty());
    EXPECT_EQ(calls.refresh, 2);
    EXPECT_EQ(calls.report, 2);
}

TEST_F(TableFixture, HeldAnnouncementsComeOnceAtTheLastRelease) {
    {
        // Holds nest. Announcements wait until the outermost hold is released, then come once each
        // however many records changed.
        const BeaconTable::AnnouncementHold outer(table);
        table.updateBeacon(1, 1, 2, 3, pontel::NeverRemove);
        {
            const BeaconTable::AnnouncementHold inner(table);
            table.updateBeacon(2, 4, 5, 6, pontel::NeverRemove);
        }
        table.updateBeacon(3, 7, 8, 9, pontel::NeverRemove);
        EXPECT_EQ(calls.refresh + calls.report, 0);
    }
    EXPECT_EQ(calls.refresh, 1);
    EXPECT_EQ(calls.report, 1);
    EXPECT_EQ(table.beacons().size(), 3u);
    {
        // Nothing changed: nothing to announce.
        const BeaconTable::AnnouncementHold hold(table);
        // The same ids keep the record, so the hold has nothing to announce on release.
        table.updateBeacon(1, 1, 2, 3, pontel::NeverRemove);
    }
    EXPECT_EQ(calls.refresh, 1);
    // Without a hold, the update announces at once.
    table.updateBeacon(4, 10, 11, 12, pontel::NeverRemove);
    EXPECT_EQ(calls.refresh, 2);
    EXPECT_EQ(calls.report, 2);
}

TEST_F(TableFixture, MissingHooksAreHarmless) {
    // An empty Hooks: updates and resets must run with no hook set.
    BeaconTable bare(ledSet, {});
    bare.updateBeacon(1, 5, 6, 7, pontel::NeverRemove);
    bare.resetBeacons();
    EXPECT_TRUE(bare.beacons().empty());
}

TEST_F(TableFixture, ListRowsShowIdsAndCodes) {
    table.createBeacon(300, {200, 256, 7}, 0);
    table.createBeacon(12, {5, -1, 1}, 0);
    // Rows come in ascending beacon id, so 12 comes before 300 though it was created later. Each
    // LED shows its id right-aligned in three characters, then its code in brackets, or --- when
    // it has no code.
    const auto rows = pontel::beaconListRows(table.beacons(), ledSet);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::array<std::string, 4>{"12", "  5[4079]", " -1[---]", "  1[4094]"}));
    EXPECT_EQ(rows[1], (std::array<std::string, 4>{"300", "200[1751]", "256[2782]", "  7[4031]"}));

    // After switching sets, the same record's row follows the new set.
    ledSet.loadPatternSet(8);  // ids above 46 are no longer in the set
    EXPECT_EQ(pontel::beaconListRow(*table.findDetail(300), ledSet)[1], "200[---]");
}

}  // namespace
