/*
 * Runs the tracker client's dialog. WinDialogCommon builds the controls and the link model with
 * its TCP messenger. AsyncVXClientDialog wires buttons, tray commands and notifications to
 * handlers. initDialog loads local settings into the dialog's fields, creates the client and
 * attaches it to the model after the dialog, then starts minimised and connects. Notifications
 * update the status, connect button and tray state and report through print, which writes to a log
 * file or the on-screen list; onCancel writes the fields back to the settings file and stops the
 * engines.
 */
#include "tracker/app/client_dialog_frame.h"

#include "core/settings_file/settings_file.h"
#include "platform/data_exchange.h"
#include "platform/icons/drawn_icons.h"
#include "platform/local_time.h"
#include "platform/message_box.h"
#include "platform/runtime_folder.h"
#include "platform/services.h"
#include "tracker/app/pontel_layout.h"
#include "tracker/settings/local_settings.h"
#include "tracker/settings/local_settings_file.h"

#include <cstdio>

namespace {

std::string endpointText(const boost::asio::ip::tcp::endpoint& endpoint) {
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

}  // namespace

// ---- WinDialogCommon ----

WinDialogCommon::WinDialogCommon(const vexmark::comm::EngineFactory& tcpEngines) {
    // Dialog template 102.
    setTitle(" ");
    setClientSize(pontel::ctl::kDialogWidth, pontel::ctl::kDialogHeight);
    pontel::addPontelControls(*this);
    resizeClient(pontel::ctl::kDefaultWidth, pontel::ctl::kDialogHeight);
    // The dialog hears of the link before any later observer (the client).
    model_.attach(static_cast<ControllerCommViewInterface*>(this));
    // The dialog owns the messenger while the model keeps only a raw pointer, so the destructor
    // stops the messenger and clears that pointer.
    messenger_ = std::make_unique<vexmark::comm::WinMessenger>(poster(), model_, tcpEngines);
    model_.messenger = messenger_.get();
}

WinDialogCommon::~WinDialogCommon() {
    if (messenger_)
        messenger_->stop();
    model_.messenger = nullptr;
}

void WinDialogCommon::stopEngines() {
    // Stops UDP, then TCP; either messenger may be absent.
    if (auto* udp = udpMessenger())
        udp->stop();
    if (messenger_)
        messenger_->stop();
}

// ---- AsyncVXClientDialog ----

AsyncVXClientDialog::AsyncVXClientDialog(const vexmark::comm::EngineFactory& tcpEngines)
    : WinDialogCommon(tcpEngines), tray_(*this) {
    using namespace pontel;
    onClicked(ctl::kConnect, [this] { onConnectClicked(); });
    onClicked(ctl::kWriteToFile, [this] { onWriteToFileClicked(); });
    onClicked(ctl::kClearLog, [this] { onClearLog(); });
    onClicked(ctl::kDisplayLogData, [this] { updateData(true); });
    onCommand(kAboutCommand, [this] { showAbout(); });
    onCommand(kTrayMaximize, [this] { restore(); });
    onCommand(kTrayExit, [this] { onCancel(); });
    onCommand(kTrayConnected, [this] { trayDisconnect(); });
    onCommand(kTrayIdle, [this] { trayConnect(); });
    // The tray builds its menu through trayMenu, so the items follow the current trayState_.
    tray_.setMenuBuilder([this](platform::PopupMenu& menu) { menu = trayMenu(); });
    tray_.setLog([this](const std::string& line) { print(line); });
    listBox(ctl::kLogList).setMaxLines(kMaxLogLines);
}

AsyncVXClientDialog::~AsyncVXClientDialog() {
    // The client is an observer of the model: the TCP engine stops before it goes.
    if (auto* tcp = tcpMessenger())
        tcp->stop();
}

void AsyncVXClientDialog::doDataExchange(platform::DataExchange& dx) {
    using namespace pontel;
    // Text fields take at most 100 and 200 characters, and the port is limited to 80..65535.
    // onConnectClicked goes no further when updateData(true) fails.
    dx.text(ctl::kUniqueName, uniqueName_, 100)
        .text(ctl::kControllerAddress, controllerAddress, 200)
        .number(ctl::kControllerPort, controllerPort, platform::Range<unsigned>{80, 65535})
        .text(ctl::kLinkStatus, linkStatus)
        .check(ctl::kWriteToFile, writeToFile)
        .check(ctl::kDisplayLogData, displayLogData);
}

std::filesystem::path AsyncVXClientDialog::workingFile(const std::string& name) const {
    return std::filesystem::path(platform::services().currentFolder()) / name;
}

// A temporary file left over from an earlier write is removed before reading. The file object logs
// through print, so its outcome lines reach the list.
void AsyncVXClientDialog::readLocalSettings() {
    const std::filesystem::path path = workingFile(localSettingsFileName());
    settings_file::removeStaleTemporary(path);
    // The list exists from construction, so the outcome lines are shown.
    LocalSettingsFile file(path, [this](const std::string& line) { print(line); });
    auto loaded = file.read();
    settings_ = loaded;
    setLocalSettings(loaded);
}

void AsyncVXClientDialog::writeLocalSettings() {
    // After a reset request the default settings are written instead of the dialog's values. This
    // file object has no log.
    if (resetRequested_)
        settings_ = createDefaultLocalSettings();
    LocalSettingsFile(workingFile(localSettingsFileName())).write(settings_);
}

void AsyncVXClientDialog::initDialog() {
    readLocalSettings();
    // Fields are filled from the settings before the first exchange, so the controls show the
    // stored values.
    uniqueName_ = settings_->uniqueName;
    controllerAddress = settings_->controllerHost;
    controllerPort = static_cast<unsigned>(settings_->controllerPort);
    writeToFile = settings_->writeToFile ? 1 : 0;
    displayLogData = settings_->displayLogData ? 1 : 0;
    doDataExchange(exchange());
    updateData(false);

    // The client attaches to the model only here, after the dialog attached in WinDialogCommon,
    // and the dialog then observes the client.
    client_.reset(createClient());
    model().attach(static_cast<ControllerCommViewInterface*>(client_.get()));
    client_->attach(static_cast<VXClientDataObserverInterface*>(this));

    setAboutEntry("&About " + applicationName() + "...", pontel::kAboutCommand);
    setIcon(platform::iconResources(":/tracker/tracker"));
    print("Working folder: " + platform::services().currentFolder());
    updateData(false);
    updateTitle();
    tray_.setToolTip(applicationName());
    tray_.add();
    // Starts minimised: when shown, straight into the notification area where there is one.
    minimize();
    // Connects at once with the stored controller address, name and port.
    onConnectClicked();
}

void AsyncVXClientDialog::updateTitle() {
    std::string versions;
    // Joins the version numbers with dots; for example, 1, 2 and 3 give "1.2.3".
    for (int v : versionNumbers()) {
        if (!versions.empty())
            versions += ".";
        versions += std::to_string(v);
    }
    setTitle(applicationName() + " " + versions + titleSuffix());
}

// ---- Message log ----

void AsyncVXClientDialog::appendToList(const std::string& text) {
    if (!hasControl(pontel::ctl::kLogList))
        return;
    auto& list = listBox(pontel::ctl::kLogList);
    list.setCurSel(list.addLine(text));
}

void AsyncVXClientDialog::print(const std::string& text) {
    // With writeToFile set, lines go only to the log file; writeLogFile falls back to the list
    // when the file cannot be used.
    if (writeToFile) {
        writeLogFile(text);
        return;
    }
    appendToList(text);
}

void AsyncVXClientDialog::printData(const std::string& text) {
    if (displayLogData)
        print("[DATA]: " + text);
}

void AsyncVXClientDialog::writeLogFile(const std::string& text) {
    // The file is opened only once, for the first line written, under a name made of the
    // application name, local time and process id. If the folder is unknown or the stream is bad,
    // the line goes to the list and writeToFile is cleared and shown, so later lines skip the
    // file.
    if (!logFileTried_) {
        logFileTried_ = true;
        platform::createRunTimeFolder();
        const auto folder = platform::services().runTimeFolder();
        if (!folder.empty()) {
            logPath_ = folder / (applicationName() + platform::formatLocalTimeNow("%Y%d%m %H%M") + " " +
                                 std::to_string(platform::services().processId()) + ".log");
            logFile_.open(logPath_, std::ios::out | std::ios::trunc | std::ios::binary);
        }
    }
    if (!logFile_.is_open() || !logFile_.good()) {
        appendToList(text);
        writeToFile = 0;
        updateData(false);
        return;
    }
    logFile_ << "\n[" << platform::logTimeStampNow() << "] " << text;
    logFile_.flush();
}

void AsyncVXClientDialog::onWriteToFileClicked() {
    updateData(true);
    appendToList("Dashboard output re-directed");
}

void AsyncVXClientDialog::onClearLog() {
    auto& list = listBox(pontel::ctl::kLogList);
    list.setRedraw(false);
    // Deleting from the last line down keeps the remaining indexes unchanged, and redraw is off so
    // the list is painted once.
    for (int line = list.count() - 1; line >= 0; --line)
        list.deleteLine(line);
    list.setRedraw(true);
}

void AsyncVXClientDialog::showAbout() {
    platform::MessageBoxRequest about;
    about.text = applicationName() + " Version 1.0\nStage tracking";
    about.caption = "About " + applicationName();
    about.icon = platform::MbIcon::Information;
    platform::messageBox(about);
}

// ---- Connection, tray, exit ----

bool AsyncVXClientDialog::onConnectClicked() {
    // Takes the fields from the controls first. Returns false when that fails or no settings are
    // loaded, meaning no connect was started.
    if (!updateData(true))
        return false;
    if (!settings_) {
        print("Local settings are not established yet");
        return false;
    }
    client_->connect(controllerAddress, uniqueName_, static_cast<int>(controllerPort));
    return true;
}

void AsyncVXClientDialog::setTrayConnected() { trayState_ = pontel::kTrayConnected; }

void AsyncVXClientDialog::setTrayDisconnected() { trayState_ = pontel::kTrayIdle; }

void AsyncVXClientDialog::trayConnect() {
    // If the connect never started and no notification changed the state meanwhile, the tray
    // returns to Idle so Connect is offered again.
    trayState_ = pontel::kTrayConnecting;
    // A connect that never started must not leave the menu grey for good.
    if (!onConnectClicked() && trayState_ == pontel::kTrayConnecting)
        trayState_ = pontel::kTrayIdle;
}

void AsyncVXClientDialog::trayDisconnect() {
    // The disconnect goes through the same path as the connect button. If it does not start, the
    // tray returns to Connected.
    trayState_ = pontel::kTrayClosing;
    if (!onConnectClicked() && trayState_ == pontel::kTrayClosing)
        trayState_ = pontel::kTrayConnected;
}

platform::PopupMenu AsyncVXClientDialog::trayMenu() const {
    using namespace pontel;
    platform::PopupMenu menu;
    menu.addItem("Maximize", kTrayMaximize);
    menu.addSeparator();
    // Each item's command is a tray state id. The constructor maps kTrayConnected to
    // trayDisconnect and kTrayIdle to trayConnect, and registers no handler for the two
    // in-progress ids.
    switch (trayState_) {
        case kTrayConnected:
            menu.addItem("Disconnect", kTrayConnected);
            break;
        case kTrayConnecting:
            menu.addItem("Connecting...", kTrayConnecting, false);
            break;
        case kTrayClosing:
            menu.addItem("Diconnecting...", kTrayClosing, false);
            break;
        default:
            menu.addItem("Connect", kTrayIdle);
            break;
    }
    menu.addSeparator();
    menu.addItem("Exit", kTrayExit);
    return menu;
}

void AsyncVXClientDialog::onCancel() {
    // Declining the prompt keeps the dialog open. Otherwise whatever updateData could take over is
    // copied into the settings, and each flag is stored as true only when its field is 1. The
    // settings are written before the engines stop and the dialog ends.
    if (platform::messageBox("Do you want to exit?", platform::MbButtons::YesNo, platform::MbIcon::Information,
                             platform::MbAnswer::No) != platform::MbAnswer::Yes)
        return;
    updateData(true);  // the exit goes on with what could be taken over
    if (settings_) {
        settings_->uniqueName = uniqueName_;
        settings_->controllerHost = controllerAddress;
        settings_->controllerPort = static_cast<std::int32_t>(controllerPort);
        settings_->writeToFile = writeToFile == 1;
        settings_->displayLogData = displayLogData == 1;
    }
    writeLocalSettings();
    stopEngines();
    endDialog(0);
    tray_.remove();
}

void AsyncVXClientDialog::onMinimized() { tray_.hideOwner(); }

void AsyncVXClientDialog::onRestoreRequest() { restore(); }

// ---- Link notifications ----

void AsyncVXClientDialog::onDisconnecting() { print("Closing Controller connection..."); }

void AsyncVXClientDialog::onResolving(const int& session, const std::string& host) {
    // The connect button stays disabled while a lookup runs; a resolve error or a completed
    // connection enables it again.
    button(pontel::ctl::kConnect).setEnabled(false);
    print("[Lookup session: " + std::to_string(session) + "]   Resolving... " + host);
}

void AsyncVXClientDialog::onResolveError(const int& session, const ErrorCode& error) {
    button(pontel::ctl::kConnect).setEnabled(true);
    print("[Lookup session: " + std::to_string(session) + "]   Error: " + error.message());
    // The link never came up: the tray offers "Connect" again.
    if (trayState_ == pontel::kTrayConnecting)
        trayState_ = pontel::kTrayIdle;
}

void AsyncVXClientDialog::onResolved(const int& session, const Endpoint& endpoint) {
    print("[Lookup session: " + std::to_string(session) + "]   " + endpointText(endpoint));
}

void AsyncVXClientDialog::onConnectError(const ErrorCode& error) { print(error.message()); }

void AsyncVXClientDialog::onConnected(const Endpoint& endpoint) {
    // The status text is set before updateData(false), so the control shows it. The button becomes
    // Disconnect and the tray offers Disconnect.
    linkStatus = "Connected to Controller";
    print("Connected to Controller: " + endpointText(endpoint));
    updateData(false);
    auto& connect = button(pontel::ctl::kConnect);
    connect.setText("Disconnect");
    connect.setEnabled(true);
    setTrayConnected();
}

void AsyncVXClientDialog::onWriteError(const ErrorCode& error) {
    print("Error writing to Controller. Connection will be closed: " + error.message());
}

void AsyncVXClientDialog::onWritten(const int& payloadBytes) {
    print("==> Message to controller. Size[" + std::to_string(payloadBytes) + "] ");
}

void AsyncVXClientDialog::onReadError(const ErrorCode& error) {
    print("Error reading Controller. Connection will be closed: " + error.message());
}

void AsyncVXClientDialog::onReceived(const std::vector<char>& payload) {
    printData("<== Message from controller. Size[" + std::to_string(payload.size()) + "] ");
}

void AsyncVXClientDialog::onCloseError(const ErrorCode& error) { print(error.message()); }

void AsyncVXClientDialog::onDisconnected(const Endpoint& endpoint) {
    // Restores the Connect button, status text and Idle tray state, so the tray offers Connect
    // again.
    linkStatus = "Disconnected";
    auto& connect = button(pontel::ctl::kConnect);
    connect.setText("Connect");
    updateData(false);
    print("Disconnected from Controller: " + endpointText(endpoint));
    connect.setEnabled(true);
    setTrayDisconnected();
}

// ---- Client notifications ----

void AsyncVXClientDialog::onText(const std::string& text) { print(text); }

void AsyncVXClientDialog::onHelloSent() { print("Hello Message sent to Controller"); }

void AsyncVXClientDialog::onSettingsRequested(const int&, const std::string&) { print("Controller requests settings"); }

void AsyncVXClientDialog::onConfigReceived(const boost::shared_ptr<vexmark::protocol::ConfigMessage>&) {
    print("Received configuration message");
}

void AsyncVXClientDialog::onCommandReceived(const boost::shared_ptr<vexmark::protocol::CommandMessage>& message) {
    print("Received Controller command");
    if (!settings_) {
        print("Local settings are not established yet");
        return;
    }
    if (!message || !client_)
        return;
    // A command is acted on only when it would change the link: Connect while inactive, or
    // Disconnect while active. Both go through client_->connect with the current fields, and any
    // other command is only logged.
    const bool active = model().active != 0;
    const auto command = message->command;
    if ((command == vexmark::protocol::CommandMessage::CommandConnect && !active) ||
        (command == vexmark::protocol::CommandMessage::CommandDisconnect && active))
        client_->connect(controllerAddress, uniqueName_, static_cast<int>(controllerPort));
}

void AsyncVXClientDialog::onChapterReceived(const boost::shared_ptr<vexmark::protocol::ChapterMessage>&) {
    print("Received Chapter message");
}
