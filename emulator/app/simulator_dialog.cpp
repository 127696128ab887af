/*
 * Runs the emulator's main window. It binds form controls to beacon, endpoint, LED-offset and log
 * settings, keeps the table of simulated beacons and its list view, and hosts the two algorithm
 * dialogs. A 20 ms timer sends camera frames and orientation data and then advances the
 * algorithms, and a 100 ms timer sends beacon reports. Algorithm results come back per row through
 * positionChanged, orientationChanged and poseChanged. Most handlers begin with updateData(true)
 * and stop when that call fails. The configuration is loaded in initDialog and saved only when
 * exit is confirmed.
 */
#include "emulator/app/simulator_dialog.h"

#include "core/led/led_mapping_info.h"
#include "core/settings_file/settings_file.h"
#include "emulator/app/simulator_layout.h"
#include "platform/data_exchange.h"
#include "platform/icons/drawn_icons.h"
#include "platform/message_box.h"
#include "platform/number_text.h"

#include <QFontMetrics>
#include <QFrame>
#include <QStyle>
#include <QWidget>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>

namespace sorvint {

namespace {

// Used only to print logged orientations in degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;
// poseChanged writes to this column, which addListColumns creates after "Beacon" and the three LED
// columns.
constexpr int kPositionColumn = 4;

// Also used for the beacon and source ids, which are later cast to 16 bits.
const platform::Range<int> kPortRange{0, 65535};

// Shows the id padded to three places, then in brackets the LED's code from the loaded pattern
// set, or dashes when the set has no entry. For example, id 7 with code 12 reads "  7[12]".
std::string ledColumnText(const LEDMappingInfo& set, std::uint32_t ledId) {
    // The longest text is a 10-digit id, an 11-character int code, two brackets and the
    // terminator: 24 bytes.
    char text[40];
    // Ids beyond int are never in the set.
    auto info = ledId <= INT_MAX ? set.findById(static_cast<int>(ledId)) : nullptr;
    if (info)
        std::snprintf(text, sizeof text, "%3u[%d]", ledId, info->code);
    else
        std::snprintf(text, sizeof text, "%3u[---]", ledId);
    return text;
}

}  // namespace

SimulatorDlg::SimulatorDlg(platform::SystemServices& services, const udp_comm::EngineFactory& engines)
    : services_(services),
      tray_(*this),
      ledOffsets_(&formLedOffsets, &formLedEnabled),
      log_(services_, this),
      endpoints_(log_, this),
      ledPatterns_(std::make_unique<LEDMappingInfo>()),
      traffic_(beacons_, *ledPatterns_, services_, endpoints_, singleShot()),
      algorithms_(this) {
    // New beacons draw their report phase and battery level from this.
    services_.seedRandom(static_cast<unsigned>(std::time(nullptr)));
    setTitle("Motion Sorvint");
    setClientSize(kMainWidth, kMainHeight);
    addSimulatorControls(*this);
    listBox(ctl::kLogList).setMaxLines(kMaxLogLines);
    bindForm();
    connectHandlers();
    // The messenger is given endpoints_ and the dialog's poster, and its dropped-message lines go
    // to the log through log().
    messenger_ = std::make_unique<UDP::WinMessenger<EmulatorEndpoints>>(&endpoints_, poster(), engines);
    messenger_->setDropLog([this](const std::string& line) { log(line); }, singleShot());
    // endpoints_ gets the messenger and traffic_ only after both exist; the endpoints themselves
    // are opened later, by initDialog.
    endpoints_.attach(messenger_.get(), &traffic_);
}

SimulatorDlg::~SimulatorDlg() {
    // messenger_ holds a pointer to endpoints_ and a drop log that writes through log_, so it is
    // destroyed before the log is closed.
    messenger_.reset();
    log_.close();
}

void SimulatorDlg::bindForm() {
    auto& dx = exchange();
    const int switchIds[3] = {ctl::kNaturalPoint, ctl::kHubListener, ctl::kHubSender};
    for (int i = 0; i < 3; ++i)
        dx.check(switchIds[i], endpoints_.switches[i]);
    for (int led = 0; led < 3; ++led)
        dx.check(ctl::kLedEnables[led], formLedEnabled[led]);
    // endpoint settings are indexed by the Endpoint value.
    auto& camera = endpoints_.settings[static_cast<int>(Endpoint::CameraSender)];
    auto& listener = endpoints_.settings[static_cast<int>(Endpoint::HubListener)];
    auto& hub = endpoints_.settings[static_cast<int>(Endpoint::HubSender)];
    dx.number(ctl::kCameraPort, camera.port, kPortRange)
        .number(ctl::kListenPort, listener.port, kPortRange)
        .number(ctl::kHubPort, hub.port, kPortRange)
        .text(ctl::kCameraHost, camera.host)
        .text(ctl::kCameraInterface, camera.interfaceHost)
        .text(ctl::kListenGroup, listener.host)
        .text(ctl::kListenInterface, listener.interfaceHost)
        .text(ctl::kHubHost, hub.host)
        .text(ctl::kHubInterface, hub.interfaceHost)
        .number(ctl::kBeaconId, beaconId, kPortRange)
        .number(ctl::kSourceId, sourceId, kPortRange)
        .number(ctl::kLed0, ledIds[0])
        .number(ctl::kLed1, ledIds[1])
        .number(ctl::kLed2, ledIds[2])
        .comboIndex(ctl::kPathType, pathTypeIndex, platform::Range<int>{0, 10});
    // An offset is added to the position and sent as a float.
    for (int i = 0; i < 9; ++i)
        dx.numberWithin(ctl::kOffsetEdits[i], formLedOffsets[i], platform::kFloatDoubleLimit);
    // The router type may only be 0 or 1; announceChange treats 1 as "send reports" and any other
    // value as "send the table".
    dx.comboIndex(ctl::kLedBits, ledBitsIndex)
        .comboIndex(ctl::kRouterType, endpoints_.routerTypeValue, platform::Range<int>{0, 1})
        .number(ctl::kBatchCount, batchCount, platform::Range<int>{1, 128})
        .check(ctl::kWriteToFile, log_.writeToFile)
        .check(ctl::kDisplayLogData, log_.displayLogData);
}

void SimulatorDlg::connectHandlers() {
    // This only copies the form into members; the log flag and router type are read from those
    // members when they are next used.
    auto formOption = [this] { updateData(true); };
    onClicked(ctl::kDisplayLogData, formOption);
    onSelChange(ctl::kRouterType, formOption);
    onSelChange(ctl::kLedBits, [this] { onLedBitsChanged(); });
    onClicked(ctl::kNaturalPoint, [this] { onSwitchClicked(Endpoint::CameraSender); });
    onClicked(ctl::kHubListener, [this] { onSwitchClicked(Endpoint::HubListener); });
    onClicked(ctl::kHubSender, [this] { onSwitchClicked(Endpoint::HubSender); });
    // The checkbox value must be in writeToFile before log_ acts on it.
    onClicked(ctl::kWriteToFile, [this] {
        updateData(true);
        log_.onWriteToFileClicked();
    });
    onClicked(ctl::kClearLog, [this] { onClearLog(); });
    onClicked(ctl::kCreate, [this] { onCreateBeacon(); });
    onClicked(ctl::kBatchCreate, [this] { onBatchCreate(); });
    onClicked(ctl::kUpdate, [this] { onUpdateBeacon(); });
    onClicked(ctl::kDelete, [this] { onDeleteBeacon(); });
    onItemChanged(ctl::kBeaconList, [this](bool selected) { onBeaconSelectionChanged(selected); });
    onSelChange(ctl::kPathType, [this] { onPathTypeChanged(); });
    // All three LED checkboxes share one handler, which copies all three flags at once.
    for (int id : ctl::kLedEnables)
        onClicked(id, [this] { onLedEnableClicked(); });
    onClicked(ctl::kApply, [this] { onApplyOffsets(); });
    onCommand(kAboutCommand, [this] { showAbout(); });
    onCommand(kTrayMaximize, [this] { restore(); });
    onCommand(kTrayExit, [this] { onCancel(); });
    tray_.setMenuBuilder([](platform::PopupMenu& menu) {
        menu.addItem("Maximize", kTrayMaximize);
        menu.addItem("Exit", kTrayExit);
    });
    tray_.setLog([this](const std::string& line) { log(line); });
}

void SimulatorDlg::initDialog() {
    setAboutEntry("&About sorvint...", kAboutCommand);
    placeAlgorithmDialogs();
    setIcon(platform::iconResources(":/sorvint/sorvint"));
    log("Working folder: " + services_.currentFolder());
    setTitle(std::string("Sorvint ") + kVersion);
    addListColumns();
    // The frame timer fires 50 times a second and the report timer 10 times.
    setTimer(kFrameTimer, 20);
    setTimer(kReportTimer, 100);
    // The config fills beacons_, the endpoint settings and ledBitsIndex before updateData(false)
    // shows them. onLedBitsChanged then loads the pattern set that the LED columns look codes up
    // in.
    loadConfig();
    updateData(false);
    onLedBitsChanged();
    refreshBeaconList();
    loadSelectedBeacon();
    // The switches are not saved: every start opens all three endpoints.
    onSwitchClicked(Endpoint::CameraSender);
    onSwitchClicked(Endpoint::HubListener);
    onSwitchClicked(Endpoint::HubSender);
    tray_.setToolTip("Sorvint");
    tray_.add();
}

void SimulatorDlg::placeAlgorithmDialogs() {
    // Both dialogs are created and stacked at the placeholder; which one a beacon uses depends on
    // its path type.
    fixDialog_ = std::make_shared<AlgoDlgFix>(&algorithms_, this);
    circleDialog_ = std::make_shared<AlgoDlgCircle>(&algorithms_, this);
    const platform::PixelRect at = staticText(ctl::kPlaceholder).geometry();
    QWidget* pathType = comboBox(ctl::kPathType).widget();
    for (platform::Dialog* child :
         {static_cast<platform::Dialog*>(circleDialog_.get()), static_cast<platform::Dialog*>(fixDialog_.get())}) {
        child->moveTo(at.x, at.y);
        // Under the "Path Type" box, which the placeholder's top edge overlaps.
        child->widget()->stackUnder(pathType);
        child->show();
        setAnchors(*child, {0.5, 0, 0.5, 0});
    }
    // Tab goes from "Path Type" into the algorithm dialog shown below it,
    // then on to the network group.
    setTabOrder(pathType, circleDialog_->widget());
    setTabOrder(circleDialog_->widget(), fixDialog_->widget());
    // Path type 0 maps to the fix template and 1 to the circle template. onPathTypeChanged looks
    // the index up here, and any other index changes nothing.
    pathTypeDialogs_ = {{0, kFixTemplate}, {1, kCircleTemplate}};
    algorithms_.registerDialog(kCircleTemplate, 1, circleDialog_);
    algorithms_.registerDialog(kFixTemplate, 0, fixDialog_);
}

void SimulatorDlg::addListColumns() {
    // The original's pixel widths were made for a smaller font. Here the
    // "Beacon" and "Position" columns get room for their texts and the three
    // LED columns share what is left of the list's width.
    auto& list = listView(ctl::kBeaconList);
    auto* table = static_cast<QFrame*>(list.widget());
    const QFontMetrics metrics(table->font());
    const int beaconWidth = std::max(47, metrics.horizontalAdvance("Beacon") + 12);
    const int positionWidth = std::max(118, metrics.horizontalAdvance("-10.00, -10.00, -10.00") + 12);
    // The usable width is the list's width minus both frame edges and a vertical scroll bar.
    const int inside = table->width() - 2 * table->frameWidth() -
                       table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    // The LED columns split what is left, each at least 39 pixels. For example, 400 inside minus
    // 47 and 118 leaves 235, which gives 78 each.
    const int ledWidth = std::max(39, (inside - beaconWidth - positionWidth) / 3);
    list.insertColumn(0, "Beacon", beaconWidth);
    list.insertColumn(1, "LED 0", ledWidth);
    list.insertColumn(2, "LED 1", ledWidth);
    list.insertColumn(3, "LED 2", ledWidth);
    list.insertColumn(kPositionColumn, "Position", positionWidth);
    list.setGridLines(true);
}

void SimulatorDlg::onCancel() {
    if (platform::messageBox("Do you want to exit?", platform::MbButtons::YesNo, platform::MbIcon::Information,
                             platform::MbAnswer::No) != platform::MbAnswer::Yes)
        return;
    // Saved with the last values that passed, even when the form holds a bad one.
    updateData(true);
    // The order is: save the config, stop the messenger, remove the tray icon, then close the
    // dialog.
    saveConfig();
    messenger_->stop();
    tray_.remove();
    endDialog(0);
}

void SimulatorDlg::onTimer(int id) {
    if (id == kFrameTimer) {
        // The wire carries what the previous tick computed.
        traffic_.sendCameraFrame();
        traffic_.sendOrientationData();
        // The algorithms tick after the sends, so their new results go out on the next 20 ms tick.
        algorithms_.tick();
    } else if (id == kReportTimer) {
        traffic_.sendBeaconReports();
    }
}

// Minimising hides the window, leaving only the tray icon.
void SimulatorDlg::onMinimized() { tray_.hideOwner(); }

void SimulatorDlg::showAbout() {
    platform::MessageBoxRequest about;
    about.text = "sorvint, Version 1.0";
    about.caption = "About sorvint";
    about.icon = platform::MbIcon::Information;
    platform::messageBox(about);
}

// ---- Log and endpoints ----

void SimulatorDlg::log(const std::string& text) { log_.log(text); }

void SimulatorDlg::logData(const std::string& text) { log_.logData(text); }

void SimulatorDlg::appendLine(const std::string& line) {
    auto& list = listBox(ctl::kLogList);
    // Selecting each new line keeps the newest log line in view.
    list.setCurSel(list.addLine(line));
}

void SimulatorDlg::writeToFileCleared() { updateData(false); }

void SimulatorDlg::switchesChanged() { updateData(false); }

void SimulatorDlg::counterChanged(Endpoint endpoint, std::uint32_t count) {
    // Any endpoint other than the two senders updates the received counter.
    const int id = endpoint == Endpoint::CameraSender ? ctl::kCameraSent
                   : endpoint == Endpoint::HubSender  ? ctl::kHubSent
                                                      : ctl::kReceived;
    edit(id).setText(std::to_string(count));
}

void SimulatorDlg::onSwitchClicked(Endpoint endpoint) {
    if (!updateData(true))
        return;
    endpoints_.onSwitchClicked(endpoint);
}

void SimulatorDlg::onClearLog() {
    auto& list = listBox(ctl::kLogList);
    list.setRedraw(false);
    // Lines are deleted from the last one back so the remaining indexes stay valid; redraw is off
    // for the whole loop.
    for (int line = list.count() - 1; line >= 0; --line)
        list.deleteLine(line);
    list.setRedraw(true);
}

// ---- Configuration and LED code set ----

std::string SimulatorDlg::configPath() const {
    return (std::filesystem::path(services_.currentFolder()) / kConfigFileName).string();
}

void SimulatorDlg::loadConfig() {
    // Any leftover temporary from an interrupted save is removed before the load.
    settings_file::removeStaleTemporary(configPath());
    PersistentSet set;
    // When the load fails, the beacons, endpoint settings and ledBitsIndex keep what they held.
    if (!sorvint::loadConfig(configPath(), set, services_, [this](const std::string& line) { log(line); }))
        return;
    beacons_ = set.beacons;
    endpoints_.applyConfig(set);
    ledBitsIndex = set.ledBitsIndex;
}

void SimulatorDlg::saveConfig() {
    PersistentSet set;
    set.beacons = beacons_;
    endpoints_.storeConfig(set);
    set.ledBitsIndex = ledBitsIndex;
    sorvint::saveConfig(configPath(), set, [this](const std::string& line) { log(line); });
}

void SimulatorDlg::onLedBitsChanged() {
    if (!updateData(true))
        return;
    ledBitCount = ledBitsForIndex(ledBitsIndex);
    if (ledBitCount == 0)  // no selection: the default width
        ledBitCount = ledBitsForIndex(kDefaultLedBitsIndex);
    // The list is rebuilt after the new set loads, so the LED columns show codes from that set.
    ledPatterns_->loadPatternSet(ledBitCount);
    refreshBeaconList();
    loadSelectedBeacon();
    log("Loaded " + std::to_string(ledBitCount) + " bit LED pattern set");
}

// ---- Beacon table ----

bool SimulatorDlg::rowValid(int row) const { return row >= 0 && static_cast<std::size_t>(row) < beacons_.size(); }

void SimulatorDlg::refreshBeaconList() {
    auto& list = listView(ctl::kBeaconList);
    // Row n is always beacons_[n]. rowValid, selectedRow_ and the row numbers passed to the
    // algorithm manager rely on this.
    list.deleteAllRows();
    for (std::size_t n = 0; n < beacons_.size(); ++n) {
        const SimBeacon& beacon = *beacons_[n];
        const int row = list.insertRow(static_cast<int>(n), std::to_string(beacon.id));
        for (int k = 0; k < 3; ++k)
            list.setItemText(row, 1 + k, ledColumnText(*ledPatterns_, beacon.ledIds[k]));
    }
    if (list.rowCount() > 0) {
        // Our list does not report the program's own selection: run the handler.
        list.setRowSelected(0, true);
        onBeaconSelectionChanged(true);
    }
}

void SimulatorDlg::onBeaconSelectionChanged(bool selected) {
    if (!selected)
        return;
    // With several rows selected, selectedRow_ becomes -1, so loadSelectedBeacon and the
    // current-row result handlers do nothing.
    const std::vector<int> rows = listView(ctl::kBeaconList).selectedRows();
    if (rows.size() != 1) {
        selectedRow_ = -1;
        return;
    }
    selectedRow_ = rows[0];
    loadSelectedBeacon();
    ledOffsets_.selectBeacon(selectedRow_);
    updateData(false);
}

void SimulatorDlg::loadSelectedBeacon() {
    if (!rowValid(selectedRow_))
        return;
    const SimBeacon& beacon = *beacons_[selectedRow_];
    beaconId = beacon.id;
    // The source id shown always equals the beacon id.
    sourceId = beacon.id;
    for (int k = 0; k < 3; ++k)
        ledIds[k] = beacon.ledIds[k];
    pathTypeIndex = beacon.pathType;
    algorithms_.selectBeacon(selectedRow_);
    // When the algorithm manager has a template for this row, that template's path type overrides
    // the one stored in the beacon.
    auto chosen = algorithms_.beaconTemplates().find(selectedRow_);
    if (chosen != algorithms_.beaconTemplates().end()) {
        auto type = algorithms_.templatePathTypes().find(chosen->second);
        if (type != algorithms_.templatePathTypes().end())
            pathTypeIndex = type->second;
    }
    updateData(false);
}

void SimulatorDlg::announceChange() {
    // Router type 1 sends beacon reports at once; any other value sends the whole beacon table.
    // Either way the list is then rebuilt, which reselects row 0.
    if (endpoints_.routerTypeValue == 1)
        traffic_.sendBeaconReports();
    else
        traffic_.sendBeaconTable();
    refreshBeaconList();
}

void SimulatorDlg::onCreateBeacon() {
    if (!updateData(true))
        return;
    // Ids must be unique. The cast cannot lose bits, because the form limits the id to 0–65535.
    if (findBeacon(beacons_, static_cast<std::uint16_t>(beaconId))) {
        log("Beacon ID " + std::to_string(beaconId) + " exists");
        return;
    }
    auto beacon = boost::make_shared<SimBeacon>(services_);
    beacon->id = static_cast<std::uint16_t>(beaconId);
    beacon->sourceId = beacon->id;
    for (int k = 0; k < 3; ++k)
        beacon->ledIds[k] = ledIds[k];
    beacon->spare = 0;
    beacon->pathType = pathTypeIndex;
    appendBeacon(beacons_, beacon);
    announceChange();
}

void SimulatorDlg::onBatchCreate() {
    if (!updateData(true))
        return;
    // A batch replaces every beacon. Ids run from 0 to n-1, and beacon i gets LED ids 3i+1 to
    // 3i+3, so beacon 2 gets 7, 8 and 9.
    beacons_.clear();
    for (int i = 0; i < batchCount; ++i) {
        auto beacon = boost::make_shared<SimBeacon>(services_);
        beacon->id = static_cast<std::uint16_t>(i);
        beacon->sourceId = beacon->id;
        for (int k = 0; k < 3; ++k)
            beacon->ledIds[k] = static_cast<std::uint32_t>(3 * i + k + 1);
        beacon->spare = 0;
        beacon->pathType = pathTypeIndex;
        appendBeacon(beacons_, beacon);
    }
    announceChange();
}

void SimulatorDlg::onUpdateBeacon() {
    if (!updateData(true))
        return;
    // The beacon is found by the id in the form, not by the selected row.
    SimBeaconPtr beacon = findBeacon(beacons_, static_cast<std::uint16_t>(beaconId));
    if (!beacon) {
        log("Beacon ID " + std::to_string(beaconId) +
            "does not exists. Beacon Id is key and not changable. Re-creating is required");
        return;
    }
    // The id is the key and stays; everything else is rewritten in place.
    beacon->sourceId = beacon->id;
    for (int k = 0; k < 3; ++k)
        beacon->ledIds[k] = ledIds[k];
    beacon->spare = 0;
    beacon->pathType = pathTypeIndex;
    announceChange();
}

void SimulatorDlg::onDeleteBeacon() {
    std::vector<int> rows = listView(ctl::kBeaconList).selectedRows();
    if (rows.empty()) {
        log("Select an row for deleting");
        return;
    }
    // From the highest row down, so the lower row numbers stay valid.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        if (!rowValid(row))
            continue;
        // The algorithm state is removed under the same row number before the beacon is erased,
        // while both still refer to the same beacon.
        algorithms_.removeBeacon(row);
        beacons_.erase(beacons_.begin() + row);
    }
    announceChange();
    // If beacons remain, the refresh in announceChange has already moved the selection to row 0;
    // if none remain, rowValid stops this call.
    loadSelectedBeacon();
}

