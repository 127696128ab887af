#pragma once

#include "core/log/rate_limited_log.h"
#include "core/messaging/udp_connection_info.h"
#include "core/protocol/messages/abstract_message.h"
#include "core/protocol/messages/general_messages.h"
#include "core/protocol/messages/payload_messages.h"
#include "tracker/frame/controller_view.h"
#include "tracker/network/controller_comm_model.h"
#include "tracker/network/observer.h"

#include <boost/asio/ip/address.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pontel {
class AlternativeCommandListener;
}

// What the controller client tells the dialog frame.
class VXClientDataObserverInterface : public BaseObserverInterface {
public:
    virtual void onNotice() {}
    virtual void onText(const std::string& text) = 0;
    virtual void onHelloSent() {}
    virtual void onSettingsRequested(const int& type, const std::string& name) = 0;
    virtual void onConfigReceived(const boost::shared_ptr<vexmark::protocol::ConfigMessage>& message) = 0;
    virtual void onCommandReceived(const boost::shared_ptr<vexmark::protocol::CommandMessage>& message) = 0;
    virtual void onChapterReceived(const boost::shared_ptr<vexmark::protocol::ChapterMessage>& message) = 0;
};

// What the client needs of the dialog frame that owns it.
class AsyncVXClientDialogInterface : public VXClientDataObserverInterface {
public:
    // The one message output.
    virtual void print(const std::string& text) = 0;
    // The data-line form, shown only while "Display Log Data" is ticked.
    virtual void printData(const std::string& text) = 0;
    virtual void onChapterChanged(int /*chapter*/) {}
    virtual int clientType() const = 0;
    // The unique name in 8-bit text.
    virtual std::string uniqueName() const = 0;
    virtual ControllerCommModel& commModel() = 0;
};

// The tracker's main dialog as its client sees it.
class PontelDialogInterface : public AsyncVXClientDialogInterface {
public:
    virtual void sendDeviceSettings() = 0;
};

namespace vxclient::data {

// The controller-link protocol over the link model, independent of any window.
class VXClient : public BaseSubject, public ControllerCommViewInterface {
public:
    using MessagePtr = boost::shared_ptr<vexmark::protocol::AbstractMessage>;

    static constexpr const char* kAlternativeListenerName = "Vexmark Alternative Command Listener";
    static constexpr std::uint16_t kAlternativeListenerPort = 26001;

    VXClient(int clientType, std::string clientName, ControllerCommModel* linkModel);
    ~VXClient() override;

    virtual void sendSettings(int clientType, const std::string& clientName);
    virtual void onConfig(const boost::shared_ptr<vexmark::protocol::ConfigMessage>& message) = 0;
    virtual void onCommand(const boost::shared_ptr<vexmark::protocol::CommandMessage>& message) = 0;
    virtual void onChapter(const boost::shared_ptr<vexmark::protocol::ChapterMessage>& message) = 0;
    virtual void onBeaconButton(const boost::shared_ptr<vexmark::protocol::BeaconButtonMessage>& message);
    virtual void onFixturePropertyOverride(
        const boost::shared_ptr<vexmark::protocol::FixturePropertyOverrideMessage>& message);
    virtual void onTrackingStateChanged();
    virtual void onTrackingModeChanged();
    virtual void onMessage(const MessagePtr& message);

    void onConnected(const Endpoint& endpoint) override;
    void onReceived(const std::vector<char>& payload) override;
    void onDisconnected(const Endpoint& endpoint) override;

    // The Connect action: closes an active link, otherwise connects under `clientName`.
    void connect(const std::string& hostName, const std::string& clientName, int portNumber);

    // Opens the alternative command listener once, on 0.0.0.0:`port`.
    void openAlternativeListener(pontel::AlternativeCommandListener* listener,
                                 std::uint16_t port = kAlternativeListenerPort);
    // A datagram of the alternative listener: taken only from the controller's address.
    void onAlternativeDatagram(const boost::asio::ip::address& sender, const std::vector<unsigned char>& datagram);

    // The one send path. True when the payload was handed to a connected link.
    bool sendMessage(const vexmark::protocol::AbstractMessage& message);

