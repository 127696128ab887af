/*
 * Drives the emulator's main dialog through the Emulator fixture. The tests cover start-up and
 * exit, beacon table edits, the LED pattern width, router type, poses produced by the path
 * algorithms, and the refusal of numbers that would leave the float range. Handlers are called
 * directly or through real button clicks. Timers are stopped at start, so each test fires frame
 * and report ticks itself. Traffic is read back with takeSent and classified by recordTypes. Draws
 * queued on TestServices pin each new beacon's report phase and battery. Table-driven tests build
 * a fresh Emulator per case, so no state carries over between cases.
 */
#include "core/led/led_mapping_info.h"
#include "emulator/app/tests/emulator_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using namespace sorvint_test;
namespace ctl = sorvint::ctl;

// Returns the ids in the order of dialog.beacons(); tests compare this order with the row order of
// the table.
std::vector<std::uint16_t> beaconIds(sorvint::SimulatorDlg& dialog) {
    std::vector<std::uint16_t> ids;
    for (const auto& beacon : dialog.beacons())
        ids.push_back(beacon->id);
    return ids;
}

// Camera frames map to 107 and hub packets to the type of their first record. Anything else maps
// to -1, so an unexpected datagram shows up in the comparison instead of being dropped.
std::vector<int> recordTypes(const std::vector<std::vector<unsigned char>>& sent) {
    std::vector<int> types;
    for (const auto& d : sent)
        types.push_back(isCameraFrame(d) ? 107 : hubRecordType(d));
    return types;
}

// ---- Start-up and exit ----

TEST_F(EmulatorTest, StartUpWithoutConfigurationOpensAllThreeEndpointsInOrder) {
    // driveTicks is false so the timers stay as initDialog set them and their intervals can be
    // read. They are stopped by hand right after that.
    start(nullptr, false);
    EXPECT_EQ(dialog->title(), "Sorvint 1.8.7.7527");
    EXPECT_EQ(dialog->timerInterval(sorvint::kFrameTimer), 20);
    EXPECT_EQ(dialog->timerInterval(sorvint::kReportTimer), 100);
    dialog->killTimer(sorvint::kFrameTimer);
    dialog->killTimer(sorvint::kReportTimer);

    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "Working folder: " + folder.path().string(),
                              "Loaded 12 bit LED pattern set",
                              "Starting Natural Point Simulation Sender at 127.0.0.1:1511",
                              "Starting Chronode Simulation Listener at 127.0.0.1:23001",
                              "Starting Chronode Simulation Sender at 127.0.0.1:23000 via ",
                          }));
    EXPECT_EQ(dialog->edit(ctl::kCameraPort).text(), "1511");
    EXPECT_EQ(dialog->edit(ctl::kListenPort).text(), "23001");
    EXPECT_EQ(dialog->edit(ctl::kHubPort).text(), "23000");
    // Index 1 of the "8|12|14|16" combo is 12, which matches the "Loaded 12 bit" log line and
    // bits() below.
    EXPECT_EQ(dialog->comboBox(ctl::kLedBits).curSel(), 1);
    EXPECT_EQ(dialog->comboBox(ctl::kRouterType).curSel(), 0);
    EXPECT_EQ(dialog->ledPatterns().bits(), 12);
    EXPECT_TRUE(dialog->beacons().empty());
    for (int id : {ctl::kNaturalPoint, ctl::kHubListener, ctl::kHubSender})
        EXPECT_TRUE(dialog->checkBox(id).isChecked()) << id;

    // Goes down to the Qt widget to read the column header texts.
    auto* table = static_cast<QTableWidget*>(dialog->listView(ctl::kBeaconList).widget());
    const char* columns[5] = {"Beacon", "LED 0", "LED 1", "LED 2", "Position"};
    ASSERT_EQ(table->columnCount(), 5);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(table->horizontalHeaderItem(c)->text().toStdString(), columns[c]);

    // "Manual" on top; both sit on the placeholder.
    EXPECT_TRUE(dialog->fixDialog().widget()->isVisibleTo(dialog->widget()));
    EXPECT_FALSE(dialog->circleDialog().widget()->isVisibleTo(dialog->widget()));
    // Both embedded dialogs must sit at the placeholder's top-left corner; only their visibility
    // differs.
    const auto at = dialog->staticText(ctl::kPlaceholder).geometry();
    EXPECT_EQ(dialog->fixDialog().widget()->pos(), QPoint(at.x, at.y));
    EXPECT_EQ(dialog->circleDialog().widget()->pos(), QPoint(at.x, at.y));
}

