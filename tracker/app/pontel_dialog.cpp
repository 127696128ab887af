/*
 * Implements the tracker window. The constructor builds its parts in member order and ties each
 * control to a handler. The parts that read settings (frame road, hub records, parser and
 * commands, beacon list file) are built only when setLocalSettings first adopts a LocalSettings
 * object, so the paths that use them check for null until then. UDP owner callbacks go to the
 * endpoints, which pass camera frames to the frame road and hub datagrams to the hub parser. Most
 * handlers first pull the controls into the members and settings with updateData(true), return if
 * that is refused, then act and push values back with updateData(false).
 */
#include "tracker/app/pontel_dialog.h"

#include "core/led/led_mapping_info.h"
#include "core/settings_file/settings_file.h"
#include "platform/data_exchange.h"
#include "platform/message_box.h"
#include "platform/services.h"
#include "tracker/app/pontel_layout.h"
#include "tracker/hub/motion_sensor.h"
#include "tracker/network/device_settings_report.h"
#include "tracker/settings/local_settings_file.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace pontel {

// Maps the value linearly so that 0 sits at min and scale sits at max. Example: value 0.1, range
// 0..1000, scale 0.2 gives 0 + 0.1 * 1000 / 0.2 = 500.
int trackbarPosition(double value, int min, int max, double scale) {
    // The settings file may hold any finite value; the slider shows it at
    // its end, and a NaN at its start, without an int conversion overflowing.
    const double position = min + (value - 0.0) * (max - min) / (scale - 0.0);
    // Written as a negated comparison so that a NaN, for which every comparison is false, also
    // lands here.
    if (!(position >= min))
        return min;
    // Checked before the cast, so a huge value or an infinity never reaches static_cast<int>.
    if (position >= max)
        return max;
    return static_cast<int>(position);
}

// Inverse of trackbarPosition for a range starting at 0. Example: position 200 on 0..1000 with
// scale 5.0 gives 200 / 1000 * 5.0 = 1.0.
double trackbarValue(int position, int min, int max, double scale) {
    return static_cast<double>(position) / (max - min) * scale + 0.0;
}

int ledBitCountForIndex(int index) {
    // Index 0..3 picks 8, 12, 14 or 16 bits. Example: index 2 gives 14, while index 4 or -1 gives
    // 0.
    constexpr int kBits[4] = {8, 12, 14, 16};
    return index >= 0 && index < 4 ? kBits[index] : 0;
}

}  // namespace pontel

namespace {

using namespace pontel;

// Bounds every port field in the data exchange.
const platform::Range<int> kPortRange{1, 65535};
constexpr int kCovarianceMin = 0, kCovarianceMax = 1000;
constexpr int kZScoreMin = 0, kZScoreMax = 1000;
// The iterations slider position is the iteration count itself, with no scale.
constexpr int kIterationsMin = 10, kIterationsMax = 500;
// Index 1 is the 12-bit set, used when the stored index names no set.
constexpr int kDefaultLedBitsIndex = 1;

}  // namespace

// The controller client talks to the dialog through this; the dialog itself
// is already a client observer through its frame.
class PontelDialog::ClientSide final : public PontelDialogInterface {
public:
    // Keeps only a reference, so it must not outlive the dialog. The dialog owns it through
    // clientSide_, and createClient hands it to the client.
    explicit ClientSide(PontelDialog& dialog) : d_(dialog) {}
    void print(const std::string& text) override { d_.print(text); }
    void printData(const std::string& text) override { d_.printData(text); }
    void onChapterChanged(int chapter) override { d_.onChapterChanged(chapter); }
    int clientType() const override { return d_.clientType(); }
    std::string uniqueName() const override { return d_.uniqueName(); }
    ControllerCommModel& commModel() override { return d_.commModel(); }
    void sendDeviceSettings() override { d_.sendDeviceSettings(); }
    void onText(const std::string& text) override { d_.onText(text); }
    void onHelloSent() override { d_.onHelloSent(); }
    void onSettingsRequested(const int& type, const std::string& name) override { d_.onSettingsRequested(type, name); }
    void onConfigReceived(const boost::shared_ptr<vexmark::protocol::ConfigMessage>& m) override {
        d_.onConfigReceived(m);
    }
    void onCommandReceived(const boost::shared_ptr<vexmark::protocol::CommandMessage>& m) override {
        d_.onCommandReceived(m);
    }
    void onChapterReceived(const boost::shared_ptr<vexmark::protocol::ChapterMessage>& m) override {
        d_.onChapterReceived(m);
    }

private:
    PontelDialog& d_;
};