    // Decodes one frame payload or datagram and handles it.
    void dispatchMessage(const std::vector<char>& payload);

    // The controller's address as far as known: the last resolved one, else a numeric host.
    boost::asio::ip::address controllerAddress() const;

    // The timer of the lines about dropped input (the GUI thread's); set before the first drop.
    void setLogScheduler(core_log::Scheduler scheduler) { scheduler_ = std::move(scheduler); }

    int chapter = -1;
    bool trackingState = false;
    bool trackingModeOne = false;

    const std::string& name() const { return name_; }
    int type() const { return type_; }
    ControllerCommModel* model() const { return model_; }
    const udp_comm::ConnectionPtr& alternativeListener() const { return alternativeRecord_; }
    std::uint64_t foreignDatagramsDropped() const { return totalOf(foreign_); }
    std::uint64_t undecodablePayloadsDropped() const { return totalOf(undecodable_); }
    // Datagrams the alternative listener dropped because too many waited for this thread.
    std::uint64_t alternativeDatagramsDropped() const { return totalOf(handoffDrops_); }

protected:
    // A line for the dialog's log; the bare client has none.
    virtual void log(const std::string& /*text*/) {}

private:
    using DropLog = std::unique_ptr<core_log::RateLimitedLog>;
    // At most one line a second per kind of loss, each loss counted in some line.
    core_log::RateLimitedLog& dropLog(DropLog& log);
    static std::uint64_t totalOf(const DropLog& log) { return log ? log->total() : 0; }
    void sendHello();

    std::string name_;
    int type_;
    ControllerCommModel* model_;
    udp_comm::ConnectionPtr alternativeRecord_;
    pontel::AlternativeCommandListener* listener_ = nullptr;
    core_log::Scheduler scheduler_;
    DropLog foreign_;
    DropLog undecodable_;
    DropLog handoffDrops_;
};

}  // namespace vxclient::data

// Binds the client to the dialog frame: acknowledgements, log lines, commands.
class AsyncDlgVXClient : public vxclient::data::VXClient {
public:
    explicit AsyncDlgVXClient(AsyncVXClientDialogInterface* dialog);

    void onConfig(const boost::shared_ptr<vexmark::protocol::ConfigMessage>& message) override;
    void onCommand(const boost::shared_ptr<vexmark::protocol::CommandMessage>& message) override;
    void onChapter(const boost::shared_ptr<vexmark::protocol::ChapterMessage>& message) override;

    const boost::shared_ptr<vxclient::data::VXClientConfigBase>& lastConfig() const { return config_; }

protected:
    void log(const std::string& text) override;
    AsyncVXClientDialogInterface* dialog_;

private:
    boost::shared_ptr<vxclient::data::VXClientConfigBase> config_;
};

// The tracker's client: keeps the camera configuration for the per-frame
// output and reports the device settings.
class PontelVXClient : public AsyncDlgVXClient {
public:
    explicit PontelVXClient(PontelDialogInterface* dialog);

    void sendSettings(int clientType, const std::string& clientName) override;
    void onConfig(const boost::shared_ptr<vexmark::protocol::ConfigMessage>& message) override;

    // Empty when none was received, or the last one was of another class.
    const boost::shared_ptr<NaturalPointConfig>& cameraConfig() const { return cameraConfig_; }
    // Counts the configurations received.
    std::uint64_t cameraConfigRevision() const { return cameraConfigRevision_; }

private:
    PontelDialogInterface* pontelDialog_;
    boost::shared_ptr<NaturalPointConfig> cameraConfig_;
    std::uint64_t cameraConfigRevision_ = 0;
};

namespace pontel {

// The client as the per-frame output reads it (FrameRoad::setController).
class ClientControllerView : public ControllerView {
public:
    explicit ClientControllerView(const PontelVXClient& client) : client_(client) {}
    const NaturalPointConfig* cameraConfig() const override { return client_.cameraConfig().get(); }
    std::uint64_t configRevision() const override { return client_.cameraConfigRevision(); }
    bool trackingModeOne() const override { return client_.trackingModeOne; }
    int chapter() const override { return client_.chapter; }

private:
    const PontelVXClient& client_;
};

}  // namespace pontel
