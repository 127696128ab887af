/*
 * Validates a hub datagram's size, signature and major version, keeps the hub id and session it
 * names, and walks its records, handing each known type to the handler. When tracking is on, the
 * datagram is recorded before any check, so rejected datagrams are recorded too. Record bounds
 * come from RecordWalker, and a malformed record stops the walk. Records already handed over stay
 * handled. Once the header checks pass, the handler's start and end calls bracket the walk.
 */
#include "tracker/hub/hub_parser.h"

#include "core/hub/hub_packet.h"

#include <cstdio>
#include <string>

namespace pontel {

namespace {

const char* const kFormatError = "Incorrect packet format. Aborted";

// The handler hears where a datagram's records begin and end, however the walk ends.
class PacketScope {
public:
    // Start on construction and end on destruction, so every return from the walk, malformed or
    // not, still ends the packet.
    explicit PacketScope(pontel::HubRecordHandler& handler) : handler_(handler) { handler_.onPacketStart(); }
    ~PacketScope() { handler_.onPacketEnd(); }
    PacketScope(const PacketScope&) = delete;
    PacketScope& operator=(const PacketScope&) = delete;

private:
    pontel::HubRecordHandler& handler_;
};

}  // namespace

HubParser::HubParser(HubRecordHandler& handler, Hooks hooks) : handler_(handler), hooks_(std::move(hooks)) {}

void HubParser::onHubPacket(std::span<const std::uint8_t> datagram) {
    if (hooks_.recordTracking && hooks_.recordTracking() && hooks_.recordDatagram)
        hooks_.recordDatagram(kHubRecordingChannel, datagram);
    // Two size limits give two messages: shorter than a record header is a format error, and no
    // longer than the packet header leaves no record to read.
    if (datagram.size() < hub::kRecordHeaderSize) {
        hooks_.log.line(kFormatError);
        return;
    }
    // A header alone carries nothing.
    if (datagram.size() <= hub::kHeaderSize) {
        hooks_.log.line("Incorrect C.N. packet size. Aborted");
        return;
    }
    const hub::Header header = *hub::readHeader(datagram);
    if (header.signature != hub::kSignature) {
        hooks_.log.line("Incorrect C.N. packet signature: " + std::to_string(header.signature) + ". Packet aborted");
        return;
    }
    if (header.majorVersion != hub::kMajorVersion) {
        hooks_.log.line("Incorrect C.N. packet major version.: " + std::to_string(header.majorVersion) +
                        ". Packet aborted");
        return;
    }
    // Stored only after the signature and version pass, and before any record is read; hubId()
    // exposes it.
    hubId_ = header.hubId;
    // A session id of 0 never replaces a known one; a new non-zero id is stored and logged once.
    if (header.sessionId != 0 && header.sessionId != sessionId_) {
        sessionId_ = header.sessionId;
        onHubSession();
    }
    // Created after the header checks, so a rejected datagram causes no start or end calls.
    const PacketScope scope(handler_);
    hub::RecordWalker walker(datagram);
    hub::RecordView record;
    for (;;) {
        switch (walker.next(record)) {
            case hub::RecordWalker::Step::end:
                return;
            // Stops the walk; the handler still gets its end call from the scope.
            case hub::RecordWalker::Step::malformed:
                hooks_.log.line(kFormatError);
                return;
            case hub::RecordWalker::Step::record:
                break;
        }
        switch (record.type) {
            case hub::kMotionSensorRecord:
                handler_.onImuRecord(record.bytes);
                break;
            case hub::kButtonRecord:
                handler_.onButtonRecord(record.bytes);
                break;
            case hub::kBeaconReport:
                handler_.onBeaconReport(record.bytes);
                break;
            case hub::kSimulatorOrientation:
                handler_.onSimulatorOrientation(record.bytes);
                break;
            // Unknown types are skipped. The text is built only when the data log is on. The
            // format prints type 0x5 as "0x05" and 0x1a as "0x01a".
            default:
                if (hooks_.log.dataOn()) {
                    char text[48];
                    std::snprintf(text, sizeof text, "Packet type: 0x0%x not implemented",
                                  static_cast<unsigned>(record.type));
                    hooks_.log.data(text);
                }
                break;
        }
    }
}

void HubParser::onHubSession() { hooks_.log.line("New Chronode session: " + std::to_string(sessionId_)); }

}  // namespace pontel
