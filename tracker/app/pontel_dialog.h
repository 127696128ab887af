#pragma once
// The tracker's one window. It owns the endpoints, the LED code set, the
// beacon and rigid-body tables, the per-frame road, the hub side, the
// recorder and the outlier-filter pool, and forwards its controls to them.

#include "core/delivery/udp_win_messenger.h"
#include "tracker/app/client_dialog_frame.h"
#include "tracker/beacon_list/beacon_list_file.h"
#include "tracker/beacons/beacon_table.h"
#include "tracker/frame/frame_road.h"
#include "tracker/hub/hub_commands.h"
#include "tracker/hub/hub_parser.h"
#include "tracker/hub/hub_records.h"
#include "tracker/network/alternative_listener.h"
#include "tracker/network/tracker_endpoints.h"
#include "tracker/outlier/outlier_filter_pool.h"
#include "tracker/positioning/virtual_beacons.h"
#include "tracker/recording/recorder.h"
#include "tracker/settings/local_settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class LEDMappingInfo;

namespace pontel {

inline constexpr int kStaleBeaconTimer = 13;
inline constexpr int kStaleBeaconPeriodMs = 180000;
// Writes recordings out at least once a second.
inline constexpr int kRecorderFlushTimer = 14;
inline constexpr int kRecorderFlushPeriodMs = 1000;

// Trackbar scales: the value at the right end of trackbars 1064 and 1078.
inline constexpr double kCovarianceScale = 0.2;
inline constexpr double kZScoreScale = 5.0;

// Position of a trackbar of range min..max for `value`, where `scale` is the
// value at max (truncated toward zero); a value beyond either end gives that
// end, a NaN min.
int trackbarPosition(double value, int min, int max, double scale);
// The value of a trackbar position.
double trackbarValue(int position, int min, int max, double scale);
// 8, 12, 14 or 16 for the LED-bits index 0..3; 0 for any other index.
int ledBitCountForIndex(int index);

}  // namespace pontel

class PontelDialog final : public AsyncVXClientDialog, private pontel::EndpointViewInterface {
public:
    // Engines are stand-ins in tests; the alternative command listener's port too.
    struct Options {
        vexmark::comm::EngineFactory tcpEngines = vexmark::comm::makeBaseComm;
        udp_comm::EngineFactory udpEngines = udp_comm::makeBaseComm;
        std::uint16_t alternativeListenerPort = vxclient::data::VXClient::kAlternativeListenerPort;
    };

    PontelDialog();
    explicit PontelDialog(Options options);
    ~PontelDialog() override;

    void initDialog() override;

    // Frame operations.
    boost::shared_ptr<LocalSettingsBase> createDefaultLocalSettings() override;
    std::string localSettingsFileName() const override;
    void setLocalSettings(const boost::shared_ptr<LocalSettingsBase>& settings) override;
    std::string applicationName() const override { return "Tracker"; }
    std::string localSettingsVersion() const override;
    std::vector<int> versionNumbers() const override { return {1, 8, 7}; }
    std::string titleSuffix() const override { return " Simulator"; }
    udp_comm::Messenger* udpMessenger() override { return messenger_.get(); }
    vxclient::data::VXClient* createClient() override;
    int clientType() const override { return 1; }
    void print(const std::string& text) override { AsyncVXClientDialog::print(text); }

    // Window events.
    void onTimer(int id) override;

    // UDP owner callbacks.
    void onConnectionResolved(const udp_comm::ConnectionPtr& record, const boost::system::error_code& error);
    void onConnectionReady(const udp_comm::ConnectionPtr& record);
    void onDatagramSent(const udp_comm::ConnectionPtr& record);
    void onDatagramReceived(const udp_comm::ConnectionPtr& record, const std::vector<unsigned char>& datagram);
    void onConnectionClosed(const udp_comm::ConnectionPtr& record, const boost::system::error_code& error);

