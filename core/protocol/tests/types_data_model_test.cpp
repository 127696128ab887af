/*
 * Checks the tracker data model without any archive. It covers a Beacon's initial state, how a
 * BeaconLED gets its path and name from its index and parent, device comparison, and path
 * resolution. The ResolvePath fixture builds beacon "7" with three LEDs, beacon "8" with empty
 * slots, and an LED stored directly under "led". It then splits each path on "/" and passes the
 * first token to resolvePath; the table lists which paths yield a source and which yield null.
 */
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "core/protocol/types/data_model.h"

namespace {

using vexmark::data::Beacon;
using vexmark::data::BeaconLED;
using vexmark::data::MotionSource;
using vexmark::data::NaturalPointDevice;
using vexmark::data::PathTokenizer;

TEST(DataModel, BeaconStartsWithThreeEmptyLedSlotsAndZeros) {
    Beacon beacon("P", "7");
    EXPECT_EQ(beacon.getPath(), "P");
    EXPECT_EQ(beacon.getName(), "7");
    EXPECT_EQ(beacon.getNumber(), 0);
    EXPECT_EQ(beacon.firstVector, vexmark::Double3D());
    EXPECT_EQ(beacon.secondVector, vexmark::Double3D());
    EXPECT_EQ(beacon.value, 0.0f);
    EXPECT_EQ(beacon.tag[0], 0);
    EXPECT_EQ(beacon.tag[1], 0);
    ASSERT_EQ(beacon.leds.size(), 3u);
    for (const auto& led : beacon.leds)
        EXPECT_FALSE(led);
}

TEST(DataModel, LedPathAndNameFollowItsIndex) {
    Beacon beacon("P", "7");
    // The LED's path joins the parent's path and the index with "/", so index 2 under "P" gives
    // "P/2".
    BeaconLED led(2, &beacon);
    EXPECT_EQ(led.getPath(), "P/2");
    EXPECT_EQ(led.getName(), "2");
    EXPECT_EQ(led.parent, &beacon);
    EXPECT_EQ(led.ledId, 0);
    EXPECT_EQ(led.offset, vexmark::Double3D());

    // The tracker's beacons have an empty path.
    Beacon unnamed;
    EXPECT_EQ(BeaconLED(0, &unnamed).getPath(), "/0");
}

TEST(DataModel, DeviceCompareAlwaysEqual) {
    NaturalPointDevice a("Device0");
    NaturalPointDevice b("Other");
    EXPECT_TRUE(a.isEqual(b));
    // getMotionSources returns a reference to the member itself, not a copy.
    EXPECT_EQ(&a.getMotionSources(), &a.motionSources);
    EXPECT_EQ(a.getName(), "Device0");
}

class ResolvePath : public testing::Test {
protected:
    void SetUp() override {
        beacon = boost::make_shared<Beacon>("", "7");
        for (int i = 0; i < 3; ++i)
            beacon->leds[i] = boost::make_shared<BeaconLED>(i, beacon.get());
        device.motionSources["7"] = beacon;
        device.motionSources["8"] = boost::make_shared<Beacon>("", "8");  // LED slots empty
        device.motionSources["led"] = boost::make_shared<BeaconLED>(0, beacon.get());
    }

    MotionSource* resolve(const std::string& path) {
        // The tokenizer holds iterators into path, so its begin() is used only while this call
        // runs.
        PathTokenizer tokens(path, boost::char_separator<char>("/"));
        return device.resolvePath(tokens.begin());
    }

    NaturalPointDevice device{"Device0"};
    boost::shared_ptr<Beacon> beacon;
};

TEST_F(ResolvePath, Table) {
    struct Case {
        std::string path;
        MotionSource* expected;
    };
    // The first token must equal the device name exactly, including case. The second must be a key
    // of motionSources. A third must be a whole number from 0 to 2 naming a filled LED slot, and
    // only a Beacon entry accepts one.
    const Case cases[] = {
        {"", nullptr},
        {"Device0", nullptr},
        {"Device0/7", beacon.get()},
        {"Device0/7/0", beacon->leds[0].get()},
        {"Device0/7/1", beacon->leds[1].get()},
        {"Device0/7/2", beacon->leds[2].get()},
        {"Device0/7/3", nullptr},
        {"Device0/7/-1", nullptr},
        {"Device0/7/one", nullptr},
        {"Device0/7/1x", nullptr},
        {"Device0/8/1", nullptr},  // empty slot
        {"Device0/99", nullptr},
        {"Device0/led", nullptr},  // not a beacon
        {"X/7", nullptr},
        {"device0/7", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve(c.path), c.expected) << '"' << c.path << '"';
}

TEST_F(ResolvePath, BeaconResolvesFromItsOwnElement) {
    // The tokenizer keeps iterators into the text, so the texts must outlive it.
    const std::string led = "7/1", own = "7", empty;
    const boost::char_separator<char> slash("/");
    PathTokenizer toLed(led, slash), toOwn(own, slash), toNothing(empty, slash);
    // Called on the beacon itself, the first token is the beacon's own name, and an empty text
    // yields null.
    EXPECT_EQ(beacon->resolvePath(toLed.begin()), beacon->leds[1].get());
    EXPECT_EQ(beacon->resolvePath(toOwn.begin()), beacon.get());
    EXPECT_EQ(beacon->resolvePath(toNothing.begin()), nullptr);
}

}  // namespace
