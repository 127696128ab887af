/*
 * Builds command datagrams for the beacon hub and sends them through a MotionSender. Each record
 * gets a seven-byte header with sequence, type and length. It is then wrapped in a hub packet
 * header carrying the hub id and the total size. Sequence numbers come from the sender's own
 * counter, which is advanced and stored back. Anything else using that sender therefore shares the
 * numbering. The two public commands check that the sender is ready; sendHubCommand itself does
 * not.
 */
#include "tracker/hub/hub_commands.h"

#include "core/hub/hub_packet.h"

#include <algorithm>

namespace pontel {

namespace {

const char* const kNotReady = "Chronode sender is not ready yet";

// Sequence, type, length: the seven bytes every record starts with.
void writeRecordHeader(std::uint8_t* at, std::uint32_t sequence, std::uint8_t type, std::size_t length) {
    // The length is narrowed to 16 bits; the records built here are fixed-size arrays.
    hub::putU32(at + hub::kRecordSequenceOffset, sequence);
    at[hub::kRecordTypeOffset] = type;
    hub::putU16(at + hub::kRecordLengthOffset, static_cast<std::uint16_t>(length));
}

}  // namespace

HubCommands::HubCommands(MotionSender& commandSender, std::function<std::uint16_t()> hubId, HubLog log)
    : sender_(commandSender), hubId_(std::move(hubId)), log_(std::move(log)) {}

std::uint32_t HubCommands::nextSequence() {
    // Writing the advanced value back makes the next record, and any other user of this sender,
    // continue from it.
    const int sequence = nextSendSequence(sender_.sequence());
    sender_.setSequence(sequence);
    return static_cast<std::uint32_t>(sequence);
}

void HubCommands::sendPowerMode() {
    if (!sender_.ready()) {
        log_.line(kNotReady);
        return;
    }
    log_.data("Sending Power Mode packet for 12 beacons");
    // Each beacon slot is sent as its own packet with its own sequence number.
    for (int index = 0; index < kPowerModeBeacons; ++index) {
        std::array<std::uint8_t, hub::kPowerModeRecordSize> record{};
        writeRecordHeader(record.data(), nextSequence(), hub::kPowerModeRecord, record.size());
        // Byte 7 holds the slot index and byte 8 the power-mode value.
        record[7] = static_cast<std::uint8_t>(index);
        record[8] = kPowerMode;
        // Without a hub id hook, the commands go to hub id 0.
        sendHubCommand(hubId_ ? hubId_() : 0, record);
    }
}

void HubCommands::sendSummaryRequest() {
    if (!sender_.ready()) {
        log_.line(kNotReady);
        return;
    }
    std::array<std::uint8_t, hub::kSummaryRequestSize> record{};
    writeRecordHeader(record.data(), nextSequence(), hub::kSummaryRequest, record.size());
    sendHubCommand(hubId_ ? hubId_() : 0, record);
    log_.line("Summary request sent");
}

void HubCommands::sendHubCommand(std::uint16_t hubId, std::span<const std::uint8_t> record) {
    // packet_ is reused across sends and sized to the header plus the record.
    packet_.resize(hub::kHeaderSize + record.size());
    hub::writeHeader(packet_.data(), hubId, static_cast<std::uint32_t>(packet_.size()), 0);
    std::copy(record.begin(), record.end(), packet_.begin() + hub::kHeaderSize);
    // The tag is the sender's current sequence, which is the value nextSequence just stored for
    // this record.
    sender_.send(packet_, sender_.sequence());
}

}  // namespace pontel
