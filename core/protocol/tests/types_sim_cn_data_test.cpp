// The simulator orientation text against texts written out by hand.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/archive/archive_exception.hpp>
#include <boost/make_shared.hpp>

#include "core/protocol/types/sim_cn_data.h"

namespace {

using sim::SimCNData;
using sim::SimCNDataMap;

// Beacon 5 at (0, 0, 1.5): header; the map's class information, count and
// item version; the pair's class information and key 5; the shared
// pointer's class information (version 1); class id 3 with its tracking
// flag and version; object id 0; the angles' class information, count and
// values.
const std::string kOneBeacon = "22 serialization::archive 10 0 0 1 0 0 0 5 0 1 3 1 0 0 0 0 3 0 0 1.5";

// Beacon 7 at (0.5, 0, 0) added: count 2, and the second entry only repeats
// what is new: key 7, class id 3, object id 1, the angles.
const std::string kTwoBeacons = "22 serialization::archive 10 0 0 2 0 0 0 5 0 1 3 1 0 0 0 0 3 0 0 1.5 7 3 1 3 0.5 0 0";

SimCNDataMap orientations(const std::vector<std::pair<unsigned char, vexmark::Double3D>>& entries) {
    SimCNDataMap map;
    for (const auto& [key, angles] : entries)
        map[key] = boost::make_shared<SimCNData>(angles);
    return map;
}

void expectSame(const SimCNDataMap& actual, const SimCNDataMap& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (auto a = actual.begin(), e = expected.begin(); a != actual.end(); ++a, ++e) {
        EXPECT_EQ(a->first, e->first);
        ASSERT_TRUE(a->second);
        EXPECT_EQ(a->second->angles, e->second->angles) << "key " << int(a->first);
    }
}

struct TextCase {
    const char* name;
    std::string text;
    SimCNDataMap map;
};

std::vector<TextCase> textCases() {
    return {
        {"one beacon", kOneBeacon, orientations({{5, {0.0, 0.0, 1.5}}})},
        {"two beacons", kTwoBeacons, orientations({{5, {0.0, 0.0, 1.5}}, {7, {0.5, 0.0, 0.0}}})},
    };
}

TEST(SimCNDataText, OneBeaconIsSixtyEightCharacters) { EXPECT_EQ(kOneBeacon.size(), 68u); }

TEST(SimCNDataText, ReadsTheHandWrittenText) {
    for (const auto& c : textCases()) {
        SCOPED_TRACE(c.name);
        expectSame(sim::loadOrientationText(c.text), c.map);
    }
}

TEST(SimCNDataText, WritesTheSameTextWithoutLineEnd) {
    for (const auto& c : textCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sim::saveOrientationText(c.map), c.text);
    }
}

// A boost writer puts a line end before each object id, a Windows file adds
// carriage returns; neither changes what is read.
TEST(SimCNDataText, ReadsAnyWhitespace) {
    const std::string text =
        "22 serialization::archive 10\r\n0 0 2 0 0 0 5 0 1 3 1 0\n0 0 0 3 0 0 1.5\t7 3\n1 3 0.5 0 0\r\n";
    expectSame(sim::loadOrientationText(text), textCases()[1].map);
}

TEST(SimCNDataText, KeysAreOneByte) {
    // A key is read as a 16-bit number of which the low byte counts.
    const std::string text = "22 serialization::archive 10 0 0 1 0 0 0 261 0 1 3 1 0 0 0 0 3 0 0 1.5";
    const SimCNDataMap read = sim::loadOrientationText(text);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.begin()->first, 5);
}

TEST(SimCNDataText, EveryTruncationIsAnArchiveError) {
    for (std::size_t n = 0; n < kTwoBeacons.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(sim::loadOrientationText(kTwoBeacons.substr(0, n)), boost::archive::archive_exception);
    }
}

}  // namespace
