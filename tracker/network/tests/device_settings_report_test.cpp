// The device settings report: bytes on the wire, read back, and when it leaves.

#include "tracker/network/device_settings_report.h"
#include "tracker/network/tests/network_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

using namespace network_test;
namespace protocol = vexmark::protocol;

// Bytes written out by hand: hex pairs (blanks and bars ignored) and texts.
class Hand {
public:
    Hand& hex(const std::string& text) {
        std::istringstream in(text);
        std::string token;
        while (in >> token)
            if (token != "|")
                bytes_.push_back(static_cast<char>(std::stoi(token, nullptr, 16)));
        return *this;
    }
    Hand& chars(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    // A text with its 4-byte length.
    Hand& text(const std::string& t) {
        char length[4] = {static_cast<char>(t.size()), 0, 0, 0};
        bytes_.insert(bytes_.end(), length, length + 4);
        return chars(t);
    }
    const std::vector<char>& bytes() const { return bytes_; }

private:
    std::vector<char> bytes_;
};

std::string dump(const std::vector<char>& bytes) {
    std::string out;
    char cell[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, "%02x", static_cast<unsigned char>(bytes[i]));
        out += cell;
        out += (i % 16 == 15) ? "\n" : " ";
    }
    return out;
}

pontel::BeaconTable::Map table(std::initializer_list<std::pair<int, std::array<int, 3>>> entries) {
    pontel::BeaconTable::Map map;
    for (const auto& [id, leds] : entries) {
        boost::shared_ptr<pontel::BeaconDetail> detail(new pontel::BeaconDetail);
        detail->id = static_cast<std::uint16_t>(id);
        detail->ledIds = leds;
        map[detail->id] = detail;
    }
    return map;
}

const char* const kZeroVector =
    "03 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00 | 00 00 00 00 00 00 00 00";

// Payload head up to and including the device's class information: message
// (class 0), its base (1), the settings pointer (2), the base settings class
// registered by the pointer (3), NaturalPointSettings (4, with its key), the
// device pointer (5) and the device (6, registered by its own pointer: no key).
Hand head() {
    Hand h;
    h.hex("42 00 02").text("serialization::archive").hex("0a 00");
    h.hex("00 | 00 00 00 00");                    // message: untracked, version 0
    h.hex("00 | 00 00 00 00").text("B4");         // base part and its version text
    h.hex("00 | 01 00 00 00");                    // shared pointer: untracked, version 1
    h.hex("04 00").text("NaturalPointSettings");  // class id 4, first time: its key
    h.hex("01 | 00 00 00 00 | 00 00 00 00");      // tracked, version 0, object 0
    h.hex("01 | 00 00 00 00 | 01 00 00 00");      // base settings part: tracked, object 1
    h.text("constant");
    h.hex("00 | 01 00 00 00");                        // device pointer
    h.hex("06 00 | 01 | 00 00 00 00 | 02 00 00 00");  // device: class 6, tracked, object 2
    return h;
}

TEST(DeviceSettingsBytes, EmptyTable) {
    Hand expected = head();
    expected.hex("00 | 00 00 00 00 | 00 00 00 00 | 00 00 00 00");  // map: info, count 0, item version 0
    expected.text("Device0");
    const auto payload = protocol::encodeMessage(*pontel::buildDeviceSettingsMessage({}));
    EXPECT_EQ(dump(payload), dump(expected.bytes()));
}

TEST(DeviceSettingsBytes, OneBeacon) {
    Hand e = head();
    e.hex("00 | 00 00 00 00 | 01 00 00 00 | 00 00 00 00");  // map (7): one entry, item version 0
    e.hex("00 | 00 00 00 00").text("7");                    // pair (8), its key
    e.hex("00 | 01 00 00 00");                              // pointer to the abstract base (9)
    e.hex("0a 00").text("VX_DATA_BEACON");                  // Beacon, class 10: key
    e.hex("01 | 00 00 00 00 | 03 00 00 00");                // tracked, object 3
    e.hex("00 | 00 00 00 00");                              // MotionSource base part (11), untracked
    e.hex("00 00 00 00").text("7").text("");                // number, name, path
    e.hex("00 | 00 00 00 00").hex(kZeroVector);             // firstVector (class 12)
    e.hex(kZeroVector);                                     // secondVector
    e.hex("00 00 00 00 | 02 00 00 00 | 00 00");             // value, tag
    e.hex("00 | 00 00 00 00 | 03 00 00 00 | 01 00 00 00");  // leds vector (13): 3, item version 1
    const char* ledIds[] = {"05 00", "ff ff", "00 01"};
    const char* objectIds[] = {"04 00 00 00", "05 00 00 00", "06 00 00 00"};
    const char* indexes[] = {"00 00 00 00", "01 00 00 00", "02 00 00 00"};
    for (int i = 0; i < 3; ++i) {
        if (i == 0)
            e.hex("00 | 01 00 00 00 | 0f 00 | 01 | 00 00 00 00");  // LED pointer (14), BeaconLED (15) info
        else
            e.hex("0f 00");  // class reference
        e.hex(objectIds[i]).hex(indexes[i]);
        e.hex("0a 00 | 03 00 00 00");  // parent: reference to object 3
        e.text("/" + std::to_string(i)).text("LED " + std::to_string(i));
        e.hex(ledIds[i]).hex(kZeroVector);
    }
    e.text("Device0");
    const auto payload = protocol::encodeMessage(*pontel::buildDeviceSettingsMessage(table({{7, {5, -1, 256}}})));
    EXPECT_EQ(dump(payload), dump(e.bytes()));
}