TEST_F(EmulatorTest, ConfigurationIsReadAtStartAndWrittenOnConfirmedExitOnly) {
    sorvint::PersistentSet config;
    config.cameraSenderPort = 2511;
    // Index 0 is the first entry of the width combo, so 8-bit patterns are loaded, as checked two
    // lines below.
    config.ledBitsIndex = 0;
    config.routerType = 1;
    start(&config);
    EXPECT_EQ(dialog->edit(ctl::kCameraPort).text(), "2511");
    EXPECT_EQ(dialog->ledPatterns().bits(), 8);
    EXPECT_EQ(dialog->comboBox(ctl::kRouterType).curSel(), 1);

    batchCreate(2);
    // Deleting the file that start wrote means only a confirmed exit can create it again.
    const auto file = folder.path() / sorvint::kConfigFileName;
    std::filesystem::remove(file);
    // With the answer No, the dialog stays open, the messenger keeps running and nothing is
    // written.
    boxes.answer = platform::MbAnswer::No;
    dialog->onCancel();
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "Do you want to exit?");
    EXPECT_EQ(boxes.asked[0].buttons, platform::MbButtons::YesNo);
    EXPECT_EQ(boxes.asked[0].icon, platform::MbIcon::Information);
    EXPECT_EQ(boxes.asked[0].defaultAnswer, platform::MbAnswer::No);
    EXPECT_FALSE(dialog->isEnded());
    EXPECT_FALSE(dialog->messenger().stopped());
    EXPECT_FALSE(std::filesystem::exists(file));

    boxes.answer = platform::MbAnswer::Yes;
    // The port is changed after start and must reach the saved file, so the exit save takes the
    // form's current text, not the loaded value 2511.
    setText(ctl::kCameraPort, "3511");
    dialog->onCancel();
    EXPECT_TRUE(dialog->isEnded());
    EXPECT_TRUE(dialog->messenger().stopped());
    sorvint::PersistentSet saved;
    ASSERT_TRUE(sorvint::loadConfig(file, saved, services, [](const std::string&) {}));
    EXPECT_EQ(saved.cameraSenderPort, 3511);
    // The two beacons from batchCreate(2) are part of what is saved.
    EXPECT_EQ(saved.beacons.size(), 2u);
    EXPECT_EQ(saved.ledBitsIndex, 0);
    EXPECT_EQ(saved.routerType, 1);
}

// A save cut off by a kill leaves its temporary file beside the file; the
// next start removes it and reads the file as it is.
TEST_F(EmulatorTest, StartRemovesTheTemporaryOfACutOffSave) {
    sorvint::PersistentSet config;
    config.cameraSenderPort = 2511;
    ASSERT_TRUE(sorvint::saveConfig(folder.path() / sorvint::kConfigFileName, config, [](auto&&) {}));
    // A leftover temporary file with partial content; start must delete it and still load the
    // camera port 2511 from the real file.
    std::ofstream(folder.path() / "motion_sorvint.cfg.tmp") << "V0.05$22 seri";
    start();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "motion_sorvint.cfg.tmp"));
    EXPECT_EQ(dialog->edit(ctl::kCameraPort).text(), "2511");
}

TEST_F(EmulatorTest, AboutEntryAndTrayMenuRunTheirCommands) {
    start();
    auto menu = dialog->contextMenu().items();
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].text, "&About sorvint...");
    // Running the entry's command id is what choosing it from the menu would do.
    dialog->command(menu[0].command);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].caption, "About sorvint");
    EXPECT_EQ(boxes.asked[0].text, "sorvint, Version 1.0");

    auto tray = dialog->tray().buildMenu().items();
    ASSERT_EQ(tray.size(), 2u);
    EXPECT_EQ(tray[0].text, "Maximize");
    EXPECT_EQ(tray[1].text, "Exit");
    // The dialog is hidden first so that Maximize has to make it visible again.
    dialog->hide();
    dialog->command(tray[0].command);
    EXPECT_TRUE(dialog->isVisible());
    // Exit from the tray goes through the same exit prompt, and the answer No keeps the dialog
    // open.
    boxes.answer = platform::MbAnswer::No;
    dialog->command(tray[1].command);
    EXPECT_EQ(boxes.asked.back().text, "Do you want to exit?");
    EXPECT_FALSE(dialog->isEnded());
}