void SimulatorDlg::onPathTypeChanged() {
    if (!updateData(true))
        return;
    auto it = pathTypeDialogs_.find(pathTypeIndex);
    // An unknown index is ignored, and selectedRow_ is passed on even when it is -1.
    if (it != pathTypeDialogs_.end())
        algorithms_.setBeaconAlgorithm(it->second, selectedRow_);
}

void SimulatorDlg::onLedEnableClicked() {
    if (!updateData(true))
        return;
    // -1 means no beacon is chosen for offsets, so there is no entry to change.
    if (ledOffsets_.currentIndex() == -1)
        return;
    auto& entry = ledOffsets_.entry(ledOffsets_.currentIndex());
    for (int k = 0; k < 3; ++k)
        entry.enabled[k] = formLedEnabled[k];
}

void SimulatorDlg::onApplyOffsets() {
    updateData(true);  // what it could take is applied even when an entry fails
    if (ledOffsets_.currentIndex() == -1)
        return;
    auto& entry = ledOffsets_.entry(ledOffsets_.currentIndex());
    for (int i = 0; i < 9; ++i)
        entry.offsets[i] = formLedOffsets[i];
}

// ---- Algorithm results ----

void SimulatorDlg::positionChanged(int row, const Eigen::Vector3d& position) {
    if (!rowValid(row))
        return;
    // The user's selection is saved and restored, so handling another row's result leaves the
    // form's beacon unchanged.
    const int saved = selectedRow_;
    selectedRow_ = row;
    currentPositionChanged(position);
    selectedRow_ = saved;
}

