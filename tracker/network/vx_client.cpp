/*
 * Speaks the controller protocol for the tracker. On connect it sends a hello and then the device
 * settings. It decodes each received payload and dispatches general messages by subtype to virtual
 * handlers, keeping the current chapter and tracking state, before passing many of them to
 * onMessage. A second UDP listener can feed the same dispatch, but only with datagrams whose
 * sender matches the controller's address, and dropped input is counted through rate-limited logs
 * created on first use. AsyncDlgVXClient routes logs, commands and chapter changes to its dialog
 * and acknowledges configurations, while PontelVXClient adds the device settings and the camera
 * configuration.
 */
#include "tracker/network/vx_client.h"

#include "core/messaging/handoff_gate.h"
#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/internal_error_message.h"
#include "tracker/network/alternative_listener.h"
#include "tracker/settings/local_settings_message.h"

#include <memory>

namespace vxclient::data {

namespace protocol = vexmark::protocol;

namespace {

std::unique_ptr<protocol::AbstractMessage> decode(const std::vector<char>& payload) {
    return protocol::decodeMessage(payload);
}

// Null when the message is not of type M, which each case below checks before use.
template <class M>
boost::shared_ptr<M> as(const VXClient::MessagePtr& message) {
    return boost::dynamic_pointer_cast<M>(message);
}

}  // namespace

VXClient::VXClient(int clientType, std::string clientName, ControllerCommModel* linkModel)
    : name_(std::move(clientName)),
      type_(clientType),
      model_(linkModel),
      alternativeRecord_(new udp_comm::UDPConnectionInfo(kAlternativeListenerName)) {
    alternativeRecord_->isListener = true;
    // The core messages register themselves on the factory's first use; the
    // tracker's own message is added by the client that decodes what the
    // controller sends.
    registerLocalSettingsMessage();
}

VXClient::~VXClient() = default;

// These base hooks do nothing; subclasses override the ones they need.
void VXClient::sendSettings(int, const std::string&) {}

void VXClient::onBeaconButton(const boost::shared_ptr<protocol::BeaconButtonMessage>&) {}

void VXClient::onFixturePropertyOverride(const boost::shared_ptr<protocol::FixturePropertyOverrideMessage>&) {}

void VXClient::onTrackingStateChanged() {}

void VXClient::onTrackingModeChanged() {}

void VXClient::onMessage(const MessagePtr&) {}

void VXClient::onConnected(const Endpoint&) { sendHello(); }

void VXClient::onReceived(const std::vector<char>& payload) { dispatchMessage(payload); }

void VXClient::onDisconnected(const Endpoint&) {}

void VXClient::sendHello() {
    protocol::HelloMessage hello;
    hello.clientType = static_cast<std::uint32_t>(type_);
    hello.clientName = name_;
    sendMessage(hello);
    // The hello notification fires whether or not sendMessage succeeded.
    notify<VXClientDataObserverInterface>([](auto& o) { o.onHelloSent(); });
    // Settings follow the hello, and observers get the type and name as they stand after
    // sendSettings returns.
    sendSettings(type_, name_);
    const int type = type_;
    const std::string name = name_;
    notify<VXClientDataObserverInterface>([&](auto& o) { o.onSettingsRequested(type, name); });
}

void VXClient::connect(const std::string& hostName, const std::string& clientName, int portNumber) {
    if (!model_)
        return;
    // While the model is active, the given host, name and port are not used: the model gets an
    // empty host and port 0, and name_ keeps its value.
    if (model_->active) {
        model_->connect(std::string(), 0);
        return;
    }
    name_ = clientName;
    model_->connect(hostName, portNumber);
}

bool VXClient::sendMessage(const protocol::AbstractMessage& message) {
    if (!model_ || !model_->connected || !model_->messenger)
        return false;
    const std::vector<char> payload = protocol::encodeMessage(message);
    // The tag grows before every send attempt, so each payload carries a new tag; success means
    // the messenger's send returned zero.
    ++model_->sendTag;
    return !model_->messenger->send(payload, ControllerCommModel::kConnectionId, model_->sendTag);
}

// Each DropLog slot gets its own rate-limited log on first use, so undecodable messages, foreign
// senders and handoff drops are limited separately; their lines go through the virtual log.
core_log::RateLimitedLog& VXClient::dropLog(DropLog& log) {
    if (!log)
        log = std::make_unique<core_log::RateLimitedLog>(
            std::string(), [this](const std::string& line) { this->log(line); }, scheduler_);
    return *log;
}

void VXClient::dispatchMessage(const std::vector<char>& payload) {
    const MessagePtr message(decode(payload).release());
    // A payload that decodes to no message is dropped without a log line.
    if (!message)
        return;
    const auto type = message->getType();
    const auto subtype = message->getSubtype();
    // Non-general messages skip the subtype switch and go straight to onMessage.
    if (type != protocol::GeneralMessageType) {
        onMessage(message);
        return;
    }
    // Cases that return here (internal error, hello, check lag, config, command) never reach
    // onMessage; those that break do, as does any unknown subtype.
    switch (subtype) {
        case protocol::InternalErrorMessage::kSubtype: {
            const auto error = as<protocol::InternalErrorMessage>(message);
            dropLog(undecodable_)
                .count("Controller message dropped: " + (error ? error->text : std::string("unknown")));
            return;
        }
        case protocol::HelloMessage::kSubtype:
            return;
        // The check-lag message is echoed back unchanged over the controller link.
        case protocol::CheckLagMessage::kSubtype:
            sendMessage(*message);
            return;
        case protocol::ConfigMessage::kSubtype:
            if (auto config = as<protocol::ConfigMessage>(message))
                onConfig(config);
            return;
        case protocol::CommandMessage::kSubtype:
            if (auto command = as<protocol::CommandMessage>(message))
                onCommand(command);
            return;
        case protocol::ChapterMessage::kSubtype:
            if (auto chapterMessage = as<protocol::ChapterMessage>(message)) {
                // The chapter is stored before onChapter runs, so the handler already sees it; a
                // definitions-only message leaves it unchanged.
                if (chapterMessage->kind == protocol::ChapterMessage::ChapterChange ||
                    chapterMessage->kind == protocol::ChapterMessage::ChapterDefinitionsAndChange)
                    chapter = chapterMessage->chapter;
                onChapter(chapterMessage);
            }
            break;
        case protocol::BeaconButtonMessage::kSubtype:
            if (auto button = as<protocol::BeaconButtonMessage>(message))
                onBeaconButton(button);
            break;
        case protocol::FixturePropertyOverrideMessage::kSubtype:
            if (auto fixture = as<protocol::FixturePropertyOverrideMessage>(message))
                onFixturePropertyOverride(fixture);
            break;
        case protocol::TrackingModeMessage::kSubtype:
            if (auto mode = as<protocol::TrackingModeMessage>(message)) {
                // Tracking state changes only when the field is present and differs, so a repeated
                // value does not call onTrackingStateChanged.
                if (mode->tracking && *mode->tracking != trackingState) {
                    trackingState = *mode->tracking;
                    onTrackingStateChanged();
                }
                // A present mode always calls onTrackingModeChanged, even when unchanged: mode 1
                // sets trackingModeOne, and any other value, such as 2, clears it.
                if (mode->mode) {
                    trackingModeOne = static_cast<std::int32_t>(*mode->mode) == 1;
                    onTrackingModeChanged();
                }
            }
            break;
        default:
            break;
    }
    onMessage(message);
}

boost::asio::ip::address VXClient::controllerAddress() const {
    if (!model_)
        return {};
    if (!model_->endpoint.address().is_unspecified())
        return model_->endpoint.address();
    boost::system::error_code error;
    const auto numeric = boost::asio::ip::make_address_v4(model_->host, error);
    if (error || numeric.is_unspecified())
        return {};
    return numeric;
}

namespace {

boost::asio::ip::address plainV4(const boost::asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    return a;
}

}  // namespace

void VXClient::onAlternativeDatagram(const boost::asio::ip::address& sender,
                                     const std::vector<unsigned char>& datagram) {
    // Every datagram counts as received, including those rejected below.
    ++alternativeRecord_->receivedCount;
    const auto controller = controllerAddress();
    if (controller.is_unspecified() || plainV4(sender) != plainV4(controller)) {
        dropLog(foreign_).count("Alternative command from " + plainV4(sender).to_string() +
                                " ignored: not the controller");
        return;
    }
    // Accepted datagrams take the same dispatch as controller-link payloads, so replies such as
    // the check-lag echo still leave through sendMessage.
    dispatchMessage(std::vector<char>(datagram.begin(), datagram.end()));
}

void VXClient::openAlternativeListener(pontel::AlternativeCommandListener* listener, std::uint16_t port) {
    // A null listener keeps the one from an earlier call.
    if (listener)
        listener_ = listener;
    // Opens only when the record is Closed with socket id -2. The id is set to 0 below and the
    // close callback resets only the state, so after one open, later calls return here.
    if (!listener_ || alternativeRecord_->state != udp_comm::Closed || alternativeRecord_->socketId != -2)
        return;
    const auto record = alternativeRecord_;
    // Binds every IPv4 interface; the ready callback stores the port actually bound, which differs
    // from the asked port when 0 was asked.
    record->endpoint = {boost::asio::ip::address_v4::any(), port};
    record->state = udp_comm::Opening;
    record->socketId = 0;
    // Each callback holds its own copy of the record pointer and holds this, so the client must
    // outlive the listener's callbacks.
    listener_->open(
        record->endpoint,
        [this, record](std::uint16_t localPort) {
            record->endpoint.port(localPort);
            record->state = udp_comm::Ready;
            log(record->name + " is ready");
        },
        [this](const boost::asio::ip::address& sender, std::vector<unsigned char> datagram) {
            onAlternativeDatagram(sender, datagram);
        },
        [this, record](const boost::system::error_code&) {
            record->state = udp_comm::Closed;
            log(record->name + " closed");
        },
        [this, record](std::uint64_t count) {
            // Drop counts reported by the listener are added in bulk to their own rate-limited
            // log.
            dropLog(handoffDrops_).count(comm_io::handoffDropText(record->name), count);
        });
}

}  // namespace vxclient::data