// ---- Beacon management ----

TEST(BeaconManagement, TableOperationsKeepIdsUniqueAndRowsInOrder) {
    // lastLine is compared only when it is not empty. rangePrompts is the exact number of message
    // boxes the case must raise, so a value of 0 also asserts that none appeared.
    struct Case {
        const char* what;
        std::function<void(Emulator&)> run;
        std::vector<std::uint16_t> ids;
        std::string lastLine;  // empty: not checked
        std::size_t rangePrompts = 0;
    };
    // In the last two cases, id 70000 lies beyond the 16-bit id range and a batch count of 0 is
    // refused. Each raises one box and leaves the table as it was.
    const Case cases[] = {
        {"create twice",
         [](Emulator& e) {
             e.create(5);
             e.create(5);
         },
         {5},
         "Beacon ID 5 exists"},
        {"batch create over a larger table",
         [](Emulator& e) {
             // A second batch replaces the table rather than adding to it, so only 0, 1 and 2
             // remain, not thirteen rows.
             e.batchCreate(10);
             e.batchCreate(3);
         },
         {0, 1, 2},
         ""},
        {"update of an unknown id",
         [](Emulator& e) {
             e.create(4);
             e.setText(ctl::kBeaconId, "9");
             // Update looks the beacon up by the id in the form; an id not in the table changes
             // nothing.
             e.dialog->onUpdateBeacon();
         },
         {4},
         "Beacon ID 9does not exists. Beacon Id is key and not changable. Re-creating is required"},
        {"delete rows 1 and 2 of four",
         [](Emulator& e) {
             e.batchCreate(4);
             e.selectRows({1, 2});
             // Deleting rows 1 and 2 of ids 0 to 3 leaves 0 and 3, in their old order.
             e.dialog->onDeleteBeacon();
         },
         {0, 3},
         ""},
        {"delete with nothing selected",
         [](Emulator& e) {
             e.batchCreate(2);
             e.selectRows({});
             e.dialog->onDeleteBeacon();
         },
         {0, 1},
         "Select an row for deleting"},
        {"an id out of range stops create", [](Emulator& e) { e.create(70000); }, {}, "", 1},
        {"a batch count of 0 stops batch create",
         [](Emulator& e) {
             e.create(7);
             e.setText(ctl::kBatchCount, "0");
             e.dialog->onBatchCreate();
         },
         {7},
         "",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own Emulator, so boxes.asked and the table start empty.
        Emulator e;
        e.start();
        c.run(e);
        EXPECT_EQ(beaconIds(*e.dialog), c.ids);
        auto& list = e.dialog->listView(ctl::kBeaconList);
        ASSERT_EQ(list.rowCount(), static_cast<int>(c.ids.size()));
        for (std::size_t row = 0; row < c.ids.size(); ++row)
            EXPECT_EQ(list.itemText(static_cast<int>(row), 0), std::to_string(c.ids[row]));
        if (!c.lastLine.empty()) {
            EXPECT_EQ(e.lastLogLine(), c.lastLine);
        }
        EXPECT_EQ(e.boxes.asked.size(), c.rangePrompts);
        // After every change the first row is selected and shown.
        if (!c.ids.empty() && c.rangePrompts == 0 && c.lastLine.empty()) {
            EXPECT_EQ(e.dialog->selectedRow(), 0);
            EXPECT_EQ(e.dialog->edit(ctl::kBeaconId).text(), std::to_string(c.ids[0]));
        }
    }
}

// Batch beacon i gets source id i and LED ids 3i+1 to 3i+3; for example, i = 2 gives 7, 8 and 9.
TEST_F(EmulatorTest, BatchCreateNumbersBeaconsAndTheirLeds) {
    start();
    batchCreate(3);
    auto& list = dialog->listView(ctl::kBeaconList);
    for (int i = 0; i < 3; ++i) {
        const auto& beacon = *dialog->beacons()[i];
        EXPECT_EQ(beacon.sourceId, i);
        for (int k = 0; k < 3; ++k) {
            const unsigned led = 3 * i + k + 1;
            EXPECT_EQ(beacon.ledIds[k], led);
            const auto info = dialog->ledPatterns().findById(static_cast<int>(led));
            ASSERT_TRUE(info);
            char text[32];
            // Expected cell text: the LED id padded to three characters, then its pattern code in
            // brackets. LED 7 with code c gives "  7[c]".
            std::snprintf(text, sizeof text, "%3u[%d]", led, info->code);
            EXPECT_EQ(list.itemText(i, 1 + k), text);
        }
    }
}

TEST_F(EmulatorTest, UpdateRewritesTheBeaconInPlaceAndKeepsItsRunTimeState) {
    start();
    // Beacon 5 takes the draws 17 and 3. The first sets its report phase and the second its
    // battery start, which gives 222 here. Beacon 6 finds the queue empty and gets 0s.
    services.draws = {17, 3};
    create(5, 1, 2, 3);
    create(6, 4, 5, 6);
    auto beacon = dialog->beacons()[0];
    EXPECT_EQ(beacon->reportPhase, 17);
    setText(ctl::kBeaconId, "5");
    setText(ctl::kLed0, "10");
    dialog->comboBox(ctl::kPathType).setCurSel(1);
    dialog->onUpdateBeacon();
    EXPECT_EQ(beaconIds(*dialog), (std::vector<std::uint16_t>{5, 6}));
    // The same shared pointer is still in the table, so the update happened in place and the
    // run-time fields from creation survive.
    EXPECT_EQ(dialog->beacons()[0], beacon);
    EXPECT_EQ(beacon->ledIds[0], 10u);
    EXPECT_EQ(beacon->pathType, 1);
    EXPECT_EQ(beacon->reportPhase, 17);
    EXPECT_EQ(beacon->batteryStart, 222);
}

TEST_F(EmulatorTest, SeveralSelectedRowsLeaveTheFormAndApplyGoesToTheLastOffsetRow) {
    start();
    batchCreate(4);
    selectRows({1});
    EXPECT_EQ(dialog->selectedRow(), 1);
    EXPECT_EQ(dialog->edit(ctl::kBeaconId).text(), "1");
    selectRows({1, 3});
    // With two rows selected, selectedRow() reports -1 and the form keeps the values of the last
    // single selection, row 1.
    EXPECT_EQ(dialog->selectedRow(), -1);
    EXPECT_EQ(dialog->edit(ctl::kBeaconId).text(), "1");

    setText(ctl::kOffsetEdits[0], "0.5");
    dialog->onApplyOffsets();
    // Apply goes to row 1, whose values the form still shows, not to row 3.
    EXPECT_EQ(dialog->ledOffsets().currentIndex(), 1);
    EXPECT_EQ(dialog->ledOffsets().entry(1).offsets[0], 0.5);
    EXPECT_EQ(dialog->ledOffsets().entry(3).offsets[0], 0.0);

    // Offsets stay with the row; the algorithm state moves with the beacon.
    selectRows({2});
    dialog->comboBox(ctl::kPathType).setCurSel(1);
    dialog->onPathTypeChanged();
    // Deleting row 0 moves beacon 2 up to index 1. Its Circle template goes with it, while the 0.5
    // offset stays at index 1, the row it was applied to.
    selectRows({0});
    dialog->onDeleteBeacon();
    EXPECT_EQ(beaconIds(*dialog), (std::vector<std::uint16_t>{1, 2, 3}));
    EXPECT_EQ(dialog->algorithms().beaconTemplates().at(1), sorvint::kCircleTemplate);
    EXPECT_EQ(dialog->ledOffsets().entry(1).offsets[0], 0.5);
}

TEST_F(EmulatorTest, SwitchingTheLedWidthRelabelsTheLedColumns) {
    start();
    // LED ids 1, 100 and 0. Id 0 is shown as "---", with no pattern code.
    create(5, 1, 100, 0);
    auto& list = dialog->listView(ctl::kBeaconList);
    const int code12 = dialog->ledPatterns().findById(100)->code;
    EXPECT_EQ(list.itemText(0, 2), "100[" + std::to_string(code12) + "]");
    EXPECT_EQ(list.itemText(0, 3), "  0[---]");

    dialog->comboBox(ctl::kLedBits).setCurSel(0);
    // After the switch to the 8-bit set, id 100 has no code and shows "---", while id 1 gets its
    // 8-bit code.
    dialog->onLedBitsChanged();
    EXPECT_EQ(lastLogLine(), "Loaded 8 bit LED pattern set");
    EXPECT_EQ(list.itemText(0, 2), "100[---]");
    const int code8 = dialog->ledPatterns().findById(1)->code;
    EXPECT_EQ(list.itemText(0, 1), "  1[" + std::to_string(code8) + "]");
}

TEST_F(EmulatorTest, RouterTypeChoosesTableRepliesOrBeaconReports) {
    start();
    // Stateful: every change sends one table reply.
    create(5);
    // In the stateful router type, create, update, delete and batch create each send exactly one
    // record of type 0x06.
    EXPECT_EQ(recordTypes(takeSent()), (std::vector<int>{0x06}));
    setText(ctl::kBeaconId, "5");
    dialog->onUpdateBeacon();
    EXPECT_EQ(recordTypes(takeSent()), (std::vector<int>{0x06}));
    selectRows({0});
    dialog->onDeleteBeacon();
    EXPECT_EQ(recordTypes(takeSent()), (std::vector<int>{0x06}));
    setText(ctl::kBatchCount, "2");
    dialog->onBatchCreate();
    EXPECT_EQ(recordTypes(takeSent()), (std::vector<int>{0x06}));

    // Stateless: beacon reports instead, for the beacons whose phase comes.
    dialog->comboBox(ctl::kRouterType).setCurSel(1);
    // updateData(true) takes the combo's new choice into the dialog before the next create.
    dialog->updateData(true);
    // The draws give beacon 8 the phase right after the counter, so its report goes out at once.
    // Beacon 9 draws 0 from the empty queue, and nothing is sent for it. For example, with counter
    // c, beacon 8 gets (c + 1) % kReportCycle.
    const int next = (dialog->traffic().reportPhaseCounter() + 1) % sorvint::kReportCycle;
    services.draws = {next, 0};
    create(8);
    const auto sent = takeSent();
    EXPECT_EQ(recordTypes(sent), (std::vector<int>{0x35}));
    create(9);
    EXPECT_TRUE(takeSent().empty());
}

// ---- Algorithm results and ticks ----

TEST_F(EmulatorTest, FrameTickSendsThePreviousTicksPosesThenTheOrientations) {
    start();
    create(5);
    selectRows({0});
    // Choosing Circle shows its dialog and starts it; the button reads "Stop" without a click.
    dialog->comboBox(ctl::kPathType).setCurSel(1);
    dialog->onPathTypeChanged();
    EXPECT_TRUE(dialog->circleDialog().widget()->isVisibleTo(dialog->widget()));
    EXPECT_EQ(dialog->circleDialog().button(sorvint::circle::kStartStop).text(), "Stop");
    takeSent();

    // Camera marker records start at byte 28, and x is the 4-byte field after the record's leading
    // 4 bytes.
    auto markerX = [](const std::vector<unsigned char>& frame) { return readFloat(frame, 28 + 4); };
    const double kDeg = 3.14159265358979323846 / 180.0;
    for (std::uint32_t frame = 1; frame <= 3; ++frame) {
        dialog->fireTimer(sorvint::kFrameTimer);
        const auto sent = takeSent();
        ASSERT_EQ(recordTypes(sent), (std::vector<int>{107, 0xFE}));
        // The frame number at byte 4 counts the ticks: 1, 2, 3.
        EXPECT_EQ(readU32(sent[0], 4), frame);
        EXPECT_EQ(readU32(sent[0], 24), 3u);  // three LEDs
        // Activation placed the circle at 2 degrees; each tick moves it 2 more.
        EXPECT_NEAR(markerX(sent[0]), std::cos(2.0 * frame * kDeg), 1e-5);
    }
    EXPECT_NE(dialog->listView(ctl::kBeaconList).itemText(0, 4), "");
}

TEST_F(EmulatorTest, ManualPoseBecomesMarkersInCameraAxesAndAnOrientationLine) {
    start();
    // The third LED has id 0, so only two markers are expected on the wire.
    create(5, 1, 2, 0);
    dialog->checkBox(ctl::kDisplayLogData).setChecked(true);
    dialog->updateData(true);
    auto& fix = dialog->fixDialog();
    fix.edit(sorvint::fix::kValues[0]).setText("1");
    fix.edit(sorvint::fix::kValues[1]).setText("2");
    fix.edit(sorvint::fix::kValues[2]).setText("3");
    fix.edit(sorvint::fix::kValues[3]).setText("90");
    static_cast<QPushButton*>(fix.button(sorvint::fix::kUpdateValues).widget())->click();
    EXPECT_EQ(lastLogLine(), "Beacon: 5 Orientation:  RX: 90 RY: 0 RZ: 0");
    EXPECT_EQ(dialog->listView(ctl::kBeaconList).itemText(0, 4), "  1.00,   2.00,   3.00");

    takeSent();
    dialog->fireTimer(sorvint::kFrameTimer);
    auto sent = takeSent();
    ASSERT_EQ(recordTypes(sent), (std::vector<int>{107, 0xFE}));
    ASSERT_EQ(readU32(sent[0], 24), 2u);  // LED 2 has id 0
    // The pose X 1, Y 2, Z 3 with RX 90 arrives as the floats 1, 3 and -2.
    EXPECT_EQ(readFloat(sent[0], 32), 1.0f);
    EXPECT_EQ(readFloat(sent[0], 36), 3.0f);
    EXPECT_EQ(readFloat(sent[0], 40), -2.0f);
    // Manual never runs: nothing until the next change.
    dialog->fireTimer(sorvint::kFrameTimer);
    EXPECT_TRUE(takeSent().empty());
}

TEST_F(EmulatorTest, PosesOfRowsOutsideTheTableAreIgnored) {
    start();
    create(5);
    dialog->fireTimer(sorvint::kFrameTimer);  // sends and forgets the activation's pose
    // The first tick sent the pose and cleared markers, so any markers seen later could only come
    // from the poseChanged calls below.
    ASSERT_TRUE(dialog->beacons()[0]->markers.empty());
    // With one row, only row 0 is valid; rows 1 and -1 must change neither the markers, the
    // pending orientation nor the table.
    dialog->poseChanged(1, {1, 2, 3}, {0, 0, 0});
    dialog->poseChanged(-1, {1, 2, 3}, {0, 0, 0});
    EXPECT_TRUE(dialog->beacons()[0]->markers.empty());
    EXPECT_FALSE(dialog->beacons()[0]->pendingOrientation);
    EXPECT_EQ(dialog->listView(ctl::kBeaconList).rowCount(), 1);
}

TEST_F(EmulatorTest, ClearedLedBoxesAndOffsetsShapeTheNextMarkers) {
    start();
    create(5);
    dialog->checkBox(ctl::kLedEnable2).setChecked(false);
    dialog->onLedEnableClicked();
    setText(ctl::kOffsetEdits[0], "0.5");    // LED 1 x
    setText(ctl::kOffsetEdits[2], "-0.25");  // LED 1 z
    dialog->onApplyOffsets();
    // With no rotation and LED 1's offset (0.5, 0, -0.25): x = 1 + 0.5 = 1.5, y = 3 - 0.25 = 2.75,
    // z = 2.
    dialog->poseChanged(0, {1, 2, 3}, {0, 0, 0});
    const auto& markers = dialog->beacons()[0]->markers;
    // Two of the three LEDs keep markers; the entry under key 2 is gone with its box cleared.
    ASSERT_EQ(markers.size(), 2u);
    const auto& led1 = *markers.at(1);
    // A marker carries its LED's pattern code, not the LED id.
    EXPECT_EQ(led1.id, static_cast<std::uint32_t>(dialog->ledPatterns().findById(1)->code));
    EXPECT_EQ(led1.x, 1.5f);
    EXPECT_EQ(led1.y, 2.75f);
    EXPECT_EQ(led1.z, 2.0f);
    EXPECT_EQ(markers.count(2), 0u);
}

// ---- Values that would not stay finite on the wire ----

// The first value on the wire that is not finite: a camera marker's x, y or
// z, or "inf" / "nan" in an orientation text; empty when there is none.
std::string notFiniteOnTheWire(const std::vector<std::vector<unsigned char>>& sent) {
    // A camera frame is scanned as 20-byte records from byte 28, checking fields 1 to 3 (x, y, z).
    // A hub 0xFE record is scanned as text.
    for (const auto& d : sent) {
        if (isCameraFrame(d)) {
            // at + 20 <= size reads only whole records; a shorter tail is not looked at.
            for (std::size_t at = 28; at + 20 <= d.size(); at += 20)
                for (std::size_t field = 1; field <= 3; ++field)
                    if (!std::isfinite(readFloat(d, at + 4 * field)))
                        return "marker value " + std::to_string(readFloat(d, at + 4 * field));
        } else if (hubRecordType(d) == 0xFE) {
            // The orientation text runs from byte 29 to the end of the datagram.
            const std::string text(d.begin() + 29, d.end());
            if (text.find("inf") != std::string::npos || text.find("nan") != std::string::npos)
                return "orientation text " + text;
        }
    }
    return {};
}

// Clicking the Qt button runs the same path a user's click would, including the number check and
// its prompt.
void click(platform::Dialog& dialog, int id) { static_cast<QPushButton*>(dialog.button(id).widget())->click(); }

void chooseCircle(Emulator& e) {
    // The path-type combo alone does nothing until onPathTypeChanged runs.
    e.dialog->comboBox(ctl::kPathType).setCurSel(1);
    e.dialog->onPathTypeChanged();
}

// A position or offset that would be infinite as a float, or an angle that
// would be once multiplied by pi, gets the prompt for a bad number with the
// focus on its box; nothing of it is applied and nothing infinite is sent.
TEST(NotFinite, ValuesThatWouldOverflowAreRefusedAsBadNumbers) {
    namespace fix = sorvint::fix;
    // onFix picks the "Manual" dialog as the form, otherwise the main dialog with its offset
    // boxes. box is the id of the edit to fill.
    struct Case {
        const char* what;
        bool circle;
        bool onFix;  // the box is on the "Manual" dialog, else the LED offsets
        int box;
        const char* text;
    };
    // FLT_MAX written with 15 digits rounds above FLT_MAX and so overflows as a float.
    // -5.72223497151406e307 times pi lies beyond DBL_MAX.
    const Case cases[] = {
        {"Manual X = 1e300, Update", false, true, fix::kValues[0], "1e300"},
        {"Manual Y = -1e39, Update", false, true, fix::kValues[1], "-1e39"},
        {"Manual Z = FLT_MAX as its box shows it", false, true, fix::kValues[2], "3.40282346638529e38"},
        {"Manual RX = 1e308, Update", false, true, fix::kValues[3], "1e308"},
        {"Manual RZ just beyond DBL_MAX / pi", false, true, fix::kValues[5], "-5.72223497151406e307"},
        {"Circle, LED 1 x offset 1e39, Apply", true, false, ctl::kOffsetEdits[0], "1e39"},
        {"Circle, LED 3 z offset -3.5e38, Apply", true, false, ctl::kOffsetEdits[8], "-3.5e38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Emulator e;
        e.start();
        e.create(5, 1, 2, 3);
        // With Circle the algorithm keeps running, so ticks still send poses after the refusal.
        if (c.circle)
            chooseCircle(e);
        e.dialog->restore();
        // The window must be active for QApplication::focusWidget() to report the box that got the
        // focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(e.dialog->widget()));
        // This tick sends the pose from activation, and takeSent drops it, so only traffic after
        // the refusal is checked.
        e.dialog->fireTimer(sorvint::kFrameTimer);
        e.takeSent();

        platform::Dialog& form = c.onFix ? static_cast<platform::Dialog&>(e.dialog->fixDialog()) : *e.dialog;
        form.edit(c.box).setText(c.text);
        click(form, c.onFix ? fix::kUpdateValues : ctl::kApply);
        EXPECT_EQ(e.boxes.asked.size(), 1u);
        if (!e.boxes.asked.empty()) {
            EXPECT_EQ(e.boxes.asked[0].text, "Please enter a number.");
            EXPECT_EQ(e.boxes.asked[0].buttons, platform::MbButtons::Ok);
            EXPECT_EQ(QApplication::focusWidget(), form.edit(c.box).widget());
        }

        // Nothing of the refused value may reach the "Manual" parameters or row 0's offsets; both
        // must be as they started.
        const auto& fixed = e.dialog->algorithms().stateFor(0, sorvint::kFixTemplate).parameters;
        EXPECT_EQ(fixed, sorvint::initialPoseParameters());
        EXPECT_EQ(e.dialog->ledOffsets().entry(0).offsets, (std::array<double, 9>{}));
        for (int tick = 0; tick < 3; ++tick)
            e.dialog->fireTimer(sorvint::kFrameTimer);
        const auto sent = e.takeSent();
        EXPECT_EQ(notFiniteOnTheWire(sent), "");
        // A refused "Manual" value runs nothing, so the three ticks send nothing, while Circle
        // keeps sending.
        EXPECT_EQ(sent.empty(), !c.circle);  // a refused "Manual" value reports no pose
    }
}

// The largest values that stay finite are taken, read back from their own
// boxes when the beacon is selected again, and go out finite; a sum of two of
// them that leaves the float range leaves that LED's marker out.
TEST(NotFinite, TheLargestValuesThatStayFiniteAreTakenAndReadBack) {
    namespace fix = sorvint::fix;
    Emulator e;
    e.start();
    e.create(5, 1, 2, 3);
    e.create(6, 4, 5, 6);
    e.selectRows({0});
    e.dialog->checkBox(ctl::kDisplayLogData).setChecked(true);
    e.dialog->updateData(true);
    // x sits just inside the float range, the offset likewise, and rx just below DBL_MAX / pi.
    const std::string x = "-3.40282346638528e+38";
    const std::string offset = "3.40282346638528e+38";
    const std::string rx = "5.72223497151405e+307";
    // Row 0's LED 2 y offset of +3.4e38 added to a y of -3.4e38 sums to about zero, so this marker
    // still stays in range.
    e.setText(ctl::kOffsetEdits[4], offset);  // LED 2 y
    click(*e.dialog, ctl::kApply);
    auto& dlg = e.dialog->fixDialog();
    for (int i = 0; i < 3; ++i)
        dlg.edit(fix::kValues[i]).setText(x);
    dlg.edit(fix::kValues[3]).setText(rx);
    click(dlg, fix::kUpdateValues);
    EXPECT_TRUE(e.boxes.asked.empty());

    // Every coordinate of the position column in full.
    const std::string column = e.dialog->listView(ctl::kBeaconList).itemText(0, 4);
    std::vector<double> shown;
    // The column "a, b, c" is split at ", " and each part is parsed in full, so rounding in the
    // display would show as a mismatch.
    for (std::size_t from = 0; from <= column.size();) {
        const std::size_t comma = std::min(column.find(", ", from), column.size());
        shown.push_back(std::stod(column.substr(from, comma - from)));
        from = comma + 2;
    }
    EXPECT_EQ(shown, std::vector<double>(3, std::stod(x)));

    e.takeSent();
    e.dialog->fireTimer(sorvint::kFrameTimer);
    auto sent = e.takeSent();
    ASSERT_EQ(recordTypes(sent), (std::vector<int>{107, 0xFE}));
    EXPECT_EQ(notFiniteOnTheWire(sent), "");
    EXPECT_EQ(readU32(sent[0], 24), 3u);

    // LED 2's y offset cancels Y; an x offset of X's sign takes its x sum
    // out of the float range.
    e.setText(ctl::kOffsetEdits[3], "-3.4e38");
    click(*e.dialog, ctl::kApply);
    click(dlg, fix::kUpdateValues);
    const auto lines = e.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Beacon: 5 LED: 2 Marker beyond float range, not sent"),
              lines.end());
    e.takeSent();
    e.dialog->fireTimer(sorvint::kFrameTimer);
    sent = e.takeSent();
    ASSERT_EQ(recordTypes(sent), (std::vector<int>{107, 0xFE}));
    EXPECT_EQ(notFiniteOnTheWire(sent), "");
    EXPECT_EQ(readU32(sent[0], 24), 2u);

    // Away and back: each box shows what it took and takes it again.
    e.selectRows({1});
    e.selectRows({0});
    EXPECT_EQ(dlg.edit(fix::kValues[0]).text(), x);
    EXPECT_EQ(dlg.edit(fix::kValues[3]).text(), rx);
    EXPECT_EQ(e.dialog->edit(ctl::kOffsetEdits[4]).text(), offset);
    // Clicking again with the texts read back must raise no prompt, so each shown value takes
    // again as it is.
    click(dlg, fix::kUpdateValues);
    click(*e.dialog, ctl::kApply);
    EXPECT_TRUE(e.boxes.asked.empty());
}

TEST_F(EmulatorTest, ReportTickSendsABeaconReportWhenItsPhaseComes) {
    start();
    // The draws are applied as in the update test: 2 is the report phase and 5 gives a battery of
    // 220.
    services.draws = {2, 5};  // report phase 2, battery 220
    create(5);
    // Drops the table reply that create sends in the default stateful mode.
    takeSent();
    // The first report tick does not reach phase 2; the second one does.
    dialog->fireTimer(sorvint::kReportTimer);
    EXPECT_TRUE(takeSent().empty());
    dialog->fireTimer(sorvint::kReportTimer);
    const auto sent = takeSent();
    ASSERT_EQ(recordTypes(sent), (std::vector<int>{0x35}));
    EXPECT_EQ(sent[0].size(), sorvint::kBeaconReportPacketBytes);
    // Byte 23 of the report after its 22-byte header holds the battery value from the draw.
    EXPECT_EQ(sent[0][22 + 23], 220);
}

}  // namespace