// Delegates with default Options: the base engine factories and the client's standard alternative
// listener port.
PontelDialog::PontelDialog() : PontelDialog(Options{}) {}

// The base class is built from options.tcpEngines before options_ takes the moved Options, so the
// parameter is still intact when read. Members are initialised in header order. Because ledSet_
// precedes beacons_, *ledSet_ already exists when the beacon table takes it.
PontelDialog::PontelDialog(Options options)
    : AsyncVXClientDialog(options.tcpEngines),
      options_(std::move(options)),
      pool_(std::make_unique<OutlierFilterPool>(platform::services().processorCount(),
                                                [this](const std::string& line) { print(line); })),
      clientSide_(std::make_unique<ClientSide>(*this)),
      ledSet_(std::make_unique<LEDMappingInfo>()),
      endpoints_(*this),
      beacons_(*ledSet_,
               BeaconTable::Hooks{[this] { refreshBeaconList(); }, [this] { sendDeviceSettings(); },
                                  [this] { return steadyNanoseconds(); }, [] { return makeBeaconDecoder(); }},
               this),
      virtualBeacons_([this](const std::string& line) { print(line); },
                      [this](std::uint16_t id, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
                          // Before any settings object is adopted, the beacon list mode passed is
                          // 0.
                          beacons_.updateBeacon(id, c0, c1, c2, localSettings_ ? localSettings_->beaconListMode : 0);
                      }),
      recorder_("Tracker", [this](const std::string& line) { appendToList(line); }),
      altListener_([poster = poster()](std::function<void()> task) { poster.postCall(std::move(task)); }) {
    // Handlers are registered before the UDP messenger exists; none of them needs it until the
    // dialog runs.
    connectHandlers();
    // Created in the body rather than the initialiser list; it is declared last, so it is
    // destroyed first among the members.
    messenger_ = std::make_unique<UDP::WinMessenger<PontelDialog>>(this, poster(), options_.udpEngines);
    messenger_->setDropLog([this](const std::string& line) { print(line); }, singleShot());
    // The endpoints send and open connections through this messenger, so they must not act before
    // this line.
    endpoints_.setMessenger(messenger_.get());
    endpoints_.setCameraFrameHandler([this](std::span<const std::uint8_t> d) { onCameraFrame(d); });
    endpoints_.setHubDatagramHandler([this](std::span<const std::uint8_t> d) { onHubPacket(d); });
}

// After the explicit stops, members are destroyed in reverse order, starting with messenger_.
PontelDialog::~PontelDialog() {
    // Engines first (UDP, then TCP): nothing arrives while the rest goes.
    altListener_.stop();
    stopEngines();
}