namespace protocol = vexmark::protocol;

// The dialog is dereferenced here, so it must be non-null at construction, even though later
// methods check dialog_.
AsyncDlgVXClient::AsyncDlgVXClient(AsyncVXClientDialogInterface* dialog)
    : VXClient(dialog->clientType(), dialog->uniqueName(), &dialog->commModel()), dialog_(dialog) {}

void AsyncDlgVXClient::log(const std::string& text) {
    if (dialog_)
        dialog_->print(text);
}

void AsyncDlgVXClient::onConfig(const boost::shared_ptr<protocol::ConfigMessage>& message) {
    // The acknowledgement is built from the received message and sent before the configuration is
    // stored.
    protocol::GenericAckMessage ack(*message);
    ack.text = "Configuration received";
    ack.status = 1;
    sendMessage(ack);
    log("Configuration received");
    config_ = message->config;
}

void AsyncDlgVXClient::onCommand(const boost::shared_ptr<protocol::CommandMessage>& message) {
    if (dialog_)
        dialog_->onCommandReceived(message);
    log("Received command message");
}

void AsyncDlgVXClient::onChapter(const boost::shared_ptr<protocol::ChapterMessage>& message) {
    const auto kind = message->kind;
    // A definitions-and-change message logs both lines; dispatchMessage has already stored its
    // chapter.
    if (kind == protocol::ChapterMessage::ChapterDefinitions ||
        kind == protocol::ChapterMessage::ChapterDefinitionsAndChange)
        log("Received Chapter definitions");
    if (kind == protocol::ChapterMessage::ChapterChange ||
        kind == protocol::ChapterMessage::ChapterDefinitionsAndChange) {
        if (dialog_)
            dialog_->onChapterChanged(message->chapter);
        log("Received change chapter command");
    }
}

PontelVXClient::PontelVXClient(PontelDialogInterface* dialog) : AsyncDlgVXClient(dialog), pontelDialog_(dialog) {}

// Called from sendHello right after the hello, so the device settings follow each new connection.
void PontelVXClient::sendSettings(int, const std::string&) {
    if (pontelDialog_)
        pontelDialog_->sendDeviceSettings();
}

void PontelVXClient::onConfig(const boost::shared_ptr<protocol::ConfigMessage>& message) {
    AsyncDlgVXClient::onConfig(message);
    // Null when the configuration is not a NaturalPointConfig. The revision still grows, so a
    // reader comparing revisions sees every configuration, even one without camera data.
    cameraConfig_ = boost::dynamic_pointer_cast<NaturalPointConfig>(message->config);
    ++cameraConfigRevision_;
    log("Configuration accepted");
}
