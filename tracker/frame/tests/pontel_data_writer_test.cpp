/*
 * Checks that PontelDataWriter turns a data message holding one record into exactly the bytes the
 * generic codec produces, and that it refuses the message when its shape is one it does not
 * handle. codec() is the reference encoder, and messageOf wraps a single record into a message.
 * randomData varies every part of a record that changes the output. Each refusal must return false
 * and leave the output buffer empty, so the caller can fall back to the codec.
 */
#include "tracker/frame/pontel_data_writer.h"

#include "core/protocol/messages/codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using vexmark::PontelBeaconData;
using vexmark::PontelData;
using vexmark::protocol::PontelDataMessage;

// Copies the codec's char bytes into uint8 so they compare directly with the writer's output
// buffer.
Bytes codec(const PontelDataMessage& message) {
    const std::vector<char> bytes = vexmark::protocol::encodeMessage(message);
    return Bytes(bytes.begin(), bytes.end());
}

boost::shared_ptr<PontelBeaconData> beaconData() { return boost::shared_ptr<PontelBeaconData>(new PontelBeaconData); }

PontelDataMessage messageOf(boost::shared_ptr<PontelData> data) {
    PontelDataMessage message;
    message.data.push_back(std::move(data));
    return message;
}

// Random records of every shape the beacon data can take: which optionals are
// set, how many LEDs and buttons, and where in the map each class first
// occurs all change what the archive writes.
boost::shared_ptr<PontelData> randomData(std::mt19937& rng) {
    // pick(n) yields 0 to n-1 by modulo, and real() draws uniformly from -1000 to 1000.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto real = [&] { return std::uniform_real_distribution<double>(-1e3, 1e3)(rng); };
    auto data = boost::make_shared<PontelData>();
    // The name length runs from 0 to 11, so empty names are covered too.
    data->clientName = std::string(std::size_t(pick(12)), 'n');
    // A quarter of the records set the text and values; the rest keep empty and zero values.
    data->secondText = pick(4) == 0 ? "text" : "";
    data->firstValue = pick(4) == 0 ? real() : 0.0;
    data->secondValue = pick(4) == 0 ? real() : 0.0;
    // Two records in three carry a frame number and the rest leave the optional unset.
    if (pick(3) != 0)
        data->frameNumber = std::uint32_t(rng());
    // Between zero and five beacons per record.
    const int beacons = pick(6);
    for (int i = 0; i < beacons; ++i) {
        auto b = beaconData();
        if (pick(2))
            b->position = Eigen::Vector3d(real(), real(), real());
        if (pick(2))
            b->orientation = Eigen::Quaterniond(real(), real(), real(), real());
        for (std::uint32_t index = 0; index < 3; ++index)
            if (pick(3))
                b->ledPositions[index] = Eigen::Vector3d(real(), real(), real());
        // Up to two button entries on indices 0 to 3; a repeated index overwrites, so the map can
        // end up with one entry.
        for (int k = pick(3); k > 0; --k)
            b->buttons[std::uint32_t(pick(4))] = pick(2) != 0;
        if (pick(4) == 0)
            b->battery = float(real());
        // Keys are drawn from 70000 suffixes of varying digit count; a repeated key replaces the
        // earlier beacon, so the map may hold fewer than `beacons` entries.
        data->beacons["1|Name/Device0/" + std::to_string(pick(70000))] = b;
    }
    return data;
}

TEST(PontelDataWriter, WritesTheCodecsBytesForEveryShape) {
    // A fixed seed makes a failing round reproducible from the round number printed with the
    // assertion.
    std::mt19937 rng(20261214);
    pontel::PontelDataWriter writer;
    Bytes written;
    for (int round = 0; round < 3000; ++round) {
        const PontelDataMessage message = messageOf(randomData(rng));
        // `written` is reused across rounds, so equality with the codec also requires the writer
        // to replace rather than append to its output.
        ASSERT_TRUE(writer.write(message, written)) << round;
        ASSERT_EQ(written, codec(message)) << round;
    }
}

// The version string must come from the message itself; a short distinctive value shows it is not
// a fixed one.
TEST(PontelDataWriter, VersionTextIsTheMessages) {
    PontelDataMessage message = messageOf(boost::make_shared<PontelData>());
    message.version = "X9z";
    pontel::PontelDataWriter writer;
    Bytes written;
    ASSERT_TRUE(writer.write(message, written));
    EXPECT_EQ(written, codec(message));
}

// Five refused shapes: one beacon object under two keys, a null beacon, a null record, no record
// at all, and two records.
TEST(PontelDataWriter, LeavesOtherShapesToTheCodec) {
    auto shared = beaconData();
    auto twice = boost::make_shared<PontelData>();
    twice->beacons = {{"a", shared}, {"b", shared}};
    auto withNull = boost::make_shared<PontelData>();
    withNull->beacons = {{"a", beaconData()}, {"b", nullptr}};
    PontelDataMessage two = messageOf(boost::make_shared<PontelData>());
    two.data.push_back(boost::make_shared<PontelData>());

    pontel::PontelDataWriter writer;
    // Starting non-empty shows that a refusal clears the buffer rather than leaving stale bytes.
    Bytes written{1, 2, 3};
    for (const PontelDataMessage& message :
         {messageOf(twice), messageOf(withNull), messageOf(nullptr), PontelDataMessage{}, two}) {
        EXPECT_FALSE(writer.write(message, written));
        EXPECT_TRUE(written.empty());
    }
}

}  // namespace