void SimulatorDlg::currentPositionChanged(const Eigen::Vector3d& position) {
    if (!rowValid(selectedRow_))
        return;
    SimBeacon& beacon = *beacons_[selectedRow_];
    // A data line at most: a running beacon comes back 50 times a second.
    for (std::uint32_t ledId : placeMarkers(beacon, selectedRow_, position, *ledPatterns_, ledOffsets_))
        logData("Beacon: " + std::to_string(beacon.id) + " LED: " + std::to_string(ledId) +
                " Marker beyond float range, not sent");
}

void SimulatorDlg::orientationChanged(int row, const Eigen::Vector3d& orientation) {
    if (!rowValid(row))
        return;
    const int saved = selectedRow_;
    selectedRow_ = row;
    currentOrientationChanged(orientation);
    selectedRow_ = saved;
}

void SimulatorDlg::currentOrientationChanged(const Eigen::Vector3d& orientation) {
    if (!rowValid(selectedRow_))
        return;
    SimBeacon& beacon = *beacons_[selectedRow_];
    // The orientation is stored as the beacon's pending orientation for a later send, whether or
    // not it is logged.
    beacon.pendingOrientation =
        boost::make_shared<sim::SimCNData>(vexmark::Double3D(orientation.x(), orientation.y(), orientation.z()));
    if (!log_.displayLogData)
        return;  // the text costs more than the flag test
    std::ostringstream line;
    line << "Beacon: " << beacon.id << " Orientation: "
         << " RX: " << orientation.x() * kDegreesPerRadian << " RY: " << orientation.y() * kDegreesPerRadian
         << " RZ: " << orientation.z() * kDegreesPerRadian;
    logData(line.str());
}

void SimulatorDlg::poseChanged(int row, const Eigen::Vector3d& position, const Eigen::Vector3d& orientation) {
    // The row's Position column is updated first, then the position and the orientation are
    // handled for that row.
    listView(ctl::kBeaconList).setItemText(row, kPositionColumn, formatPosition(position));
    positionChanged(row, position);
    orientationChanged(row, orientation);
}

std::string SimulatorDlg::formatPosition(const Eigen::Vector3d& position) {
    std::string out;
    for (int a = 0; a < 3; ++a) {
        // Room for any double in fixed notation: up to 309 digits before the point.
        char text[320];
        // Each value is at least six characters wide with two decimals, so (1, 2, -3.5) reads "
        // 1.00,   2.00,  -3.50".
        std::snprintf(text, sizeof text, "%6.2f", position[a]);
        out += (a == 0 ? "" : ", ") + std::string(text);
    }
    return out;
}

}  // namespace sorvint
