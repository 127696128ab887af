/*
 * Pins the archive bytes of the client settings and configuration types, which travel as shared
 * pointers to their base classes. It also checks that reading restores the derived type, shared
 * objects and parent links. trackerSettings and sampleConfig build typical values, while
 * oneBeaconPrefix and ledBytes assemble a binary body piece by piece. Class ids follow the order
 * in which types first appear, and object ids follow the order in which tracked objects are
 * written. A derived object written through a pointer whose static type differs is named by a key
 * string at its first pointer; later pointers give only the class id.
 */
#include <string>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include "core/protocol/tests/types_support.h"
#include "core/protocol/types/client_settings.h"

namespace {

using types_test::binaryBody;
using types_test::Bytes;
using types_test::hexDump;
using types_test::loadBinaryBody;
using types_test::loadText;
using types_test::saveText;
using vexmark::data::Beacon;
using vexmark::data::BeaconLED;
using vexmark::data::KeshZone;
using vexmark::data::KeshZoneCylinder;
using vexmark::data::KeshZoneRiser;
using vexmark::data::KeshZoneSphere;
using vexmark::data::NaturalPointDevice;
using vxclient::data::VXClientConfigBase;
using vxclient::data::VXClientSettingsBase;

using SettingsPtr = boost::shared_ptr<VXClientSettingsBase>;
using ConfigPtr = boost::shared_ptr<VXClientConfigBase>;

// Little-endian IEEE-754 doubles, eight bytes each, so D0 is 0.0.
const char* const D0 = "00 00 00 00 00 00 00 00";
const char* const D1 = "00 00 00 00 00 00 f0 3f";  // 1.0
const char* const D2 = "00 00 00 00 00 00 00 40";  // 2.0
const char* const D3 = "00 00 00 00 00 00 08 40";  // 3.0
const char* const INFO = "00 00 00 00 00";         // untracked, class version 0
const char* const PTR_INFO = "00 01 00 00 00";     // a shared pointer: class version 1

// The tracker's report: one device "Device0", one beacon per id, three LEDs each.
boost::shared_ptr<NaturalPointSettings> trackerSettings(std::initializer_list<int> beaconIds) {
    auto settings = boost::make_shared<NaturalPointSettings>();
    settings->type = "constant";
    settings->device = boost::make_shared<NaturalPointDevice>("Device0");
    for (int id : beaconIds) {
        // Built with an empty path and name; only the name is set, to the id.
        auto beacon = boost::make_shared<Beacon>("", "");
        beacon->name = std::to_string(id);
        settings->device->motionSources[beacon->name] = beacon;
        for (int i = 0; i < 3; ++i) {
            auto led = boost::make_shared<BeaconLED>(i, beacon.get());
            // ledId is id * 10 + i, so beacon 12's LEDs get 120, 121 and 122. These are the
            // two-byte values 78 00, 79 00 and 7a 00 passed to ledBytes.
            led->ledId = static_cast<std::uint16_t>(id * 10 + i);
            led->name = "LED " + std::to_string(i);
            beacon->leds[i] = led;
        }
    }
    return settings;
}

// Written as the messages carry them: a shared pointer to the base class at
// the root. Class ids: 0 the base pointer, 1 the base, 2 the derived class.
TEST(SettingsBytes, EmptyDevice) {
    const SettingsPtr root = trackerSettings({});
    const std::string expected = Bytes()
                                     .hex(PTR_INFO)
                                     .hex("02 00 | 14 00 00 00")
                                     .chars("NaturalPointSettings")
                                     .hex("01 00 00 00 00 | 00 00 00 00")  // tracked, object id 0
                                     .hex("01 00 00 00 00 | 01 00 00 00")  // base part, object id 1
                                     .hex("08 00 00 00")
                                     .chars("constant")
                                     .hex(PTR_INFO)                                // device pointer, class id 3
                                     .hex("04 00 | 01 00 00 00 00 | 02 00 00 00")  // no key: static type = dynamic
                                     .hex(INFO)
                                     .hex("00 00 00 00 | 00 00 00 00")  // empty motionSources
                                     .hex("07 00 00 00")
                                     .chars("Device0")
                                     .str();
    const std::string body = binaryBody(root);
    EXPECT_EQ(hexDump(body), hexDump(expected));

    SettingsPtr read;
    // The body is read through the base pointer. The key makes the reader build a
    // NaturalPointSettings, which the dynamic_cast confirms.
    loadBinaryBody(expected, read);
    auto* settings = dynamic_cast<NaturalPointSettings*>(read.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->type, "constant");
    ASSERT_TRUE(settings->device);
    EXPECT_EQ(settings->device->name, "Device0");
    EXPECT_TRUE(settings->device->motionSources.empty());
}

// One LED of beacon "12" (class ids: 8 Beacon, 12 the LED pointer, 13 BeaconLED).
std::string ledBytes(bool first, int index, const char* ledId, const char* objectId) {
    Bytes b;
    // The first LED introduces the pointer's class information and BeaconLED's: class id 13,
    // tracking 1, version 0.
    if (first)
        b.hex(PTR_INFO).hex("0d 00 | 01 00 00 00 00");  // class info of BeaconLED
    else
        b.hex("0d 00");  // class id reference
    b.hex(objectId);     // the MotionSource base part's class information came with the beacon
    // The slot index as an int32.
    b.hex(index == 0 ? "00 00 00 00" : index == 1 ? "01 00 00 00" : "02 00 00 00");
    b.hex("08 00 | 03 00 00 00");  // parent: reference to the beacon, object 3
    // The beacon's path is empty, so the LED path "/i" has length 2 and the name "LED i" has
    // length 5.
    b.hex("02 00 00 00").chars("/" + std::to_string(index));
    b.hex("05 00 00 00").chars("LED " + std::to_string(index));
    // ledId, two bytes.
    b.hex(ledId);
    b.hex("03 00 00 00").hex(D0).hex(D0).hex(D0);  // offset
    return b.str();
}

// Settings with device "Device0" and beacon "12", up to its LED vector's
// count and item version.
std::string oneBeaconPrefix(const char* ledCount) {
    // ledCount lets a test claim fewer LEDs than the beacon has; the parent test passes one.
    return Bytes()
        .hex(PTR_INFO)
        .hex("02 00 | 14 00 00 00")
        .chars("NaturalPointSettings")
        .hex("01 00 00 00 00 | 00 00 00 00")
        .hex("01 00 00 00 00 | 01 00 00 00")
        .hex("08 00 00 00")
        .chars("constant")
        .hex(PTR_INFO)
        .hex("04 00 | 01 00 00 00 00 | 02 00 00 00")
        .hex(INFO)
        .hex("01 00 00 00 | 00 00 00 00")  // motionSources: 1 entry
        .hex(INFO)
        .hex("02 00 00 00")
        .chars("12")    // the pair, its key
        .hex(PTR_INFO)  // pointer to MotionSource, id 7
        .hex("08 00 | 0e 00 00 00")
        .chars("VX_DATA_BEACON")  // abstract static type: key
        .hex("01 00 00 00 00 | 03 00 00 00")
        .hex(INFO)           // MotionSource base part
        .hex("00 00 00 00")  // number
        .hex("02 00 00 00")
        .chars("12")         // name
        .hex("00 00 00 00")  // path
        .hex(INFO)
        .hex("03 00 00 00")
        .hex(D0)
        .hex(D0)
        .hex(D0)
        .hex("03 00 00 00")
        .hex(D0)
        .hex(D0)
        .hex(D0)
        .hex("00 00 00 00")          // value
        .hex("02 00 00 00 | 00 00")  // tag
        .hex(INFO)
        .hex(ledCount)
        .hex("01 00 00 00")  // leds: count, item version 1
        .str();
}

TEST(SettingsBytes, DeviceWithOneBeacon) {
    const SettingsPtr root = trackerSettings({12});
    // The LEDs get object ids 4 to 6 in write order after beacon 3. Only the first LED carries
    // class information.
    const std::string expected = oneBeaconPrefix("03 00 00 00") + ledBytes(true, 0, "78 00", "04 00 00 00") +
                                 ledBytes(false, 1, "79 00", "05 00 00 00") +
                                 ledBytes(false, 2, "7a 00", "06 00 00 00") +
                                 Bytes().hex("07 00 00 00").chars("Device0").str();
    EXPECT_EQ(hexDump(binaryBody(root)), hexDump(expected));
}

TEST(SettingsRead, LedParentMustBeAnAlreadyReadBeacon) {
    // The LED's parent pointer carries a new object (id 5) instead of a
    // reference to beacon 3: that beacon would belong to nobody.
    const std::string freshBeacon = Bytes()
                                        .hex("08 00 | 05 00 00 00")
                                        .hex("00 00 00 00 | 00 00 00 00 | 00 00 00 00")
                                        .hex("03 00 00 00")
                                        .hex(D0)
                                        .hex(D0)
                                        .hex(D0)
                                        .hex("03 00 00 00")
                                        .hex(D0)
                                        .hex(D0)
                                        .hex(D0)
                                        .hex("00 00 00 00 | 02 00 00 00 00 00")
                                        .hex("00 00 00 00 | 01 00 00 00")
                                        .str();
    std::string led = ledBytes(true, 0, "78 00", "04 00 00 00");
    const std::string reference = Bytes().hex("08 00 | 03 00 00 00").str();
    // Replaces the parent's 6-byte reference with the new object, in place.
    led.replace(led.find(reference), reference.size(), freshBeacon);
    // ledCount 1, so the vector holds just the altered LED.
    const std::string forged = oneBeaconPrefix("01 00 00 00") + led + Bytes().hex("07 00 00 00").chars("Device0").str();
    SettingsPtr read;
    EXPECT_THROW(loadBinaryBody(forged, read), boost::archive::archive_exception);

    // The same archive with the reference reads.
    const std::string good = oneBeaconPrefix("01 00 00 00") + ledBytes(true, 0, "78 00", "04 00 00 00") +
                             Bytes().hex("07 00 00 00").chars("Device0").str();
    // The same prefix with an ordinary reference to object 3 must read.
    EXPECT_NO_THROW(loadBinaryBody(good, read));
}

TEST(SettingsBytes, KeyWrittenOnceAtFirstPointer) {
    const std::string body = binaryBody(SettingsPtr(trackerSettings({3, 12})));
    auto count = [&](const std::string& key) {
        int n = 0;
        // The next search starts one byte after each match, so overlapping occurrences are counted
        // too.
        for (auto at = body.find(key); at != std::string::npos; at = body.find(key, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("NaturalPointSettings"), 1);
    EXPECT_EQ(count("VX_DATA_BEACON"), 1);
    // The device pointer's static type is the device type itself, so no key is written for it.
    EXPECT_EQ(count("VX_DATA_NPDEVICE"), 0);
    // The map orders "12" before "3".
    EXPECT_LT(body.find("LED 0"), body.find("/2"));
    // These are the length-prefixed keys: a 4-byte length of 2 with "12", and a length of 1 with
    // "3". The explicit sizes keep the embedded zero bytes. The literals are split so the digits
    // are not absorbed into the octal escape \0.
    EXPECT_LT(body.find(std::string("\x02\0\0\0"
                                    "12",
                                    6)),
              body.find(std::string("\x01\0\0\0"
                                    "3",
                                    5)));
}

TEST(SettingsRoundTrip, DeviceLedsPointBackToTheirReadBeacon) {
    // Both archive forms must rebuild each LED's raw parent pointer to the beacon that sits in the
    // read map.
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const SettingsPtr written = trackerSettings({3, 12});
        SettingsPtr read;
        if (text)
            loadText(saveText(written), read);
        else
            loadBinaryBody(binaryBody(written), read);
        auto* settings = dynamic_cast<NaturalPointSettings*>(read.get());
        ASSERT_NE(settings, nullptr);
        ASSERT_EQ(settings->device->motionSources.size(), 2u);
        for (const char* id : {"3", "12"}) {
            auto* beacon = dynamic_cast<Beacon*>(settings->device->motionSources.at(id).get());
            ASSERT_NE(beacon, nullptr);
            EXPECT_EQ(beacon->name, id);
            ASSERT_EQ(beacon->leds.size(), 3u);
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(beacon->leds[i]);
                EXPECT_EQ(beacon->leds[i]->parent, beacon);
                EXPECT_EQ(beacon->leds[i]->index, i);
                EXPECT_EQ(beacon->leds[i]->path, "/" + std::to_string(i));
                EXPECT_EQ(beacon->leds[i]->name, "LED " + std::to_string(i));
                // Matches trackerSettings' id * 10 + i, for example 3 * 10 + 2 = 32.
                EXPECT_EQ(beacon->leds[i]->ledId, std::stoi(id) * 10 + i);
            }
        }
    }
}

TEST(SettingsRoundTrip, PlainBaseAndEmptySlots) {
    // A base object travels without a key; empty LED slots are null pointers.
    auto base = boost::make_shared<VXClientSettingsBase>();
    base->type = "constant";
    SettingsPtr read;
    loadBinaryBody(binaryBody(SettingsPtr(base)), read);
    ASSERT_TRUE(read);
    // typeid of the dereferenced pointer gives the dynamic type, which must be the base class
    // itself.
    EXPECT_EQ(typeid(*read), typeid(VXClientSettingsBase));
    EXPECT_EQ(read->type, "constant");

    auto settings = trackerSettings({5});
    auto& leds = dynamic_cast<Beacon&>(*settings->device->motionSources.at("5")).leds;
    // An empty slot is written as a null pointer, ff ff, and reads back as empty while its
    // neighbours stay filled.
    leds[1].reset();
    const std::string body = binaryBody(SettingsPtr(settings));
    EXPECT_NE(body.find("\xff\xff"), std::string::npos);
    loadBinaryBody(body, read);
    auto& readLeds =
        dynamic_cast<Beacon&>(*dynamic_cast<NaturalPointSettings&>(*read).device->motionSources.at("5")).leds;
    EXPECT_TRUE(readLeds[0]);
    EXPECT_FALSE(readLeds[1]);
    EXPECT_TRUE(readLeds[2]);
}

// The configuration the controller sends: one beacon entry, one zone and a
// chapter entry sharing the beacon's properties object.
boost::shared_ptr<NaturalPointConfig> sampleConfig() {
    auto config = boost::make_shared<NaturalPointConfig>();
    config->firstText = "a";
    config->number = 7;
    config->secondText = "b";
    auto properties = boost::make_shared<BeaconProperties>();
    properties->offset = Eigen::Vector3d(1, 0, 0);
    properties->positionMode = 2;
    config->beaconProperties["P"] = properties;
    config->suppressEuler = 1;
    auto zone = boost::make_shared<KeshZone>();
    zone->firstText = "f";
    // i takes the values 0, 5, 10 and 15, which sets the diagonal of the 16 transform values to 1.
    for (int i = 0; i < 16; i += 5)
        zone->transform[i] = 1.0;
    zone->shape = boost::make_shared<KeshZoneRiser>(1.0, 2.0, 3.0);
    config->zones["Z"] = zone;
    // Chapter 3 holds the very object stored under "P", so the archive writes it once and refers
    // to it later.
    config->chapterBeaconProperties[3]["P"] = properties;
    return config;
}

TEST(ConfigBytes, FullConfiguration) {
    Bytes identity;
    // i % 5 == 0 picks the same four positions that sampleConfig sets.
    for (int i = 0; i < 16; ++i)
        identity.hex(i % 5 == 0 ? D1 : D0);
    const std::string expected = Bytes()
                                     .hex(PTR_INFO)
                                     .hex("02 00 | 12 00 00 00")
                                     .chars("NaturalPointConfig")
                                     .hex("01 05 00 00 00 | 00 00 00 00")  // version 5, object 0
                                     .hex("01 00 00 00 00 | 01 00 00 00")  // base part, object 1
                                     .hex("01 00 00 00 61 | 07 00 00 00 | 01 00 00 00 62")
                                     // beaconProperties (class ids 3 map, 4 pair, 5 pointer, 6 BeaconProperties)
                                     .hex(INFO)
                                     .hex("01 00 00 00 | 00 00 00 00")
                                     .hex(INFO)
                                     .hex("01 00 00 00 50")
                                     .hex(PTR_INFO)
                                     .hex("06 00 | 01 03 00 00 00 | 02 00 00 00")
                                     .hex(INFO)
                                     .hex(D1)
                                     .hex(D0)
                                     .hex(D0)  // offset
                                     .hex(INFO)
                                     .hex(INFO)
                                     .hex(D0)
                                     .hex(D0)
                                     .hex(D0)
                                     .hex(D1)                       // rotation
                                     .hex("01 | 01 | 02 00 00 00")  // flags, positionMode
                                     .hex("01 00 00 00")            // suppressEuler
                                     // zones (10 map, 11 pair, 12 pointer, 13 KeshZone, 14 shape pointer, 15 riser)
                                     .hex(INFO)
                                     .hex("01 00 00 00 | 00 00 00 00")
                                     .hex(INFO)
                                     .hex("01 00 00 00 5a")
                                     .hex(PTR_INFO)
                                     .hex("0d 00 | 01 00 00 00 00 | 03 00 00 00")
                                     .hex("01 00 00 00 66 | 00 00 00 00")
                                     .str() +
                                 identity.str() +
                                 Bytes()
                                     .hex(PTR_INFO)
                                     .hex("0f 00 | 1c 00 00 00")
                                     .chars("vexmark::data::KeshZoneRiser")
                                     .hex("01 00 00 00 00 | 04 00 00 00")
                                     .hex(INFO)  // KeshZoneShape base part
                                     .hex(D1)
                                     .hex(D2)
                                     .hex(D3)
                                     // chapters: the inner map's types are known, the properties are a reference
                                     .hex(INFO)
                                     .hex("01 00 00 00 | 00 00 00 00")
                                     .hex(INFO)
                                     .hex("03 00 00 00")
                                     .hex("01 00 00 00 | 00 00 00 00")
                                     .hex("01 00 00 00 50")
                                     .hex("06 00 | 02 00 00 00")
                                     .str();
    EXPECT_EQ(hexDump(binaryBody(ConfigPtr(sampleConfig()))), hexDump(expected));
}

bool sameConfig(const NaturalPointConfig& a, const NaturalPointConfig& b) {
    // Compares values, not pointers, because read objects are new allocations. Properties use
    // their operator==, while zones compare their texts, transform and shape type only.
    auto sameProperties = [](const BeaconPropertiesMap& x, const BeaconPropertiesMap& y) {
        if (x.size() != y.size())
            return false;
        // The maps are ordered, so once the sizes match, walking both in step pairs equal keys.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !(*i->second == *j->second))
                return false;
        return true;
    };
    if (a.firstText != b.firstText || a.number != b.number || a.secondText != b.secondText ||
        a.suppressEuler != b.suppressEuler || !sameProperties(a.beaconProperties, b.beaconProperties) ||
        a.zones.size() != b.zones.size() || a.chapterBeaconProperties.size() != b.chapterBeaconProperties.size())
        return false;
    for (auto i = a.chapterBeaconProperties.begin(), j = b.chapterBeaconProperties.begin();
         i != a.chapterBeaconProperties.end(); ++i, ++j)
        if (i->first != j->first || !sameProperties(i->second, j->second))
            return false;
    for (auto i = a.zones.begin(), j = b.zones.begin(); i != a.zones.end(); ++i, ++j) {
        if (i->first != j->first || i->second->firstText != j->second->firstText ||
            i->second->secondText != j->second->secondText ||
            !std::equal(i->second->transform, i->second->transform + 16, j->second->transform) ||
            typeid(*i->second->shape) != typeid(*j->second->shape))
            return false;
    }
    return true;
}

TEST(ConfigRoundTrip, EveryShapeAndSharedProperties) {
    auto config = sampleConfig();
    auto second = boost::make_shared<BeaconProperties>();
    second->rotation = Eigen::Quaterniond(0.5, 0.5, -0.5, 0.5);
    second->firstFlag = false;
    second->sendOrientation = false;
    second->positionMode = 7;
    config->beaconProperties["Q"] = second;
    config->chapterBeaconProperties[4]["Q"] = second;
    // Chapter 4 shares both properties objects with beaconProperties, so their identity must also
    // survive the read.
    config->chapterBeaconProperties[4]["P"] = config->beaconProperties["P"];
    auto cylinder = boost::make_shared<KeshZone>();
    cylinder->shape = boost::make_shared<KeshZoneCylinder>(1.5, 2.5, 3.5);
    config->zones["C"] = cylinder;
    auto sphere = boost::make_shared<KeshZone>();
    sphere->secondText = "s";
    sphere->transform[3] = -0.125;
    sphere->shape = boost::make_shared<KeshZoneSphere>(4.0, 4.5);
    config->zones["S"] = sphere;

    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        ConfigPtr read;
        if (text)
            loadText(saveText(ConfigPtr(config)), read);
        else
            loadBinaryBody(binaryBody(ConfigPtr(config)), read);
        auto* readConfig = dynamic_cast<NaturalPointConfig*>(read.get());
        ASSERT_NE(readConfig, nullptr);
        EXPECT_TRUE(sameConfig(*readConfig, *config));
        // One object, four holders, as written.
        const auto& p = readConfig->beaconProperties.at("P");
        // Shared holders must point to one read object, not to equal copies.
        EXPECT_EQ(p, readConfig->chapterBeaconProperties.at(3).at("P"));
        EXPECT_EQ(p, readConfig->chapterBeaconProperties.at(4).at("P"));
        EXPECT_EQ(p.use_count(), 3);
        EXPECT_EQ(readConfig->beaconProperties.at("Q"), readConfig->chapterBeaconProperties.at(4).at("Q"));
        const auto& c = dynamic_cast<const KeshZoneCylinder&>(*readConfig->zones.at("C")->shape);
        EXPECT_EQ(c.radiusX, 1.5);
        EXPECT_EQ(c.radiusY, 2.5);
        EXPECT_EQ(c.height, 3.5);
        const auto& s = dynamic_cast<const KeshZoneSphere&>(*readConfig->zones.at("S")->shape);
        EXPECT_EQ(s.radius, 4.0);
        EXPECT_EQ(s.radiusZ, 4.5);
    }
}

