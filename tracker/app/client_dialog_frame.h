#pragma once
// The two layers under the tracker's main dialog: WinDialogCommon holds the
// controller link (model and TCP messenger); AsyncVXClientDialog adds the
// controller client, the connection panel, the message log, the tray icon,
// the settings read at start and written at exit, and the reactions to the
// link and client notifications.

#include "core/delivery/tcp_win_messenger.h"
#include "core/messaging/udp_messenger.h"
#include "platform/dialog.h"
#include "platform/tray.h"
#include "tracker/network/controller_comm_model.h"
#include "tracker/network/vx_client.h"

#include <boost/shared_ptr.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class LocalSettingsBase;

namespace platform {
class DataExchange;
}

namespace pontel {

// Tray menu commands; the connection entry's command is the tray link state.
inline constexpr int kTrayMaximize = 32770;
inline constexpr int kTrayExit = 32771;
inline constexpr int kTrayConnected = 32772;   // "Disconnect"
inline constexpr int kTrayConnecting = 32773;  // "Connecting..." (grey)
inline constexpr int kTrayIdle = 32774;        // "Connect"
inline constexpr int kTrayClosing = 32775;     // "Diconnecting..." (grey)
inline constexpr int kAboutCommand = 16;
// The message log list keeps this many lines; the oldest go first.
inline constexpr int kMaxLogLines = 10000;

}  // namespace pontel

class WinDialogCommon : public platform::Dialog, public ControllerCommViewInterface {
public:
    explicit WinDialogCommon(const vexmark::comm::EngineFactory& tcpEngines);
    ~WinDialogCommon() override;

    ControllerCommModel& model() { return model_; }
    vexmark::comm::WinMessenger* tcpMessenger() { return messenger_.get(); }
    const boost::shared_ptr<LocalSettingsBase>& settings() const { return settings_; }
    bool resetRequested() const { return resetRequested_; }

    virtual boost::shared_ptr<LocalSettingsBase> createDefaultLocalSettings() = 0;
    virtual std::string localSettingsFileName() const = 0;
    virtual void setLocalSettings(const boost::shared_ptr<LocalSettingsBase>& settings) = 0;
    virtual std::string applicationName() const = 0;
    virtual void print(const std::string& text) = 0;
    virtual std::string localSettingsVersion() const = 0;
    virtual std::vector<int> versionNumbers() const = 0;
    virtual std::string titleSuffix() const { return {}; }
    virtual udp_comm::Messenger* udpMessenger() = 0;

protected:
    // Stops the UDP engine, then the TCP engine, joining their threads.
    void stopEngines();

    bool resetRequested_ = false;
    boost::shared_ptr<LocalSettingsBase> settings_;

private:
    ControllerCommModel model_;
    std::unique_ptr<vexmark::comm::WinMessenger> messenger_;
};

class AsyncVXClientDialog : public WinDialogCommon, public AsyncVXClientDialogInterface {
public:
    explicit AsyncVXClientDialog(const vexmark::comm::EngineFactory& tcpEngines);
    ~AsyncVXClientDialog() override;

    // What the dialog does when it is first shown (before the derived dialog's part).
    virtual void initDialog();

    // The message output: the log file while "Write to File" is ticked, else the list.
    void print(const std::string& text) override;
    void printData(const std::string& text) override;
    void updateTitle();
    // The Connect button, also used by start-up, the tray menu and controller
    // commands. False when it stopped before the client (a failed exchange, no settings).
    bool onConnectClicked();

    virtual void setTrayConnected();
    virtual void trayConnect();
    virtual void setTrayDisconnected();
    virtual void trayDisconnect();
    int trayLinkState() const { return trayState_; }
    platform::PopupMenu trayMenu() const;

    virtual vxclient::data::VXClient* createClient() = 0;
    int clientType() const override = 0;
    std::string uniqueName() const override { return uniqueName_; }
    ControllerCommModel& commModel() override { return model(); }
    vxclient::data::VXClient* client() const { return client_.get(); }
    platform::TrayIcon& tray() { return tray_; }

    // Window events.
    void onCancel() override;
    void onMinimized() override;
    void onRestoreRequest() override;

    // ControllerCommViewInterface.
    void onDisconnecting() override;
    void onResolving(const int& session, const std::string& host) override;
    void onResolveError(const int& session, const ErrorCode& error) override;
    void onResolved(const int& session, const Endpoint& endpoint) override;
    void onConnectError(const ErrorCode& error) override;
    void onConnected(const Endpoint& endpoint) override;
    void onWriteError(const ErrorCode& error) override;
    void onWritten(const int& payloadBytes) override;
    void onReadError(const ErrorCode& error) override;
    void onReceived(const std::vector<char>& payload) override;
    void onCloseError(const ErrorCode& error) override;
    void onDisconnected(const Endpoint& endpoint) override;

    // VXClientDataObserverInterface.
    void onText(const std::string& text) override;
    void onHelloSent() override;
    void onSettingsRequested(const int& type, const std::string& name) override;
    void onConfigReceived(const boost::shared_ptr<vexmark::protocol::ConfigMessage>& message) override;
    void onCommandReceived(const boost::shared_ptr<vexmark::protocol::CommandMessage>& message) override;
    void onChapterReceived(const boost::shared_ptr<vexmark::protocol::ChapterMessage>& message) override;

    // Members bound to the connection panel and the log options.
    std::string controllerAddress;
    unsigned controllerPort = 12000;
    std::string linkStatus = "Disconnected";
    int writeToFile = 0;
    int displayLogData = 0;

    // The log file of this run; empty until the first line went to a file.
    const std::filesystem::path& logFilePath() const { return logPath_; }

protected:
    // Entries of the data exchange, in order; the derived dialog appends its own.
    virtual void doDataExchange(platform::DataExchange& dx);
    void readLocalSettings();
    void writeLocalSettings();
    std::filesystem::path workingFile(const std::string& name) const;
    // A line straight into the list box, selected, whatever "Write to File" says.
    void appendToList(const std::string& text);

    std::string uniqueName_ = "Vexmark Client";

private:
    void writeLogFile(const std::string& text);
    void onWriteToFileClicked();
    void onClearLog();
    void showAbout();

    int trayState_ = pontel::kTrayIdle;
    std::unique_ptr<vxclient::data::VXClient> client_;
    std::ofstream logFile_;
    std::filesystem::path logPath_;
    bool logFileTried_ = false;
    platform::TrayIcon tray_;
};
