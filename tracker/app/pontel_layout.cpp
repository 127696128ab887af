/*
 * Builds the tracker's main dialog by adding controls to a platform::Dialog in three columns:
 * connection, network endpoints and output methods on the left, the beacon list and outlier filter
 * in the middle, and the message log on the right. addPontelControls calls the group builders in a
 * fixed order, and that order is the order in which controls are created. The endpoint groups
 * share addEndpointBlock, which stacks a switch, three labelled edits and a read-only counter from
 * a given corner. Resizing is set in two ways: the beacon-list builder changes the anchors given
 * to newly added controls and clears them at its end, while the message log calls setAnchors on
 * single controls after adding them.
 */
#include "tracker/app/pontel_layout.h"

#include "platform/dialog.h"

#include <utility>

namespace pontel {

namespace {

using platform::Rect;

// The endpoint blocks are as wide as their longest label; the room saved
// goes to the message log.
constexpr int kBlockWidth = 104;
// Horizontal step between endpoint blocks: the block width plus a 4-unit gap. The third block
// starts at 14 + 2 * 108 = 230 and ends at 334, inside kLeftColumnRight.
constexpr int kBlockPitch = 108;
// Edits are narrower than their block, so a long label above an edit may extend past it.
constexpr int kEditWidth = 96;
// Right edge of the left column. Groups that start at x = 7 use width kLeftColumnRight - 7 so that
// they end here, and the beacon column starts 7 units further right, at 348.
constexpr int kLeftColumnRight = 341;
// Grows with the window's height; moves down with it.
constexpr platform::Anchors kGrowDown{0, 0, 0, 1};
// Used for controls below the growing beacon list, so that they follow the bottom edge instead of
// overlapping the stretched list.
constexpr platform::Anchors kMoveDown{0, 1, 0, 1};

// A control id and the caption of the id-less label placed above it.
struct Field {
    int id;
    const char* label;
};

// One endpoint: its switch, three labelled edits and its counter, stacked.
void addEndpointBlock(platform::Dialog& d, int x, int y, int checkId, const char* checkText, const Field (&fields)[3],
                      Field counter) {
    // The switch is 10 units tall and starts ticked; the first label goes 13 units below its top.
    d.addCheckBox(checkId, checkText, Rect{x, y, kBlockWidth, 10}).setChecked(true);
    // Each field takes 23 units: an 8-high label, then a 12-high edit starting 9 below it, then a
    // gap. After three fields, row is y + 82, and the counter's edit ends at y + 103.
    int row = y + 13;
    for (const Field& field : fields) {
        d.addStatic(0, field.label, Rect{x, row, kBlockWidth, 8});
        d.addEdit(field.id, Rect{x, row + 9, kEditWidth, 12});
        row += 23;
    }
    d.addStatic(0, counter.label, Rect{x, row, kBlockWidth, 8});
    // The counter is a read-only, right-aligned edit rather than a label; the control test expects
    // it to be a read-only line edit.
    d.addEdit(counter.id, Rect{x, row + 9, 60, 12}, platform::kReadOnly | platform::kAlignRight);
}

void addConnection(platform::Dialog& d) {
    using namespace ctl;
    // This is the only group box created with an id; the other group boxes are added with id 0.
    d.addGroupBox(kConnectionGroup, "Tracker Connection", Rect{7, 4, 262, 45});
    d.addStatic(0, "Controller Address:", Rect{14, 16, 70, 10});
    d.addEdit(kControllerAddress, Rect{86, 15, 110, 12});
    d.addButton(kConnect, "Connect", Rect{202, 14, 60, 14});
    d.addStatic(0, "Controller link status:", Rect{14, 32, 80, 10});
    d.addStatic(kLinkStatus, "Disconnected", Rect{96, 32, 166, 10});
    // Kept with the settings but not shown.
    d.addStatic(0, "Unique Name:", Rect{14, 32, 50, 10}, platform::kHidden);
    // The hidden edits and the buttons below reuse rectangles in the status row and the Connect
    // column. They overlap visible controls, which is harmless only while they stay hidden.
    d.addEdit(kUniqueName, Rect{66, 30, 60, 12}, platform::kHidden);
    d.addStatic(0, "Controller Port:", Rect{14, 32, 60, 10}, platform::kHidden);
    d.addEdit(kControllerPort, Rect{76, 30, 40, 12}, platform::kHidden);
    d.addButton(kImuToUsb, "IMU To USB ", Rect{202, 30, 60, 14}, platform::kHidden);
    // Both hidden buttons share one rectangle.
    d.addButton(kUsbConnect, "USB Connect", Rect{202, 30, 60, 14}, platform::kHidden);
    // Right-aligned to the left column: x = 341 - 63 = 278, ending at 341, which is outside the
    // 262-wide connection group.
    d.addButton(kResetSettings, "Reset Settings", Rect{kLeftColumnRight - 63, 14, 63, 14});
}

void addNetwork(platform::Dialog& d) {
    using namespace ctl;
    // The group runs from y 52 to 192. The three blocks at y = 64 end at 167, which leaves room
    // for the Dedicated Frame row at 177.
    d.addGroupBox(0, "Network Configuration", Rect{7, 52, kLeftColumnRight - 7, 140});
    constexpr int y = 64;
    addEndpointBlock(d, 14, y, kNaturalPoint, "Natural Point",
                     {{kCameraPort, "Listen Port:"},
                      {kCameraInterface, "Listen Interface Address:"},
                      {kCameraGroup, "Listen Multicast Address:"}},
                     {kCameraReceived, "Received"});
    // Placed under the first block: y + 113 = 177, 10 units below where its counter edit ends.
    d.addCheckBox(kDedicatedFrame, "Dedicated Frame", Rect{14, y + 113, kBlockWidth, 10});
    // Hidden, so its overlap with the check box above (x 14 to 118) is never seen.
    d.addComboBox(kSdk, Rect{80, y + 112, 50, 40}, {"SDK 2.6", "SDK 2.7"}, platform::kHidden);
    addEndpointBlock(d, 14 + kBlockPitch, y, kHubListener, "CN Listener",
                     {{kHubPort, "Listen Port:"},
                      {kHubInterface, "Listen Interface Address:"},
                      {kHubGroup, "Listen Multicast Address:"}},
                     {kHubReceived, "Received"});
    addEndpointBlock(d, 14 + 2 * kBlockPitch, y, kHubSender, "CN Sender",
                     {{kHubCommandPort, "Command Port:"},
                      {kHubCommandInterface, "Command Interface Address:"},
                      {kHubCommandDestination, "Command Multicast Address:"}},
                     {kHubSent, "Sent"});
}

void addOutputs(platform::Dialog& d) {
    using namespace ctl;
    // The group spans y 195 to 319; its two blocks end at 207 + 103 = 310.
    d.addGroupBox(0, "Output Methods", Rect{7, 195, kLeftColumnRight - 7, 124});
    constexpr int y = 207;
    addEndpointBlock(d, 14, y, kInternalOutput, "Internal Output",
                     {{kInternalPort, "Command Port:"},
                      {kInternalInterface, "Command Interface Address:"},
                      {kInternalDestination, "Command Multicast Address:"}},
                     {kInternalSent, "Sent"});
    addEndpointBlock(d, 14 + kBlockPitch, y, kZelpomOutput, "ZelpoM Output",
                     {{kZelpomPort, "Command Port:"},
                      {kZelpomInterface, "Command Interface Address:"},
                      {kZelpomDestination, "Command Multicast Address:"}},
                     {kZelpomSent, "Sent"});
    // The array order sets both the creation order and the top-to-bottom order of the five option
    // boxes in the third column.
    const std::pair<int, const char*> options[] = {{kHeartbeat, "Heartbeat"},
                                                   {kForAdapter, "For Adapter"},
                                                   {kIntegerNetworkOrder, "Integer Network Order"},
                                                   {kFloatNetworkOrder, "Float Network Order"},
                                                   {kScreenPosition, "Screen Position"}};
    int row = y;
    // Boxes at x = 230, 14 units apart: y 207, 221, 235, 249 and 263, with the last ending at 273.
    for (const auto& [id, text] : options) {
        d.addCheckBox(id, text, Rect{14 + 2 * kBlockPitch, row, kBlockWidth, 10});
        row += 14;
    }
}

void addBeaconList(platform::Dialog& d) {
    using namespace ctl;
    // The column is 176 wide: 348 to 524.
    constexpr int x = kLeftColumnRight + 7;
    // The list takes the extra height; what is below it moves down.
    d.anchorNewControls(kGrowDown);
    d.addGroupBox(0, "Beacon List", Rect{x, 4, 176, 166});
    // Multi-select, so several rows can be chosen for the Delete button.
    d.addListView(kBeaconList, Rect{x + 6, 15, 164, 131}, platform::kMultiSelect);
    // Every control added from here on keeps its distance from the bottom edge.
    d.anchorNewControls(kMoveDown);
    d.addStatic(0, "LED Bits:", Rect{x + 6, 152, 36, 10});
    // Item indexes 0 to 3 stand for 8, 12, 14 and 16 bits. The settings store the index; the
    // default is 1, which is 12 bits.
    d.addComboBox(kLedBits, Rect{x + 44, 150, 50, 14}, {"8", "12", "14", "16"});

    d.addGroupBox(0, "Beacon List Management", Rect{x, 173, 176, 48});
    d.addButton(kLoadList, "Load List", Rect{x + 6, 184, 39, 14});
    d.addButton(kSaveList, "Save List", Rect{x + 47, 184, 39, 14});
    d.addButton(kResetBeacons, "Reset", Rect{x + 88, 184, 39, 14});
    d.addButton(kDeleteBeacons, "Delete", Rect{x + 129, 184, 39, 14});
    d.addButton(kLoadVb, "Load VB", Rect{x + 6, 202, 39, 14});
    d.addComboBox(kBeaconListMode, Rect{x + 88, 202, 80, 14}, {"Never Remove", "Auto Update", "Lock"});

    d.addCheckBox(kOutlierFilter, "Enable Outlier Filter", Rect{x, 226, 120, 10});
    // Each row holds the label id, the value-text id, the slider id and the row's top. Tops are 26
    // units apart (240, 266, 292), so the last slider ends at 292 + 9 + 14 = 315.
    const int rows[3][4] = {{kMinCovarianceLabel, kMinCovarianceValue, kMinCovariance, 240},
                            {kMaxZScoreLabel, kMaxZScoreValue, kMaxZScore, 266},
                            {kMaxIterationsLabel, kMaxIterationsValue, kMaxIterations, 292}};
    const char* labels[3] = {"Min Covariance:", "Max Z-Sqr Score:", "Max Iterations:"};
    for (int i = 0; i < 3; ++i) {
        const int top = rows[i][3];
        d.addStatic(rows[i][0], labels[i], Rect{x, top, 100, 9});
        // The value text starts empty and is right-aligned against the column's edge at x + 176;
        // its number is set outside this layout.
        d.addStatic(rows[i][1], "", Rect{x + 106, top, 70, 9}, platform::kAlignRight);
        d.addSlider(rows[i][2], Rect{x, top + 9, 176, 14});
    }
    // Clears the anchors given to new controls, so the message log's controls do not pick up
    // kMoveDown; each of those sets its own with setAnchors.
    d.anchorNewControls({});
}

void addMessageLog(platform::Dialog& d) {
    using namespace ctl;
    // The rest of the width, and all the room the window gains.
    constexpr int x = kLeftColumnRight + 7 + 176 + 6;
    // With kDialogWidth 720, x = 341 + 7 + 176 + 6 = 530 and width = 720 - 7 - 530 = 183.
    constexpr int width = kDialogWidth - 7 - x;
    // Anchored to all four sides so the group takes the window's extra width and height; its
    // height of 383 ends it at 387, within kDialogHeight 391.
    d.setAnchors(d.addGroupBox(0, "Message Log", Rect{x, 4, width, 383}), {0, 0, 1, 1});
    d.addCheckBox(kRecordTracking, "Record Tracking", Rect{x + 7, 15, 90, 10});
    d.addCheckBox(kDisplayLogData, "Display Log Data", Rect{x + 7, 27, 90, 10});
    d.addCheckBox(kWriteToFile, "Write to File", Rect{x + 7, 39, 90, 10});
    // Placed 7 units inside the group's right edge (654 to 706) and anchored to the right only, so
    // it moves with that edge.
    d.setAnchors(d.addButton(kClearLog, "Clear Log", Rect{x + width - 59, 14, 52, 14}), {1, 0, 1, 0});
    // Fills the group below the three check boxes: x 537 to 706, y 52 to 382, growing with the
    // group.
    d.setAnchors(d.addListBox(kLogList, Rect{x + 7, 52, width - 14, 330}), {0, 0, 1, 1});
}

}  // namespace

// The call order fixes the creation order of all controls, from the connection group down to the
// message log.
void addPontelControls(platform::Dialog& dialog) {
    addConnection(dialog);
    addNetwork(dialog);
    addOutputs(dialog);
    addBeaconList(dialog);
    addMessageLog(dialog);
}

}  // namespace pontel
