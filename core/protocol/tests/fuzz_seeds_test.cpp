// The seed corpus of the decoding fuzz target (tests/fuzz_seeds): one encoded
// instance of every controller-link message class that core carries, each with
// every field set, so that fuzzing starts from every loader. This test builds
// them and fails when a committed seed differs; run it with
// ST_WRITE_FUZZ_SEEDS=1 in the environment to write them after a change:
//   ST_WRITE_FUZZ_SEEDS=1 build/test/core/protocol/core_protocol_tests --gtest_filter='FuzzSeeds.*'
// (LocalSettingsMessage is the tracker's and not in core's factory.)

#include "core/protocol/messages/codec.h"
#include "core/protocol/messages/general_messages.h"
#include "core/protocol/messages/internal_error_message.h"
#include "core/protocol/messages/payload_messages.h"
#include "core/protocol/tests/archive_support.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef ST_FUZZ_SEEDS_DIR
#error "ST_FUZZ_SEEDS_DIR names the seed folder"
#endif

namespace {

using namespace vexmark::protocol;
using vexmark::archive::testing::hexVector;
using vexmark::archive::testing::kHeaderHex;

// file is the name under ST_FUZZ_SEEDS_DIR, and payload is the exact bytes written there and
// compared against it.
struct Seed {
    std::string file;
    std::vector<char> payload;
};

// Builds a beacon at path "NaturalPoint|Stage/Device0/" plus name, with nonzero scalars and all
// three LEDs pointing back at it. Each LED's id and offset depend on its index: for i = 2, ledId
// is 12 and offset is (0.2, 0, -0.1).
boost::shared_ptr<vexmark::data::Beacon> beacon(const std::string& name) {
    auto b = boost::make_shared<vexmark::data::Beacon>("NaturalPoint|Stage/Device0/" + name, name);
    b->number = 7;
    b->firstVector = vexmark::Double3D(1.0, 2.0, 3.0);
    b->secondVector = vexmark::Double3D(-1.0, 0.5, 0.25);
    b->value = 1.5f;
    b->tag[0] = 'A';
    for (int i = 0; i < 3; ++i) {
        auto led = boost::make_shared<vexmark::data::BeaconLED>(i, b.get());
        led->ledId = static_cast<std::uint16_t>(10 + i);
        led->offset = vexmark::Double3D(0.1 * i, 0.0, -0.1);
        b->leds[static_cast<std::size_t>(i)] = led;
    }
    return b;
}

// The mode argument keeps separate instances apart in the payload; the quaternion has w = 0 and x
// = 1 in Eigen's (w, x, y, z) order.
boost::shared_ptr<BeaconProperties> properties(int mode) {
    auto p = boost::make_shared<BeaconProperties>();
    p->offset = Eigen::Vector3d(0.5, -0.5, 1.0);
    p->rotation = Eigen::Quaterniond(0.0, 1.0, 0.0, 0.0);
    p->firstFlag = false;
    p->positionMode = mode;
    return p;
}

// The loop sets elements 0, 5, 10 and 15 of the 16-element transform, the diagonal of a 4×4 array.
// Each call takes a different shape subclass, so every shape loader is seeded.
boost::shared_ptr<vexmark::data::KeshZone> zone(boost::shared_ptr<vexmark::data::KeshZoneShape> shape) {
    auto z = boost::make_shared<vexmark::data::KeshZone>();
    z->firstText = "zone";
    z->secondText = "stage left";
    for (int i = 0; i < 16; i += 5)
        z->transform[i] = 1.0;
    z->shape = std::move(shape);
    return z;
}

// add encodes each message at the moment it is called, so later changes to the local message
// objects never reach a payload that is already stored.
std::vector<Seed> seeds() {
    std::vector<Seed> out;
    const auto add = [&out](const std::string& file, const AbstractMessage& m) {
        out.push_back({file, encodeMessage(m)});
    };

    HelloMessage hello;
    hello.clientType = 1;
    hello.clientName = "Stage";
    add("hello", hello);

    add("internal_error", InternalErrorMessage(InternalErrorMessage::ErrorVersion, "not carried"));

    ClientSettingsMessage clientSettings;
    auto settings = boost::make_shared<NaturalPointSettings>();
    settings->type = "NaturalPoint";
    settings->device = boost::make_shared<vexmark::data::NaturalPointDevice>("Device0");
    settings->device->motionSources["1"] = beacon("1");
    settings->device->motionSources["2"] = beacon("2");
    clientSettings.settings = settings;
    add("client_settings", clientSettings);

    ConfigMessage config;
    auto npConfig = boost::make_shared<NaturalPointConfig>();
    npConfig->firstText = "first";
    npConfig->number = 3;
    npConfig->secondText = "second";
    // shared is placed both here and in chapterBeaconProperties[4], so the seed holds one object
    // reached twice.
    const auto shared = properties(7);
    npConfig->beaconProperties["1|Stage/Device0/1"] = shared;
    npConfig->beaconProperties["1|Stage/Device0/2"] = properties(1);
    npConfig->suppressEuler = 1;
    npConfig->zones["riser"] = zone(boost::make_shared<vexmark::data::KeshZoneRiser>(1.0, 2.0, 0.5));
    npConfig->zones["cylinder"] = zone(boost::make_shared<vexmark::data::KeshZoneCylinder>(1.0, 1.5, 2.0));
    npConfig->zones["sphere"] = zone(boost::make_shared<vexmark::data::KeshZoneSphere>(1.0, 0.5));
    npConfig->chapterBeaconProperties[4]["1|Stage/Device0/1"] = shared;
    config.config = npConfig;
    add("config", config);

    // One key three times over: the map keeps the first entry, the other two
    // live on beside it.
    ConfigMessage repeated;
    // The keys key1, key2 and key3 have equal length, so overwriting the first occurrence of
    // "key2" and "key3" in the bytes with "key1" leaves a well-formed archive that holds one key
    // three times.
    auto repeatedConfig = boost::make_shared<NaturalPointConfig>();
    for (int i = 1; i <= 3; ++i)
        repeatedConfig->beaconProperties["key" + std::to_string(i)] = properties(i);
    repeated.config = repeatedConfig;
    std::vector<char> payload = encodeMessage(repeated);
    for (const std::string key : {"key2", "key3"})
        std::copy_n("key1", 4, std::search(payload.begin(), payload.end(), key.begin(), key.end()));
    out.push_back({"config_duplicate_keys", payload});

    CommandMessage command;
    command.command = CommandMessage::CommandDisconnect;
    add("command", command);

    GenericAckMessage ack(config);
    ack.text = "Configuration received";
    ack.status = 1;
    add("generic_ack", ack);

    ChapterMessage chapter;
    chapter.kind = ChapterMessage::ChapterDefinitionsAndChange;
    chapter.chapter = 5;
    add("chapter", chapter);

    BeaconButtonMessage button;
    button.number = 2;
    button.text = "pressed";
    add("beacon_button", button);

    CheckLagMessage lag;
    lag.number = 5;
    lag.value = 0.5;
    add("check_lag", lag);

    // Nothing writes a CalDataMessage and nothing decodes its key; its bytes
    // (class version 0, no fixtures) are written out by hand.
    out.push_back({"cal_data", hexVector("42 00 0a " + kHeaderHex +
                                         " 00 | 00 00 00 00"
                                         " 00 | 00 00 00 00 | 02 00 00 00 'B4'"
                                         " 00 | 02 00 00 00 | 00 00 00 00 | 00 01 00 00 00"
                                         " 01 | 00 00 00 00 | 00 00 00 00"
                                         " ff ff")});

    PontelDataMessage data;
    auto frame = boost::make_shared<vexmark::PontelData>();
    frame->clientName = "Stage";
    auto beaconData = boost::make_shared<vexmark::PontelBeaconData>();
    beaconData->ledPositions[0] = Eigen::Vector3d(4.0, 5.0, 6.0);
    beaconData->ledPositions[2] = Eigen::Vector3d(1.0, 2.0, 3.0);
    beaconData->buttons[1] = true;
    beaconData->battery = 87.5f;
    beaconData->position = Eigen::Vector3d(2.5, 3.5, 4.5);
    beaconData->orientation = Eigen::Quaterniond(1.0, 0.0, 0.0, 0.0);
    frame->beacons["1|Stage/Device0/1"] = beaconData;
    frame->beacons["1|Stage/Device0/2"] = boost::make_shared<vexmark::PontelBeaconData>();
    frame->secondText = "text";
    frame->firstValue = 0.25;
    frame->secondValue = 0.75;
    frame->frameNumber = 4;
    data.data.push_back(frame);
    add("pontel_data", data);

    CalMotionSourceMessage calibration;
    calibration.text = "1|Stage/Device0/1";
    add("cal_motion_source", calibration);

    TrackingModeMessage mode;
    mode.tracking = true;
    mode.mode = TrackingModeMessage::Mode(1);
    add("tracking_mode", mode);

    FixturePropertyOverrideMessage fixture;
    fixture.fixture = "F";
    fixture.flag = true;
    fixture.firstValue = 1.0;
    fixture.secondValue = 2.0;
    fixture.thirdValue = 3.0;
    add("fixture_property", fixture);

    PontelBeaconButtonEventMessage buttonEvent;
    buttonEvent.event = boost::make_shared<vexmark::BeaconButtonEvent>();
    buttonEvent.event->beaconPath = "1|Stage/Device0/1";
    buttonEvent.event->event = 2;
    buttonEvent.event->button = 1;
    add("button_event", buttonEvent);
    return out;
}

// A file that cannot be opened reads as an empty vector, so a missing seed fails the comparison
// instead of throwing.
std::vector<char> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// cal_data must fail with ErrorUnknownMessage because its key is not registered, and
// internal_error decodes to ErrorInternal with empty text because its code and text are never
// written. Every other seed must decode to a message whose type and subtype equal bytes 1 and 2 of
// its own payload.
TEST(FuzzSeeds, OneSeedOfEveryMessageClassDecodesToItsClass) {
    const std::vector<Seed> all = seeds();
    // Every message class but the tracker's LocalSettingsMessage, and a
    // configuration holding one key three times.
    EXPECT_EQ(all.size(), 16u);
    for (const Seed& seed : all) {
        SCOPED_TRACE(seed.file);
        const auto decoded = decodeMessage(seed.payload);
        const auto* error = dynamic_cast<const InternalErrorMessage*>(decoded.get());
        if (seed.file == "cal_data") {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code, InternalErrorMessage::ErrorUnknownMessage);
        } else if (seed.file == "internal_error") {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code, InternalErrorMessage::ErrorInternal);
            EXPECT_EQ(error->text, "");
        } else {
            EXPECT_EQ(error, nullptr) << error->text;
            // The casts read the bytes as unsigned, so a plain char that is signed cannot turn a
            // byte of 128 or more into a negative number.
            EXPECT_EQ(decoded->getType(), static_cast<std::uint8_t>(seed.payload[1]));
            EXPECT_EQ(decoded->getSubtype(), static_cast<std::uint8_t>(seed.payload[2]));
        }
    }
}

// Only when ST_WRITE_FUZZ_SEEDS is exactly "1" is every entry in the folder removed and each seed
// written again, so files of seeds that were dropped disappear. The count and the byte comparisons
// run either way, so a writing run also checks what it has just written.
TEST(FuzzSeeds, TheCommittedSeedsAreTheseExactly) {
    const std::filesystem::path folder = ST_FUZZ_SEEDS_DIR;
    const char* write = std::getenv("ST_WRITE_FUZZ_SEEDS");
    const std::vector<Seed> all = seeds();
    if (write != nullptr && std::string(write) == "1") {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            std::filesystem::remove(entry.path());
        for (const Seed& seed : all)
            std::ofstream(folder / seed.file, std::ios::binary)
                .write(seed.payload.data(), static_cast<std::streamsize>(seed.payload.size()));
    }
    // Only regular files are counted, so any extra file in the folder fails the count while
    // subfolders are ignored.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, all.size());
    for (const Seed& seed : all) {
        SCOPED_TRACE(seed.file);
        EXPECT_EQ(readFile(folder / seed.file), seed.payload)
            << "run with ST_WRITE_FUZZ_SEEDS=1 to write the seeds again";
    }
}

}  // namespace