    // Received datagrams.
    void onCameraFrame(std::span<const std::uint8_t> datagram);
    void processFrame(const pontel::FrameBeaconMap& frame);
    void onHubPacket(std::span<const std::uint8_t> datagram);

    // Recorder.
    void recordDatagram(std::span<const std::uint8_t> datagram, char channel);
    void closeRecording(char channel);

    // Beacon table and list.
    void refreshBeaconList();
    void sendDeviceSettings();
    void onResetBeacons();
    void saveBeaconList();
    void loadBeaconList();
    void deleteBeacons();
    void dropStaleBeacons();
    void onControlChanged();

    // Handlers of this dialog's own controls.
    void onEndpointClicked(pontel::EndpointId id);
    void onTrackbarScroll(int trackbarId);
    void onOutlierFilterClicked();
    void onLedBitsChanged();
    void onResetSettings();
    void onForAdapterClicked();
    void onSdkChanged();
    void onLoadVb();
    void onRecordTrackingClicked();
    void readRigidBodies();

    // Parts, for tests.
    const boost::shared_ptr<LocalSettings>& localSettings() const { return localSettings_; }
    pontel::OutlierFilterPool& filterPool() { return *pool_; }
    pontel::BeaconTable& beaconTable() { return beacons_; }
    pontel::TrackerEndpoints& endpoints() { return endpoints_; }
    pontel::Recorder& recorder() { return recorder_; }
    pontel::VirtualBeaconTable& virtualBeacons() { return virtualBeacons_; }
    pontel::HubParser* hubParser() { return hubParser_.get(); }
    const LEDMappingInfo& ledCodeSet() const { return *ledSet_; }
    int ledBitCount() const { return ledBitCount_; }
    std::uint32_t currentFrameNumber() const { return frameRoad_ ? frameRoad_->currentFrameNumber() : 0; }
    pontel::AlternativeCommandListener& alternativeListener() { return altListener_; }

    // Endpoint check boxes (not saved; ticked at every start), in the order of pontel::EndpointId.
    std::array<int, pontel::kEndpointCount> endpointSwitches{1, 1, 1, 1, 1};
    int recordTracking = 0;

protected:
    void doDataExchange(platform::DataExchange& dx) override;

private:
    // What the controller client needs of this dialog.
    class ClientSide;

    // EndpointViewInterface.
    void clearCheckBox(pontel::EndpointId id) override;
    void showMembers() override;
    void setCounterText(int controlId, const std::string& text) override;

    void connectHandlers();
    void buildRoads();
    void showOutlierControls();
    void showByteOrderControls();
    std::int64_t steadyNanoseconds() const;

    Options options_;
    std::unique_ptr<pontel::OutlierFilterPool> pool_;
    std::unique_ptr<ClientSide> clientSide_;
    boost::shared_ptr<LocalSettings> localSettings_;
    std::unique_ptr<LEDMappingInfo> ledSet_;
    int ledBitCount_ = 0;
    // The LED-bits index the loaded set was built for.
    int loadedLedBitsIndex_ = 0;
    pontel::TrackerEndpoints endpoints_;
    pontel::BeaconTable beacons_;
    pontel::VirtualBeaconTable virtualBeacons_;
    pontel::Recorder recorder_;
    std::unique_ptr<pontel::ClientControllerView> controllerView_;
    std::unique_ptr<pontel::FrameRoad> frameRoad_;
    std::unique_ptr<pontel::HubRecords> hubRecords_;
    std::unique_ptr<pontel::HubParser> hubParser_;
    std::unique_ptr<pontel::HubCommands> hubCommands_;
    std::unique_ptr<pontel::BeaconListFile> beaconListFile_;
    pontel::AlternativeCommandListener altListener_;
    // Last: stopped and destroyed first, before what its results reach.
    std::unique_ptr<UDP::WinMessenger<PontelDialog>> messenger_;
};