void PontelDialog::connectHandlers() {
    using namespace ctl;
    // Each endpoint check box captures its own EndpointId, so one handler serves all rows.
    for (const auto& row : kEndpointRows)
        onClicked(row.checkBox, [this, id = row.id] { onEndpointClicked(id); });
    onClicked(kImuToUsb, [this] {
        // hubCommands_ exists only after buildRoads, so a click before the first settings object
        // is adopted does nothing.
        if (hubCommands_)
            hubCommands_->sendPowerMode();
    });
    onClicked(kUsbConnect, [this] {
        if (hubCommands_)
            hubCommands_->sendSummaryRequest();
    });
    onClicked(kRecordTracking, [this] { onRecordTrackingClicked(); });
    onClicked(kOutlierFilter, [this] { onOutlierFilterClicked(); });
    onClicked(kResetBeacons, [this] { onResetBeacons(); });
    onSelChange(kLedBits, [this] { onLedBitsChanged(); });
    onClicked(kResetSettings, [this] { onResetSettings(); });
    onClicked(kForAdapter, [this] { onForAdapterClicked(); });
    onClicked(kSaveList, [this] { saveBeaconList(); });
    onClicked(kLoadList, [this] { loadBeaconList(); });
    onClicked(kDeleteBeacons, [this] { deleteBeacons(); });
    onSelChange(kSdk, [this] { onSdkChanged(); });
    onClicked(kLoadVb, [this] { onLoadVb(); });
    // These boxes only need their value stored in the settings, so each runs a plain exchange.
    for (int id : {kScreenPosition, kIntegerNetworkOrder, kFloatNetworkOrder, kDedicatedFrame, kHeartbeat})
        onClicked(id, [this] { onControlChanged(); });
    onSelChange(kBeaconListMode, [this] { onControlChanged(); });
    // Every slider scroll goes to one handler, which re-reads all three sliders.
    onScroll([this](int id) { onTrackbarScroll(id); });
}

// ---- Frame operations ----

boost::shared_ptr<LocalSettingsBase> PontelDialog::createDefaultLocalSettings() {
    // The defaults are adopted at once. If no settings object was adopted before, this builds the
    // roads too.
    auto defaults = ::createDefaultLocalSettings();
    setLocalSettings(defaults);
    return defaults;
}

std::string PontelDialog::localSettingsFileName() const { return ::localSettingsFileName; }

std::string PontelDialog::localSettingsVersion() const { return ::localSettingsVersion; }

void PontelDialog::setLocalSettings(const boost::shared_ptr<LocalSettingsBase>& settings) {
    // A settings object of another type casts to null and is ignored.
    auto adopted = boost::dynamic_pointer_cast<LocalSettings>(settings);
    // The roads read the settings at every datagram: they keep the first
    // object; a later one (defaults written at exit) never reaches them.
    if (!localSettings_ && adopted) {
        localSettings_ = adopted;
        buildRoads();
        return;
    }
    if (adopted)
        localSettings_ = adopted;
}

vxclient::data::VXClient* PontelDialog::createClient() {
    // controllerView_ wraps this client, so the view is replaced each time a client is created.
    auto* client = new PontelVXClient(clientSide_.get());
    client->setLogScheduler(singleShot());
    controllerView_ = std::make_unique<ClientControllerView>(*client);
    // buildRoads attaches the view when it runs later, so either order leaves the frame road with
    // the current view.
    if (frameRoad_)
        frameRoad_->setController(controllerView_.get());
    return client;
}

// Runs once, from setLocalSettings. All parts receive this same settings object by reference.
void PontelDialog::buildRoads() {
    const LocalSettings& settings = *localSettings_;
    auto clock = [this] { return steadyNanoseconds(); };
    auto printLine = [this](const std::string& line) { print(line); };
    auto printDataLine = [this](const std::string& line) { printData(line); };
    FrameRoad::Hooks frameHooks{[this](std::span<const std::uint8_t> d) {
                                    // Camera datagrams are recorded only while "Record Tracking"
                                    // is ticked.
                                    if (recordTracking)
                                        recordDatagram(d, kCameraChannel);
                                },
                                printLine, printDataLine, singleShot(),
                                [this] { return writeToFile != 0 && displayLogData != 0; }};
    // Built before hubRecords_, whose motion-source lookup calls frameRoad_->processor().
    frameRoad_ =
        std::make_unique<FrameRoad>(*ledSet_, beacons_, &virtualBeacons_, settings, endpoints_.internalOutput(),
                                    endpoints_.zelpomOutput(), std::move(frameHooks));
    if (controllerView_)
        frameRoad_->setController(controllerView_.get());
    // Hub data lines are logged only while "Display Log Data" is ticked.
    const HubLog hubLog{printLine, printDataLine, [this] { return displayLogData != 0; }};
    hubRecords_ = std::make_unique<HubRecords>(
        beacons_, settings, endpoints_.internalOutput(),
        HubRecords::Hooks{hubLog, clock,
                          [this](std::uint16_t id) { return frameRoad_->processor().motionSourcePath(id); }});
    hubParser_ = std::make_unique<HubParser>(
        *hubRecords_,
        HubParser::Hooks{hubLog, [this] { return recordTracking != 0; },
                         [this](char channel, std::span<const std::uint8_t> d) { recordDatagram(d, channel); }});
    // Reads the hub id from hubParser_ at send time, so hubParser_ must be built first.
    hubCommands_ = std::make_unique<HubCommands>(
        endpoints_.hubCommandSender(), [this] { return hubParser_->hubId(); }, hubLog);
    // The beacon list file lives in the working directory under kBeaconListFileName.
    beaconListFile_ = std::make_unique<BeaconListFile>(beacons_, printLine, workingFile(kBeaconListFileName));
}

