#pragma once
// The emulator's main dialog: the beacon table and its form, the algorithm
// dialogs, the endpoint switches and counters, and the message log. It holds
// the engine's parts and forwards to them; the wire formats, the endpoints'
// behaviour, the algorithms and the configuration file live there.

#include "core/delivery/udp_win_messenger.h"
#include "emulator/app/algorithm_dialogs.h"
#include "emulator/engine/algorithms.h"
#include "emulator/engine/endpoints.h"
#include "emulator/engine/message_log.h"
#include "emulator/engine/sim_beacon.h"
#include "emulator/engine/traffic.h"
#include "platform/dialog.h"
#include "platform/services.h"
#include "platform/tray.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LEDMappingInfo;

namespace sorvint {

// The program version shown in the title.
inline constexpr const char* kVersion = "1.8.7.7527";
inline constexpr int kFrameTimer = 11;   // 20 ms: frames, orientations, algorithm steps
inline constexpr int kReportTimer = 21;  // 100 ms: beacon reports
inline constexpr int kAboutCommand = 0x10;
inline constexpr int kTrayMaximize = 32770;
inline constexpr int kTrayExit = 32771;

class SimulatorDlg final : public platform::Dialog,
                           public AlgorithmObserver,
                           private MessageLog::View,
                           private EmulatorEndpoints::View {
public:
    // `engines` makes the UDP engine (a stand-in in tests). The working
    // folder and the configuration file come from `services`.
    explicit SimulatorDlg(platform::SystemServices& services = platform::services(),
                          const udp_comm::EngineFactory& engines = udp_comm::makeBaseComm);
    ~SimulatorDlg() override;

    // What the dialog does when first shown: child dialogs, list columns,
    // timers, the configuration, the LED code set, the endpoints, the tray icon.
    void initDialog();

    // Window events.
    void onCancel() override;
    void onTimer(int id) override;
    void onMinimized() override;

    // The message log.
    void log(const std::string& text);
    void logData(const std::string& text);

    // Beacon table (user handlers, public for tests as the buttons are).
    void refreshBeaconList();
    void loadSelectedBeacon();
    void onBeaconSelectionChanged(bool selected);
    void onCreateBeacon();
    void onBatchCreate();
    void onUpdateBeacon();
    void onDeleteBeacon();
    void onPathTypeChanged();
    void onLedEnableClicked();
    void onApplyOffsets();
    void onLedBitsChanged();

    // AlgorithmObserver.
    void positionChanged(int row, const Eigen::Vector3d& position) override;
    void currentPositionChanged(const Eigen::Vector3d& position) override;
    void orientationChanged(int row, const Eigen::Vector3d& orientation) override;
    void currentOrientationChanged(const Eigen::Vector3d& orientation) override;
    void poseChanged(int row, const Eigen::Vector3d& position, const Eigen::Vector3d& orientation) override;

    // Parts, for tests.
    SimBeaconContainer& beacons() { return beacons_; }
    AlgorithmManager& algorithms() { return algorithms_; }
    LedOffsetAlgorithm& ledOffsets() { return ledOffsets_; }
    EmulatorEndpoints& endpoints() { return endpoints_; }
    SimTraffic& traffic() { return traffic_; }
    MessageLog& messageLog() { return log_; }
    const LEDMappingInfo& ledPatterns() const { return *ledPatterns_; }
    platform::TrayIcon& tray() { return tray_; }
    AlgoDlgFix& fixDialog() { return *fixDialog_; }
    AlgoDlgCircle& circleDialog() { return *circleDialog_; }
    udp_comm::Messenger& messenger() { return *messenger_; }
    int selectedRow() const { return selectedRow_; }

    // Form values bound by the data exchange (the endpoint settings, the
    // router type and the log options are the engine's own members).
    int beaconId = 0;
    int sourceId = 0;
    std::array<unsigned, 3> ledIds{};
    int pathTypeIndex = 0;
    std::vector<double> formLedOffsets = std::vector<double>(9, 0.0);
    std::vector<int> formLedEnabled = {1, 1, 1};
    int ledBitsIndex = kDefaultLedBitsIndex;
    int ledBitCount = 0;
    int batchCount = 1;

    // x, y, z fixed with two decimals, each right-aligned in 6 characters.
    static std::string formatPosition(const Eigen::Vector3d& position);

private:
    // MessageLog::View.
    void appendLine(const std::string& line) override;
    void writeToFileCleared() override;
    // EmulatorEndpoints::View.
    void switchesChanged() override;
    void counterChanged(Endpoint endpoint, std::uint32_t count) override;

    void bindForm();
    void connectHandlers();
    void addListColumns();
    void placeAlgorithmDialogs();
    void onSwitchClicked(Endpoint endpoint);
    void onClearLog();
    void showAbout();
    // After every table change: a table reply or beacon reports, then the list.
    void announceChange();
    bool rowValid(int row) const;
    std::string configPath() const;
    void loadConfig();
    void saveConfig();

    platform::SystemServices& services_;
    platform::TrayIcon tray_;
    LedOffsetAlgorithm ledOffsets_;
    MessageLog log_;
    EmulatorEndpoints endpoints_;
    std::unique_ptr<LEDMappingInfo> ledPatterns_;
    SimBeaconContainer beacons_;
    SimTraffic traffic_;
    AlgorithmManager algorithms_;
    std::shared_ptr<AlgoDlgFix> fixDialog_;
    std::shared_ptr<AlgoDlgCircle> circleDialog_;
    std::map<int, int> pathTypeDialogs_;
    int selectedRow_ = -1;
    // Last: stopped and destroyed first, before what its results reach.
    std::unique_ptr<UDP::WinMessenger<EmulatorEndpoints>> messenger_;
};

}  // namespace sorvint
