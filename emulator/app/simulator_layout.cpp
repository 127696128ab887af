/*
 * Builds the emulator's windows in code: the main dialog's four groups and the controls of the two
 * algorithm dialogs, each made at a fixed rectangle in dialog units with its id from
 * simulator_layout.h. Resizing is set by anchors. A group gets its own with setAnchors, while
 * anchorNewControls sets the anchors of every control added after it until it is reset with an
 * empty set. Each group builder therefore resets them at its end, so the next starts unanchored.
 * Labels are placed by labelBefore relative to the control they name, so moving a control means
 * moving the right edge its label is given.
 */
#include "emulator/app/simulator_layout.h"

#include "platform/dialog.h"

namespace sorvint {

namespace {

using platform::Anchors;
using platform::kAlignRight;
using platform::kHidden;
using platform::kReadOnly;

// The window's extra room is shared half and half: the left column of groups
// and the beacon table take half the width, the top row and the beacon table
// half the height; the message log takes the other halves.
constexpr Anchors kTopLeftGroup{0, 0, 0.5, 0.5};
// Each value is the share of the extra width or height that one edge follows, in the order left,
// top, right, bottom. Here the left edge moves by half of the extra width and the right edge by
// all of it, so the group grows by half.
constexpr Anchors kTopRightGroup{0.5, 0, 1, 0.5};
constexpr Anchors kBottomLeftGroup{0, 0.5, 0.5, 1};
constexpr Anchors kBottomRightGroup{0.5, 0.5, 1, 1};
// These move without growing, for controls beside or below a part that grows: kRight for those
// right of it, kDown for those below, kRightDown for both.
constexpr Anchors kRight{0.5, 0, 0.5, 0};
constexpr Anchors kDown{0, 0.5, 0, 0.5};
constexpr Anchors kRightDown{0.5, 0.5, 0.5, 0.5};

// A right-aligned label ending just before the control that it names.
void labelBefore(platform::Dialog& dialog, const char* text, int rightX, int y, int width, unsigned style = 0) {
    // Example: "Path Type" with rightX 427 and width 40 spans 384 to 424, ending 3 units before
    // its combo box. It sits 3 units lower and is 8 high so it lines up with a 14-high edit. The
    // style lets a label be hidden together with its control.
    dialog.addStatic(0, text, {rightX - width - 3, y + 3, width, 8}, kAlignRight | style);
}

void addBeaconConfiguration(platform::Dialog& dialog) {
    dialog.setAnchors(dialog.addGroupBox(0, "Beacon Configuration", {6, 5, 347, 186}), kTopLeftGroup);
    dialog.addButton(ctl::kCreate, "Create", {13, 20, 45, 14});
    dialog.addComboBox(ctl::kLedBits, {78, 20, 48, 30}, {"8", "12", "14", "16"});
    dialog.addButton(ctl::kDelete, "Delete", {133, 20, 45, 14});
    // The table grows with its group, so every control after it in the group has to move away from
    // it, which the anchors below do.
    dialog.setAnchors(dialog.addListView(ctl::kBeaconList, {13, 38, 238, 95}, platform::kMultiSelect), kTopLeftGroup);

    // Below the table.
    dialog.anchorNewControls(kDown);
    const char* ledNames[3] = {"LED 1", "LED 2", "LED 3"};
    for (int led = 0; led < 3; ++led) {
        // Rows 17 units apart at 138, 155 and 172. The edits of each row start at 55, 103 and 151,
        // with ids taken in x, y, z order from kOffsetEdits.
        const int y = 138 + 17 * led;
        dialog.addCheckBox(ctl::kLedEnables[led], ledNames[led], {13, y + 2, 38, 10});
        for (int axis = 0; axis < 3; ++axis)
            dialog.addEdit(ctl::kOffsetEdits[3 * led + axis], {55 + 48 * axis, y, 40, 14});
    }
    dialog.addButton(ctl::kApply, "Apply", {206, 171, 45, 14});

    // Right of the table.
    dialog.anchorNewControls(kRight);
    const int formIds[5] = {ctl::kBeaconId, ctl::kSourceId, ctl::kLed0, ctl::kLed1, ctl::kLed2};
    const char* formNames[5] = {"Beacon", "Source", "LED 0", "LED 1", "LED 2"};
    for (int i = 0; i < 5; ++i) {
        // Rows at 19, 37, 55, 73 and 91, leaving room for Update at 111 below the last.
        const int y = 19 + 18 * i;
        // The source is always the beacon id: kept for the form, never shown.
        const unsigned style = formIds[i] == ctl::kSourceId ? unsigned(kHidden) : 0u;
        labelBefore(dialog, formNames[i], 303, y, 36, style);
        dialog.addEdit(formIds[i], {303, y, 40, 14}, style);
    }
    dialog.addButton(ctl::kUpdate, "Update", {301, 111, 45, 14});

    // The batch group is both below and right of the table, so it moves both ways.
    dialog.anchorNewControls(kRightDown);
    dialog.addGroupBox(0, "Batch Beacon Creation", {258, 135, 89, 53});
    labelBefore(dialog, "Count:", 294, 152, 28);
    dialog.addEdit(ctl::kBatchCount, {294, 152, 46, 14});
    dialog.addButton(ctl::kBatchCreate, "Create", {273, 169, 56, 14});
    // Reset so that the next builder starts with no anchors.
    dialog.anchorNewControls({});
}

void addBeaconPosition(platform::Dialog& dialog) {
    dialog.setAnchors(dialog.addGroupBox(0, "Beacon Position", {364, 5, 347, 186}), kTopRightGroup);
    // The algorithm dialogs over the placeholder move with it (the main dialog anchors them).
    dialog.anchorNewControls(kRight);
    labelBefore(dialog, "Path Type", 427, 19, 40);
    dialog.addComboBox(ctl::kPathType, {427, 19, 52, 30}, {"Manual", "Circle"});
    // Hidden, it only marks the rectangle inside the group where the algorithm dialogs are shown,
    // 347 wide like kAlgoWidth. Being added under kRight, it moves right with the other controls.
    dialog.addStatic(ctl::kPlaceholder, "Algorithm placeholder", {364, 21, 347, 169}, kHidden);
    dialog.anchorNewControls({});
}

// One endpoint: its switch, port and host edits with their labels, and its counter.
struct EndpointRows {
    int switchId;
    const char* switchText;
    int switchY, switchWidth;
    int ids[3];
    const char* labels[3];
    int firstY;
    int counterId;
    const char* counterText;
    int counterRow;  // 0..2
    // Hides the third label and edit; the listener uses this for its multicast row.
    bool lastRowHidden;
};

void addEndpoint(platform::Dialog& dialog, const EndpointRows& e) {
    dialog.addCheckBox(e.switchId, e.switchText, {15, e.switchY, e.switchWidth, 10});
    for (int row = 0; row < 3; ++row) {
        // Rows 16 units apart from firstY. The port edit in row 0 is 40 wide, the two address
        // edits 64.
        const int y = e.firstY + 16 * row;
        const unsigned style = row == 2 && e.lastRowHidden ? unsigned(kHidden) : 0u;
        labelBefore(dialog, e.labels[row], 173, y, 86, style);
        dialog.addEdit(e.ids[row], {173, y, row == 0 ? 40 : 64, 14}, style);
    }
    // The read-only counter sits at the right, on the row counterRow picks. For Natural Point,
    // firstY 211 gives rows 211, 227 and 243, and the counter goes on 243.
    const int y = e.firstY + 16 * e.counterRow;
    labelBefore(dialog, e.counterText, 276, y, 32);
    dialog.addEdit(e.counterId, {276, y, 50, 14}, kReadOnly);
}

void addNetworkConfiguration(platform::Dialog& dialog) {
    dialog.setAnchors(dialog.addGroupBox(0, "Network Configuration", {6, 195, 347, 186}), kBottomLeftGroup);
    dialog.anchorNewControls(kDown);
    addEndpoint(dialog, {ctl::kNaturalPoint,
                         "Natural Point",
                         216,
                         57,
                         {ctl::kCameraPort, ctl::kCameraInterface, ctl::kCameraHost},
                         {"Send Port:", "Send Interface Address:", "Send Multicast Address:"},
                         211,
                         ctl::kCameraSent,
                         "Sent",
                         2,
                         false});
    addEndpoint(dialog, {ctl::kHubListener,
                         "CN Listener",
                         274,
                         51,
                         {ctl::kListenPort, ctl::kListenInterface, ctl::kListenGroup},
                         {"Listen Port:", "Listen Interface Address:", "Listen Multicast Address:"},
                         272,
                         ctl::kReceived,
                         "Received",
                         1,
                         true});
    // The router type takes the line at 309, where the listener's hidden third row at 304 would
    // show.
    labelBefore(dialog, "Router Type:", 78, 309, 50);
    dialog.addComboBox(ctl::kRouterType, {78, 309, 84, 30}, {"Stateful (Old)", "Stateless (New)"});
    addEndpoint(dialog, {ctl::kHubSender,
                         "CN Sender",
                         331,
                         49,
                         {ctl::kHubPort, ctl::kHubInterface, ctl::kHubHost},
                         {"Send Port:", "Send Interface Address:", "Send Multicast Address:"},
                         326,
                         ctl::kHubSent,
                         "Sent",
                         2,
                         false});
    dialog.anchorNewControls({});
}

void addMessageLog(platform::Dialog& dialog) {
    dialog.setAnchors(dialog.addGroupBox(0, "Message Log", {364, 195, 347, 186}), kBottomRightGroup);
    dialog.setAnchors(dialog.addCheckBox(ctl::kDisplayLogData, "Display Log Data", {457, 206, 82, 10}), kRightDown);
    dialog.setAnchors(dialog.addCheckBox(ctl::kWriteToFile, "Write to File", {541, 206, 55, 10}), kRightDown);
    // Its right edge follows the whole extra width, as the log group's right edge does, so the
    // button stays at the group's right corner.
    dialog.setAnchors(dialog.addButton(ctl::kClearLog, "Clear Log", {660, 204, 45, 14}), {1, 0.5, 1, 0.5});
    // The list box grows with its group, both ways.
    dialog.setAnchors(dialog.addListBox(ctl::kLogList, {369, 221, 336, 154}), kBottomRightGroup);
}

}  // namespace

void addSimulatorControls(platform::Dialog& dialog) {
    // Top left, top right, bottom left, bottom right, matching each group's anchors.
    addBeaconConfiguration(dialog);
    addBeaconPosition(dialog);
    addNetworkConfiguration(dialog);
    addMessageLog(dialog);
}

// Controls are made in tab order: the groups from top left to bottom right.
void addCircleControls(platform::Dialog& dialog) {
    dialog.addGroupBox(0, "Position", {104, 15, 72, 100});
    const int ids[4] = {circle::kX, circle::kY, circle::kZ, circle::kR};
    const char* names[4] = {"X=", "Y=", "Z=", "R="};
    for (int i = 0; i < 4; ++i) {
        const int y = 28 + 16 * i;
        labelBefore(dialog, names[i], 127, y, 12);
        // Only the radius edit is limited to digits; X, Y and Z have no such style.
        dialog.addEdit(ids[i], {127, y, 40, 14}, ids[i] == circle::kR ? unsigned(platform::kDigitsOnly) : 0u);
    }
    dialog.addButton(circle::kUpdatePosition, "Update", {117, 94, 45, 14});
    dialog.addGroupBox(0, "Rotation", {177, 15, 72, 100});
    labelBefore(dialog, "A=", 199, 28, 12);
    dialog.addEdit(circle::kA, {199, 28, 40, 14});
    dialog.addButton(circle::kUpdateRotation, "Update", {189, 94, 45, 14});
    // Start/Stop and Pulse sit under the Position and Rotation groups in that order.
    dialog.addButton(circle::kStartStop, "Start", {103, 119, 73, 17});
    dialog.addButton(circle::kPulse, "Pulse", {177, 119, 73, 17});
}

void addFixControls(platform::Dialog& dialog) {
    const char* names[6] = {"X", "Y", "Z", "RX", "RY", "RZ"};
    for (int i = 0; i < 6; ++i) {
        // Six rows 17 units apart, from 25 to 110. Each row has its name left of the slider and
        // again left of the value edit.
        const int y = 25 + 17 * i;
        dialog.addStatic(0, names[i], {2, y + 3, 11, 8});
        dialog.addSlider(fix::kSliders[i], {14, y, 136, 15});
        labelBefore(dialog, names[i], 166, y, 11);
        dialog.addEdit(fix::kValues[i], {166, y, 40, 14});
    }
    dialog.addButton(fix::kUpdateValues, "Update", {164, 129, 45, 14});
    dialog.addGroupBox(0, "Range", {217, 0, 117, 148});
    dialog.addStatic(0, "Min", {238, 12, 40, 8});
    dialog.addStatic(0, "Max", {289, 12, 40, 8});
    // The Range group repeats the same rows, with min and max edits under the Min and Max
    // headings.
    for (int i = 0; i < 6; ++i) {
        const int y = 25 + 17 * i;
        labelBefore(dialog, names[i], 238, y, 11);
        dialog.addEdit(fix::kMins[i], {238, y, 40, 14});
        labelBefore(dialog, names[i], 289, y, 9);
        dialog.addEdit(fix::kMaxs[i], {289, y, 40, 14});
    }
    dialog.addButton(fix::kUpdateRange, "Update", {282, 129, 45, 14});
}

}  // namespace sorvint