std::int64_t PontelDialog::steadyNanoseconds() const { return platform::services().monotonicNanoseconds(); }

// ---- Data exchange ----

void PontelDialog::doDataExchange(platform::DataExchange& dx) {
    // Base entries come first; the derived order must match the dialog's controls. This needs
    // localSettings_ to be set.
    AsyncVXClientDialog::doDataExchange(dx);
    using namespace ctl;
    LocalSettings& s = *localSettings_;
    auto& sw = endpointSwitches;
    // Gives a reference into endpointSwitches, so each check box writes straight into its slot.
    auto swOf = [&sw](EndpointId id) -> int& { return sw[static_cast<std::size_t>(id)]; };
    dx.check(kInternalOutput, swOf(EndpointId::InternalOutput))
        .check(kZelpomOutput, swOf(EndpointId::ZelpomOutput))
        .number(kCameraPort, s.cameraPort, kPortRange)
        .text(kCameraInterface, s.cameraInterface.text)
        .text(kCameraGroup, s.cameraGroup.text)
        .number(kHubPort, s.hubPort, kPortRange)
        .text(kHubInterface, s.hubInterface.text)
        .text(kHubGroup, s.hubGroup.text)
        .number(kInternalPort, s.internalPort, kPortRange)
        .text(kInternalDestination, s.internalDestination.text)
        .number(kZelpomPort, s.zelpomPort, kPortRange)
        .text(kZelpomDestination, s.zelpomDestination.text)
        .check(kNaturalPoint, swOf(EndpointId::NaturalPoint))
        .check(kHubListener, swOf(EndpointId::HubListener))
        .number(kHubCommandPort, s.hubCommandPort, kPortRange)
        .text(kHubCommandDestination, s.hubCommandDestination.text)
        .text(kHubCommandInterface, s.hubCommandInterface.text)
        .check(kHubSender, swOf(EndpointId::HubSender))
        .text(kInternalInterface, s.internalInterface.text)
        .text(kZelpomInterface, s.zelpomInterface.text)
        .check(kRecordTracking, recordTracking)
        .check(kScreenPosition, s.screenPosition)
        .check(kOutlierFilter, s.outlierFilterEnabled)
        .number(kMinCovarianceValue, s.minCovariance)
        .number(kMaxZScoreValue, s.maxZScore)
        .number(kMaxIterationsValue, s.maxIterations)
        .comboIndex(kLedBits, s.ledBitsIndex)
        .check(kIntegerNetworkOrder, s.integerNetworkOrder)
        .check(kFloatNetworkOrder, s.floatNetworkOrder)
        .check(kForAdapter, s.forAdapter)
        .comboIndex(kBeaconListMode, s.beaconListMode, platform::Range<int>{0, 2})
        .check(kDedicatedFrame, s.dedicatedFrame)
        .comboIndex(kSdk, s.sdkIndex, platform::Range<int>{0, 1})
        .check(kHeartbeat, s.heartbeat);
}

// ---- Start-up ----