class DeviceSettingsRoundTrip : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(DeviceSettingsRoundTrip, ReadsBackAsTheControllerSeesIt) {
    pontel::BeaconTable::Map beacons;
    for (int id : GetParam())
        beacons.merge(table({{id, {5, -1, 256}}}));
    const auto read = decodeAs<protocol::ClientSettingsMessage>(
        protocol::encodeMessage(*pontel::buildDeviceSettingsMessage(beacons)));
    ASSERT_TRUE(read);
    auto* settings = dynamic_cast<NaturalPointSettings*>(read->settings.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->type, "constant");
    ASSERT_TRUE(settings->device);
    EXPECT_EQ(settings->device->name, "Device0");
    std::vector<std::string> keys;
    for (const auto& [key, source] : settings->device->motionSources) {
        keys.push_back(key);
        auto* beacon = dynamic_cast<vexmark::data::Beacon*>(source.get());
        ASSERT_NE(beacon, nullptr);
        EXPECT_EQ(beacon->name, key);
        EXPECT_EQ(beacon->number, 0);
        EXPECT_EQ(beacon->path, "");
        ASSERT_EQ(beacon->leds.size(), 3u);
        const std::uint16_t ids[] = {5, 65535, 256};
        for (int i = 0; i < 3; ++i) {
            const auto& led = beacon->leds[static_cast<std::size_t>(i)];
            ASSERT_TRUE(led);
            EXPECT_EQ(led->index, i);
            EXPECT_EQ(led->parent, beacon);
            EXPECT_EQ(led->path, "/" + std::to_string(i));
            EXPECT_EQ(led->name, "LED " + std::to_string(i));
            EXPECT_EQ(led->ledId, ids[i]);
        }
    }
    // Keys order as texts: "12" before "3".
    std::vector<std::string> expected;
    for (int id : GetParam())
        expected.push_back(std::to_string(id));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

INSTANTIATE_TEST_SUITE_P(Tables, DeviceSettingsRoundTrip,
                         ::testing::Values(std::vector<int>{}, std::vector<int>{7}, std::vector<int>{3, 12}));

struct Report {
    std::shared_ptr<TcpLog> log = std::make_shared<TcpLog>();
    vexmark::comm::Messenger messenger{fakeTcpFactory(log)};
    ControllerCommModel model;
    RecordingDialog dialog{model};
    PontelVXClient client{&dialog};
    std::vector<std::string> lines;

    Report() { model.messenger = &messenger; }
    void send(const pontel::BeaconTable::Map& beacons, vxclient::data::VXClient* c) {
        pontel::sendDeviceSettings(beacons, c, [this](const std::string& l) { lines.push_back(l); });
    }
};

TEST(DeviceSettingsSend, ConnectedLinkCarriesItAndSaysSo) {
    Report r;
    r.model.connected = 1;
    const auto beacons = table({{3, {1, 2, 3}}});
    r.send(beacons, &r.client);
    EXPECT_EQ(r.lines, std::vector<std::string>{"Device settings sent to Controller"});
    ASSERT_EQ(r.log->payloads.size(), 1u);
    EXPECT_EQ(r.log->payloads[0], protocol::encodeMessage(*pontel::buildDeviceSettingsMessage(beacons)));
}

TEST(DeviceSettingsSend, LinkDownSendsNothingAndSaysSo) {
    Report r;
    r.send(table({{3, {1, 2, 3}}}), &r.client);
    EXPECT_EQ(r.lines, std::vector<std::string>{"Device settings not sent: no controller connection"});
    EXPECT_TRUE(r.log->ops.empty());
}

TEST(DeviceSettingsSend, NoClientDoesNothing) {
    Report r;
    r.model.connected = 1;
    r.send(table({{3, {1, 2, 3}}}), nullptr);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_TRUE(r.log->ops.empty());
}

}  // namespace