// Older configuration versions: the tail of the data is simply absent.
TEST(ConfigVersions, OlderVersionsStopEarly) {
    // The base pointer's class information, class id 2 and the key. The case's version header
    // follows.
    const std::string base = Bytes().hex(PTR_INFO).hex("02 00 | 12 00 00 00").chars("NaturalPointConfig").str();
    // Object id 0, the base part as object 1, then an empty firstText, number 0 and an empty
    // secondText.
    const std::string baseFields = Bytes()
                                       .hex("00 00 00 00")
                                       .hex("01 00 00 00 00 | 01 00 00 00")
                                       .hex("00 00 00 00 | 00 00 00 00 | 00 00 00 00")
                                       .str();
    // One beacon entry "P" holding default properties at class version 3.
    const std::string properties = Bytes()
                                       .hex(INFO)
                                       .hex("01 00 00 00 | 00 00 00 00")
                                       .hex(INFO)
                                       .hex("01 00 00 00 50")
                                       .hex(PTR_INFO)
                                       .hex("06 00 | 01 03 00 00 00 | 02 00 00 00")
                                       .hex(INFO)
                                       .hex(D0)
                                       .hex(D0)
                                       .hex(D0)
                                       .hex(INFO)
                                       .hex(INFO)
                                       .hex(D0)
                                       .hex(D0)
                                       .hex(D0)
                                       .hex(D1)
                                       .hex("01 | 00 | 05 00 00 00")
                                       .str();
    const std::string emptyZones = Bytes().hex(INFO).hex("00 00 00 00 | 00 00 00 00").str();
    struct Case {
        const char* version;
        std::string tail;
        int suppressEuler;
    };
    // Version 2 ends after beaconProperties, so suppressEuler stays 0. Version 3 adds
    // suppressEuler 9 and version 4 adds zones, while chapters appear in the version 5 body above.
    const Case cases[] = {
        {"01 02 00 00 00", properties, 0},
        {"01 03 00 00 00", properties + Bytes().hex("09 00 00 00").str(), 9},
        {"01 04 00 00 00", properties + Bytes().hex("09 00 00 00").str() + emptyZones, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ConfigPtr read;
        loadBinaryBody(base + Bytes().hex(c.version).str() + baseFields + c.tail, read);
        auto& config = dynamic_cast<NaturalPointConfig&>(*read);
        ASSERT_EQ(config.beaconProperties.size(), 1u);
        EXPECT_EQ(config.beaconProperties.at("P")->positionMode, 5);
        EXPECT_FALSE(config.beaconProperties.at("P")->sendOrientation);
        EXPECT_EQ(config.suppressEuler, c.suppressEuler);
        EXPECT_TRUE(config.zones.empty());
        EXPECT_TRUE(config.chapterBeaconProperties.empty());
    }
}

TEST(ConfigVersions, BeaconPropertiesVersions) {
    // As a tracked root object: tracking 1, the version, object id 0.
    const std::string legacy = Bytes()
                                   .hex(INFO)
                                   .hex("01 00 00 00 00")
                                   .hex(INFO)
                                   .hex("03 00 00 00")
                                   .hex(D1)
                                   .hex(D2)
                                   .hex(D3)    // first: present
                                   .hex("00")  // second: absent
                                   .str();
    // Current layout: offset as a Vector3d, then rotation as a quaternion.
    const std::string current =
        Bytes().hex(INFO).hex(D1).hex(D2).hex(D3).hex(INFO).hex(INFO).hex(D0).hex(D0).hex(D0).hex(D1).str();
    struct Case {
        const char* version;
        std::string fields;
        bool flags;
        std::int32_t mode;
        Eigen::Vector3d offset;
    };
    // Version 1 adds the two flag bytes, version 2 switches to offset and rotation, and version 3
    // adds positionMode (6 here). At version 0 both flags keep their default of true.
    const Case cases[] = {
        {"01 00 00 00 00 | 00 00 00 00", legacy, true, 0, Eigen::Vector3d::Zero()},
        {"01 01 00 00 00 | 00 00 00 00", legacy + Bytes().hex("00 00").str(), false, 0, Eigen::Vector3d::Zero()},
        {"01 02 00 00 00 | 00 00 00 00", current + Bytes().hex("00 00").str(), false, 0, Eigen::Vector3d(1, 2, 3)},
        {"01 03 00 00 00 | 00 00 00 00", current + Bytes().hex("00 00 06 00 00 00").str(), false, 6,
         Eigen::Vector3d(1, 2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        BeaconProperties read;
        read.positionMode = -1;
        read.positionMode = 0;
        loadBinaryBody(Bytes().hex(c.version).str() + c.fields, read);
        EXPECT_EQ(read.firstFlag, c.flags);
        EXPECT_EQ(read.sendOrientation, c.flags);
        EXPECT_EQ(read.positionMode, c.mode);
        EXPECT_EQ(read.offset, c.offset);
        EXPECT_EQ(read.rotation.coeffs(), Eigen::Quaterniond::Identity().coeffs());
    }
}

TEST(SettingsText, HandWrittenTexts) {
    auto config = boost::make_shared<NaturalPointConfig>();
    config->firstText = "a";
    config->number = 7;
    config->secondText = "b";
    const std::string configText =
        "22 serialization::archive 10 0 1 2 18 NaturalPointConfig 1 5 0 1 0 1 1 a 7 1 b "
        "0 0 0 0 0 0 0 0 0 0 0 0 0";
    const std::string settingsText =
        "22 serialization::archive 10 0 1 2 20 NaturalPointSettings 1 0 0 1 0 1 8 constant "
        "0 1 4 1 0 2 0 0 0 0 7 Device0";
    // Drops the trailing newlines that saveText writes.
    auto trimmed = [](const std::string& text) { return text.substr(0, text.find_last_not_of('\n') + 1); };
    EXPECT_EQ(trimmed(saveText(ConfigPtr(config))), configText);
    EXPECT_EQ(trimmed(saveText(SettingsPtr(trackerSettings({})))), settingsText);

    ConfigPtr readConfig;
    loadText(configText, readConfig);
    EXPECT_TRUE(sameConfig(dynamic_cast<NaturalPointConfig&>(*readConfig), *config));
    SettingsPtr readSettings;
    loadText(settingsText, readSettings);
    EXPECT_EQ(dynamic_cast<NaturalPointSettings&>(*readSettings).device->name, "Device0");
}

TEST(ConfigDefaults, NewObjects) {
    const BeaconProperties properties;
    EXPECT_EQ(properties.offset, Eigen::Vector3d::Zero());
    EXPECT_EQ(properties.rotation.coeffs(), Eigen::Quaterniond::Identity().coeffs());
    EXPECT_TRUE(properties.firstFlag);
    EXPECT_TRUE(properties.sendOrientation);
    EXPECT_EQ(properties.positionMode, 0);
    const NaturalPointConfig config;
    EXPECT_EQ(config.number, 0);
    EXPECT_EQ(config.suppressEuler, 0);
    EXPECT_TRUE(config.firstText.empty() && config.secondText.empty());
    EXPECT_TRUE(config.beaconProperties.empty() && config.zones.empty() && config.chapterBeaconProperties.empty());
    // The reader allocates with the class's operator new; it must keep the
    // quaternion's alignment.
    auto* heap = new BeaconProperties;
    // alignof(BeaconProperties) includes the quaternion member's alignment, so a misaligned
    // allocation shows a nonzero remainder.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap) % alignof(BeaconProperties), 0u);
    delete heap;
}

}  // namespace
