/*
 * Test harness for the hub record handlers. Hub wires a real BeaconTable, FrameProcessor and
 * HubRecords together, drives every clock hook from one settable nanosecond counter and captures
 * every output sink. Free functions build the byte records those handlers take: a header of
 * sequence, type and length, followed by a button, status or dedicated-report body. describe turns
 * each captured internal-output datagram back into a short line, so tests can compare whole
 * message sequences as strings.
 */
#pragma once
// A hub side over a real beacon table, with every sink captured.

#include "core/hub/hub_packet.h"
#include "core/led/led_mapping_info.h"
#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/payload_messages.h"
#include "core/testing/hex_bytes.h"
#include "tracker/frame/frame_processor.h"
#include "tracker/frame/tests/frame_test_support.h"
#include "tracker/hub/hub_parser.h"
#include "tracker/hub/hub_records.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace hub_test {

using core_testing::Bytes;
using core_testing::hex;

// A whole record: sequence, type, length, body.
inline Bytes record(std::uint8_t type, const Bytes& body, std::uint32_t sequence = 1) {
    // The sequence goes at offset 0, the type at 4 and the length at 5; the length counts the
    // header plus the body.
    Bytes r(hub::kRecordHeaderSize);
    hub::putU32(r.data(), sequence);
    r[4] = type;
    hub::putU16(r.data() + 5, static_cast<std::uint16_t>(hub::kRecordHeaderSize + body.size()));
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

// Three bytes: the id, then the button bit mask.
inline Bytes buttonBody(std::uint16_t id, std::uint8_t bits) {
    Bytes b;
    hub::appendU16(b, id);
    hub::appendU8(b, bits);
    return b;
}

// Beacon report head: 0xFABC, 0xABCD0000, id, 1, sub-kind.
inline Bytes reportHead(std::uint16_t id, std::uint8_t subKind) {
    Bytes b;
    hub::appendU16(b, 0xFABC);
    hub::appendU32(b, 0xABCD0000);
    hub::appendU16(b, id);
    hub::appendU8(b, 1);
    hub::appendU8(b, subKind);
    return b;
}

// Status report as the emulator sends it: 145 bytes, no sensor data.
inline Bytes statusBody(std::uint16_t id, std::uint8_t buttons, std::array<std::uint8_t, 3> codes,
                        std::uint8_t battery) {
    // Sub-kind 'K' gives a status report. After the 10-byte head come a zero, the button bits,
    // 100, the three short codes and the battery byte.
    Bytes b = reportHead(id, 'K');
    b.insert(b.end(), {0, buttons, 100, codes[0], codes[1], codes[2], battery});
    // Zero padding up to a 145-byte record leaves the sample area empty.
    b.resize(145 - hub::kRecordHeaderSize, 0);
    return b;
}

// Dedicated report: kind at +18, marker 4 at +19, sequence at +20, then `rest` from +21.
inline Bytes dedicatedBody(std::uint16_t id, std::uint8_t kind, std::uint8_t sequence, const Bytes& rest,
                           std::uint8_t subKind = 4) {
    Bytes b = reportHead(id, subKind);
    // The head is 10 bytes, so these four bytes land at body indices 10-13 (record offsets 17-20)
    // and rest starts at record offset 21.
    b.insert(b.end(), {0, kind, 4, sequence});
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

inline Bytes datagram(std::uint16_t hubId, std::uint32_t session, const std::vector<Bytes>& records) {
    hub::PacketWriter w(hubId, session);
    for (const Bytes& r : records) {
        // Strips the 7-byte header; PacketWriter takes the sequence and type separately.
        Bytes body(r.begin() + 7, r.end());
        w.addRecord(hub::getU32(r, 0), r[4], body);
    }
    return Bytes(w.bytes().begin(), w.bytes().end());
}

// One internal-output datagram in words: "event b<button> <kind>" or
// "data <path> battery=<value|none> buttons={<b>:<0|1>,...}".
inline std::string describe(const Bytes& bytes) {
    const std::vector<char> payload(bytes.begin(), bytes.end());
    const std::unique_ptr<vexmark::protocol::AbstractMessage> message = vexmark::protocol::decodeMessage(payload);
    if (auto* e = dynamic_cast<vexmark::protocol::PontelBeaconButtonEventMessage*>(message.get())) {
        // Indexed by the event code; codes 3 and above print as "?".
        static const char* const kinds[] = {"release", "press", "double"};
        return "event b" + std::to_string(e->event->button) + " " +
               (e->event->event < 3 ? kinds[e->event->event] : "?") + " " + e->event->beaconPath;
    }
    auto* d = dynamic_cast<vexmark::protocol::PontelDataMessage*>(message.get());
    // Only a data message holding exactly one entry with exactly one beacon is rendered.
    if (!d || d->data.size() != 1 || d->data[0]->beacons.size() != 1)
        return "undecodable";
    const auto& [path, beacon] = *d->data[0]->beacons.begin();
    std::string text = "data " + path + " battery=";
    if (beacon->battery) {
        char v[32];
        // %.9g prints enough digits to tell floats apart, e.g. 34.2105255 for a battery byte of
        // 200.
        std::snprintf(v, sizeof v, "%.9g", *beacon->battery);
        text += v;
    } else {
        text += "none";
    }
    text += " buttons={";
    for (const auto& [b, pressed] : beacon->buttons)
        text += std::to_string(b) + ":" + (pressed ? "1" : "0") + ",";
    return text + "} client=" + d->data[0]->clientName;
}

struct Hub {
    // Declared first because table refers to it and members are built in declaration order.
    LEDMappingInfo ledSet;
    // Clock in nanoseconds read by every clock hook; tests set it directly.
    std::int64_t now = 0;
    int refreshes = 0;
    int deviceReports = 0;
    pontel::BeaconTable table{ledSet,
                              {[this] { ++refreshes; }, [this] { ++deviceReports; }, [this] { return now; }, {}}};
    LocalSettings settings;
    frame_test::RecordingSender internal;
    frame_test::RecordingSender zelpom;
    // Built after table, settings and internal, which it takes.
    pontel::FrameProcessor processor{table, nullptr, settings, internal, zelpom, {}};
    std::vector<std::string> log;
    std::vector<std::string> dataLog;
    bool dataOn = true;
    // Declared last, so the processor and the log vectors it reaches through its hooks already
    // exist. The last hook gives now in seconds.
    pontel::HubRecords records{
        table, settings, internal,
        pontel::HubRecords::Hooks{hubLog(), [this] { return now; },
                                  [this](std::uint16_t id) { return processor.motionSourcePath(id); },
                                  [this] { return static_cast<double>(now) / 1e9; }}};

    Hub() { ledSet.loadPatternSet(12); }

    // The lambdas capture this, so a Hub must stay at the address where it was built.
    pontel::HubLog hubLog() {
        return {[this](const std::string& line) { log.push_back(line); },
                [this](const std::string& line) { dataLog.push_back(line); }, [this] { return dataOn; }};
    }

    // Precondition: ledId is in the loaded pattern set, because findById's result is dereferenced
    // directly.
    std::uint8_t shortCode(int ledId) const { return ledSet.findById(ledId)->shortCode; }
    std::array<std::uint8_t, 3> codesOf(std::array<int, 3> ledIds) const {
        return {shortCode(ledIds[0]), shortCode(ledIds[1]), shortCode(ledIds[2])};
    }
    // A beacon whose LED ids are 3 id + 1 .. 3 id + 3.
    std::array<int, 3> ledIdsOf(std::uint16_t id) const { return {3 * id + 1, 3 * id + 2, 3 * id + 3}; }
    boost::shared_ptr<pontel::BeaconDetail> addBeacon(std::uint16_t id) {
        return table.createBeacon(id, ledIdsOf(id), 0);
    }

    // Datagrams in send order, each rendered by describe.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& d : internal.sent)
            out.push_back(describe(d.bytes));
        return out;
    }
    std::string path(std::uint16_t id) const { return processor.motionSourcePath(id); }
};

}  // namespace hub_test