void PontelDialog::initDialog() {
    using namespace ctl;
    // The base part runs first; the rest of this function reads localSettings_.
    AsyncVXClientDialog::initDialog();
    // Removes a leftover temporary of the beacon list before any load reads that file.
    settings_file::removeStaleTemporary(workingFile(kBeaconListFileName));
    client()->openAlternativeListener(&altListener_, options_.alternativeListenerPort);

    auto& list = listView(kBeaconList);
    list.insertColumn(0, beaconListColumns[0].title, beaconListColumns[0].width);
    for (int column = 1; column < 4; ++column)
        list.insertColumn(column + 1, beaconListColumns[column].title, beaconListColumns[column].width);
    list.setGridLines(true);

    // With the settings now in place, these handlers store or restore the byte-order values and
    // open each endpoint whose switch is ticked (all are ticked at start).
    onForAdapterClicked();
    for (EndpointId id : {EndpointId::NaturalPoint, EndpointId::HubListener, EndpointId::HubSender,
                          EndpointId::InternalOutput, EndpointId::ZelpomOutput})
        onEndpointClicked(id);
    updateData(true);

    const LocalSettings& s = *localSettings_;
    // Slider positions come from the stored values, clamped to each range by trackbarPosition.
    slider(kMinCovariance).setRange(kCovarianceMin, kCovarianceMax);
    slider(kMinCovariance)
        .setPosition(trackbarPosition(s.minCovariance, kCovarianceMin, kCovarianceMax, kCovarianceScale));
    slider(kMaxZScore).setRange(kZScoreMin, kZScoreMax);
    slider(kMaxZScore).setPosition(trackbarPosition(s.maxZScore, kZScoreMin, kZScoreMax, kZScoreScale));
    slider(kMaxIterations).setRange(kIterationsMin, kIterationsMax);
    slider(kMaxIterations).setPosition(s.maxIterations);
    showOutlierControls();

    setTimer(kStaleBeaconTimer, kStaleBeaconPeriodMs);
    setTimer(kRecorderFlushTimer, kRecorderFlushPeriodMs);
    // At start ledBitCount_ is 0, so the set shown is loaded even if the exchange is refused.
    onLedBitsChanged();
    onSdkChanged();
    // In Lock mode the saved list is loaded at start.
    if (localSettings_->beaconListMode == Lock)
        loadBeaconList();
    readRigidBodies();
    showByteOrderControls();
}

void PontelDialog::onTimer(int id) {
    // The stale beacon timer fires every 180000 ms (three minutes). It drops beacons only in
    // AutoUpdate mode and only once settings exist.
    if (id == kStaleBeaconTimer && localSettings_ && localSettings_->beaconListMode == AutoUpdate)
        dropStaleBeacons();
    else if (id == kRecorderFlushTimer)
        recorder_.flushIfDue();
}

// ---- Endpoints ----

void PontelDialog::onEndpointClicked(EndpointId id) {
    // The exchange stores the check box in endpointSwitches first. If it is refused, the endpoint
    // is left as it was.
    if (!updateData(true))
        return;
    endpoints_.onClicked(id, endpointSwitches[static_cast<std::size_t>(id)] != 0, endpointHosts(id, *localSettings_));
}

// Only clears the stored switch; the check box shows it after the next showMembers.
void PontelDialog::clearCheckBox(EndpointId id) { endpointSwitches[static_cast<std::size_t>(id)] = 0; }

void PontelDialog::showMembers() { updateData(false); }

void PontelDialog::setCounterText(int controlId, const std::string& text) { edit(controlId).setText(text); }

void PontelDialog::onConnectionResolved(const udp_comm::ConnectionPtr& record, const boost::system::error_code& e) {
    endpoints_.onConnectionResolved(record, e);
}

void PontelDialog::onConnectionReady(const udp_comm::ConnectionPtr& record) { endpoints_.onConnectionReady(record); }

void PontelDialog::onDatagramSent(const udp_comm::ConnectionPtr& record) { endpoints_.onDatagramSent(record); }

void PontelDialog::onDatagramReceived(const udp_comm::ConnectionPtr& record,
                                      const std::vector<unsigned char>& datagram) {
    endpoints_.onDatagramReceived(record, datagram);
}

void PontelDialog::onConnectionClosed(const udp_comm::ConnectionPtr& record, const boost::system::error_code& e) {
    endpoints_.onConnectionClosed(record, e);
}

void PontelDialog::onCameraFrame(std::span<const std::uint8_t> datagram) {
    // Frames that arrive before the roads are built are dropped.
    if (frameRoad_)
        frameRoad_->onCameraFrame(datagram);
}

void PontelDialog::processFrame(const FrameBeaconMap& frame) {
    if (frameRoad_)
        frameRoad_->processor().processFrame(frame, frameRoad_->currentFrameNumber());
}

void PontelDialog::onHubPacket(std::span<const std::uint8_t> datagram) {
    // Hub datagrams that arrive before the roads are built are dropped.
    if (hubParser_)
        hubParser_->onHubPacket(datagram);
}

// ---- Recorder ----

void PontelDialog::recordDatagram(std::span<const std::uint8_t> datagram, char channel) {
    recorder_.recordDatagram(datagram, channel);
}

void PontelDialog::closeRecording(char channel) { recorder_.closeRecording(channel); }

void PontelDialog::onRecordTrackingClicked() {
    if (updateData(true))
        print("Recoder status changed");
    // Unticking closes both the camera and the hub recordings. This runs even if the exchange was
    // refused, in which case recordTracking keeps its old value.
    if (!recordTracking) {
        closeRecording(kCameraChannel);
        closeRecording(kHubChannel);
    }
}

// ---- Beacon table and list ----

void PontelDialog::refreshBeaconList() {
    auto& list = listView(ctl::kBeaconList);
    // The whole list is rebuilt from the beacon table; each row has four columns.
    list.deleteAllRows();
    int row = 0;
    for (const auto& texts : beaconListRows(beacons_.beacons(), *ledSet_)) {
        list.insertRow(row, texts[0]);
        for (int column = 1; column < 4; ++column)
            list.setItemText(row, column, texts[column]);
        ++row;
    }
}

void PontelDialog::sendDeviceSettings() {
    // Log lines go through print, so they follow the "Write to File" choice.
    pontel::sendDeviceSettings(beacons_.beacons(), client(), [this](const std::string& line) { print(line); });
}

void PontelDialog::onResetBeacons() { beacons_.resetBeacons(); }

void PontelDialog::saveBeaconList() { beaconListFile_->saveBeaconList(); }

void PontelDialog::loadBeaconList() { beaconListFile_->loadBeaconList(); }

// Deletes the beacons of the rows selected in the list view.
void PontelDialog::deleteBeacons() { beaconListFile_->deleteBeacons(listView(ctl::kBeaconList).selectedRows()); }

void PontelDialog::dropStaleBeacons() { beaconListFile_->dropStaleBeacons(); }

void PontelDialog::onControlChanged() { updateData(true); }

// ---- Own handlers ----

void PontelDialog::onTrackbarScroll(int) {
    using namespace ctl;
    // Runs the exchange before reading the sliders, so typed field values do not overwrite the
    // slider values afterwards.
    if (!updateData(true))
        return;
    LocalSettings& s = *localSettings_;
    const auto& z = slider(kMaxZScore);
    const auto& cov = slider(kMinCovariance);
    s.maxZScore = trackbarValue(z.position(), z.rangeMin(), z.rangeMax(), kZScoreScale);
    s.minCovariance = trackbarValue(cov.position(), cov.rangeMin(), cov.rangeMax(), kCovarianceScale);
    s.maxIterations = slider(kMaxIterations).position();
    // Shows the derived values in their number fields.
    updateData(false);
    // The filter pool gets the new parameters only after they are stored in the settings.
    pool_->setParameters(s.maxIterations, s.maxZScore, s.minCovariance);
}

void PontelDialog::showOutlierControls() {
    // The outlier controls are visible exactly while the outlier filter is enabled.
    for (int id : ctl::kOutlierControls)
        control<platform::Control>(id).setVisible(localSettings_->outlierFilterEnabled != 0);
}

void PontelDialog::onOutlierFilterClicked() {
    if (!updateData(true))
        return;
    showOutlierControls();
    updateData(false);
}

void PontelDialog::onLedBitsChanged() {
    if (!updateData(true) && ledBitCount_ != 0) {
        // Another control was refused: the set in use stays, and the drop-down
        // and the setting go back to it, so no later exchange stores a width
        // whose set was never loaded. At start there is no set yet to keep, so
        // the one shown is loaded.
        localSettings_->ledBitsIndex = loadedLedBitsIndex_;
        comboBox(ctl::kLedBits).setCurSel(loadedLedBitsIndex_);
        return;
    }
    // A stored index outside 0..3 gives 0 here. Example: index 7 loads the 12-bit set, and
    // loadedLedBitsIndex_ still records 7.
    int bits = ledBitCountForIndex(localSettings_->ledBitsIndex);
    if (bits == 0) {
        bits = ledBitCountForIndex(kDefaultLedBitsIndex);
        print("LED-bits index " + std::to_string(localSettings_->ledBitsIndex) + " has no LED pattern set. " +
              std::to_string(bits) + " bit set used");
    }
    ledBitCount_ = bits;
    loadedLedBitsIndex_ = localSettings_->ledBitsIndex;
    // After loading a new set, the beacon list and the device report are refreshed so they reflect
    // it.
    ledSet_->loadPatternSet(bits);
    refreshBeaconList();
    sendDeviceSettings();
    print("Loaded " + std::to_string(bits) + " bit LED pattern set");
}

void PontelDialog::onResetSettings() {
    // Only a "Yes" answer goes on.
    if (platform::messageBox("Do you want to reset all settings?", platform::MbButtons::YesNo,
                             platform::MbIcon::Warning, platform::MbAnswer::Yes) != platform::MbAnswer::Yes)
        return;
    // Only sets the flag that resetRequested() reports; the answer to the second box is not read.
    resetRequested_ = true;
    platform::messageBox("Please restart this application now", platform::MbButtons::OkCancel,
                         platform::MbIcon::Information, platform::MbAnswer::Ok);
}

void PontelDialog::showByteOrderControls() {
    // The three byte-order boxes are hidden while "For Adapter" is ticked.
    const bool visible = localSettings_->forAdapter == 0;
    for (int id : {ctl::kIntegerNetworkOrder, ctl::kFloatNetworkOrder, ctl::kScreenPosition})
        checkBox(id).setVisible(visible);
}

void PontelDialog::onForAdapterClicked() {
    if (!updateData(true))
        return;
    LocalSettings& s = *localSettings_;
    // Ticking saves the three values and clears them. Unticking restores the saved values.
    if (s.forAdapter) {
        s.savedScreenPosition = s.screenPosition;
        s.savedIntegerNetworkOrder = s.integerNetworkOrder;
        s.savedFloatNetworkOrder = s.floatNetworkOrder;
        s.screenPosition = 0;
        s.integerNetworkOrder = false;
        s.floatNetworkOrder = false;
    } else {
        s.screenPosition = s.savedScreenPosition;
        s.integerNetworkOrder = s.savedIntegerNetworkOrder;
        s.floatNetworkOrder = s.savedFloatNetworkOrder;
    }
    showByteOrderControls();
    updateData(false);
}

void PontelDialog::onSdkChanged() {
    if (!updateData(true))
        return;
    // Updates the title after the SDK index has been stored.
    updateTitle();
    print("SDK interface version set");
}

void PontelDialog::readRigidBodies() {
    // Every rigid body enters the beacon table; the list and the report follow once, after the last.
    const BeaconTable::AnnouncementHold hold(beacons_);
    // Reads rigid_def.xml from the working directory.
    virtualBeacons_.loadRigidBodies(workingFile("rigid_def.xml").string());
}

void PontelDialog::onLoadVb() {
    // Clears the table first, so beacons from the previous load do not remain.
    onResetBeacons();
    readRigidBodies();
}
