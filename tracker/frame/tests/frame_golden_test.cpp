// The per-frame road's outputs, byte for byte, over a long varied sequence of
// camera frames: every ZelpoM packet, internal message and data-log line of
// each frame is hashed and compared with the hashes recorded from the first
// implementation of the road (with NaNs that arithmetic makes written as the
// one fixed quiet NaN), and a few whole frames are compared byte for byte.
// Any change to the arithmetic (its order included) or to the byte layout
// shows up here.
//
// The sequence is drawn from a fixed seed with integer arithmetic only (no
// library distributions, no trigonometry), so the inputs are the same on
// every compiler; the outputs then depend only on the road.

#include "core/camera/camera_frame_builder.h"
#include "core/testing/hex_bytes.h"
#include "core/testing/manual_scheduler.h"
#include "tracker/frame/frame_road.h"
#include "tracker/frame/tests/frame_test_support.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Eigen::Quaterniond;
using Eigen::Vector3d;
using frame_test::Bytes;
using frame_test::properties;
using frame_test::RecordingSender;
using pontel::CameraFrameBuilder;
using pontel::FrameBeaconMap;

struct FrameHashes {
    std::uint64_t zelpom;
    std::uint64_t internal;
    std::uint64_t dataLog;
    bool operator==(const FrameHashes&) const = default;
};

struct WholeFrame {
    int frame;
    const char* zelpom;
    const char* internal;
};

#include "tracker/frame/tests/frame_golden.inc"

// FNV-1a, 64 bits.
class Hash {
public:
    void bytes(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            value_ ^= p[i];
            value_ *= 0x100000001b3ULL;
        }
    }
    void number(std::uint64_t v) {
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = std::uint8_t(v >> (8 * i));
        bytes(b, 8);
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

// Hash of what a sender sent since `from`: count, then each datagram with its tag.
std::uint64_t hashSent(const RecordingSender& sender, std::size_t from) {
    Hash h;
    h.number(sender.sent.size() - from);
    for (std::size_t i = from; i < sender.sent.size(); ++i) {
        h.number(std::uint64_t(std::uint32_t(sender.sent[i].tag)));
        h.number(sender.sent[i].bytes.size());
        h.bytes(sender.sent[i].bytes.data(), sender.sent[i].bytes.size());
    }
    return h.value();
}

// One real beacon of the stage. Beacons of one group move as one rigid body.
struct StageBeacon {
    std::uint16_t id;
    std::array<int, 3> leds;
    int group;
    std::array<Vector3d, 3> local;  // LED positions in the group's frame
};

class Sequence : public frame_test::Stage {
public:
    Sequence() {
        settings.uniqueName = "Pontel";
        adapter();
        // Ids whose decimal texts interleave (1, 10, 100, 1000, 2, 9, ...), a
        // real beacon sharing the id of a rigid body, the largest id.
        const std::uint16_t ids[] = {1, 2, 9, 10, 12, 99, 100, 101, 999, 1000, 4321, 5000, 65535};
        for (int k = 0; k < int(std::size(ids)); ++k) {
            StageBeacon b{ids[k], {10 + 3 * k, 11 + 3 * k, 12 + 3 * k}, k, {}};
            if (ids[k] == 99)
                b.group = 4;  // moves with beacon 12 (rigid body 5000)
            if (ids[k] == 101)
                b.group = 6;  // moves with beacon 100 (rigid body 5002)
            for (auto& p : b.local) {
                const double x = unit() * 0.3 - 0.15, y = unit() * 0.3 - 0.15, z = unit() * 0.1;
                p = Vector3d(x, y, z);
            }
            beacons.push_back(b);
            table.createBeacon(b.id, b.leds, 0);
        }
        // Rigid bodies: 5000 on beacon 12's LEDs and beacon 99's LED 0; 5002
        // (motorbike) on beacon 100's and beacon 101's LED 1; 5003 on LEDs
        // no beacon carries.
        virtualBeacons.addRigidBody(5000, {22, 23, 24, 25}, false);
        virtualBeacons.addRigidBody(5002, {28, 29, 30, 32}, true);
        virtualBeacons.addRigidBody(5003, {200, 201, 202}, false);
        road.setController(nullptr);
    }

    void adapter() { frame_test::adapterDefaults(settings); }

    std::string path(std::uint16_t id) { return road.processor().motionSourcePath(id); }

    // Integer-only random numbers. Arguments of one call are evaluated in no
    // fixed order, so draws are never two arguments of the same call.
    std::uint32_t next() { return rng(); }
    int pick(int n) { return int(next() % std::uint32_t(n)); }
    double unit() { return double(next() >> 5) / double(1u << 27); }
    float unitf() { return float(next() >> 8) / float(1u << 24); }

    Quaterniond randomOrientation() {
        const double w = unit() * 2 - 1, x = unit() * 2 - 1, y = unit() * 2 - 1, z = unit() * 2 - 1;
        Quaterniond q(w, x, y, z);
        q.normalize();
        return q;
    }

    // The pose of a group at frame t: a drift plus jitter, turning slowly.
    void pose(int group, int t, Vector3d& centre, Quaterniond& turn) {
        centre = Vector3d(0.5 * group + 0.01 * t, 1.0 + 0.002 * t * (group % 3), 1.5 - 0.003 * t);
        turn = Quaterniond(1.0, 0.01 * t * ((group % 4) - 1.5), 0.2 * (group % 2), 0.005 * t);
        turn.normalize();
    }

    // Markers of one frame in camera axes, shuffled; `visibility` in percent.
    std::vector<CameraFrameBuilder::LabeledMarker> markers(int t, int visibility, bool dropouts) {
        std::vector<CameraFrameBuilder::LabeledMarker> out;
        const float sizes[] = {7.0f, 100.0f, 3.5f, 120.9f};
        for (const StageBeacon& b : beacons) {
            if (!table.findDetail(b.id) || pick(100) >= visibility)
                continue;
            Vector3d centre;
            Quaterniond turn;
            pose(b.group, t, centre, turn);
            // LEDs seen: all three, or a pattern cycling through pairs and singles.
            const int pattern = dropouts ? (t + b.id) % 7 : 0;
            static constexpr bool seen[7][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
                                                {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            for (int i = 0; i < 3; ++i) {
                if (!seen[pattern][i] || (!dropouts && pick(100) < 8))
                    continue;
                const Vector3d p = centre + turn * b.local[std::size_t(i)];
                const float x = float(p.x()) + unitf() * 1e-3f, y = float(p.y()), z = float(p.z());
                const int code = ledSet.findById(b.leds[std::size_t(i)])->code;
                out.push_back({code, x, z, -y, sizes[pick(4)]});  // tracker (x, y, z) is camera (x, z, -y)
                if (pick(100) < 6)  // a second marker of the same LED: the later one is filed
                    out.push_back({code, x + 0.05f, z, -y, 1.0f});
                if (pick(100) < 3)  // not finite: dropped
                    out.push_back({code, std::numeric_limits<float>::quiet_NaN(), z, -y, 1.0f});
            }
        }
        for (int junk = pick(4); junk > 0; --junk) {
            const int kind = pick(3);
            const int code = kind == 0   ? ledSet.findById(100 + pick(50))->code  // in the set, on no beacon
                             : kind == 1 ? 4095                                   // never in a set
                                         : -int(next() % 1000);
            out.push_back({code, unitf(), unitf(), unitf(), 5.0f});
        }
        for (std::size_t i = out.size(); i > 1; --i)
            std::swap(out[i - 1], out[next() % i]);
        return out;
    }

    // Hub input between frames: orientations come and go.
    void hubOrientations() {
        for (const StageBeacon& b : beacons) {
            auto detail = table.findMutable(b.id);
            if (!detail)
                continue;
            const int roll = pick(10);
            if (roll < 6)
                detail->orientation = randomOrientation();
            else if (roll < 7)
                detail->orientation.reset();
        }
        // Straight up (degenerate Euler angles) and not a number (Euler angles of
        // -0 and two NaNs, which go out as the one fixed quiet NaN in every build).
        if (auto d = table.findMutable(1))
            d->orientation = Quaterniond(Eigen::AngleAxisd(1.5707963267948966, Vector3d::UnitY()));
        if (auto d = table.findMutable(999); d && pick(4) == 0)
            d->orientation = Quaterniond(std::numeric_limits<double>::quiet_NaN(), 0, 0, 1);
    }

    void cameraFrame(int t, int visibility = 85, bool dropouts = false) {
        CameraFrameBuilder builder;
        builder.frameNumber(std::uint32_t(1000 + t));
        for (const auto& m : markers(t, visibility, dropouts))
            builder.addLabeledMarker(m);
        hubOrientations();
        road.onCameraFrame(builder.build());
    }

    // Offsets on most beacons, orientation off on some, modes per chapter
    // (every mode, 7 on several, out-of-range ones), the rigid body rotated.
    boost::shared_ptr<NaturalPointConfig> config(int variant) {
        auto c = boost::make_shared<NaturalPointConfig>();
        c->suppressEuler = variant == 1 ? 1 : 0;
        const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 8, -1, 7, 0};
        for (std::size_t k = 0; k < beacons.size(); ++k) {
            const std::string p = path(beacons[k].id);
            if (k % 4 != 3)
                c->beaconProperties[p] = properties(Vector3d(0.1 * double(k), -0.25, 0.5 + variant), k % 3 != 1, 0);
            c->chapterBeaconProperties[3][p] =
                properties(Vector3d(9, 9, 9), true, modes[(k + std::size_t(variant)) % std::size(modes)]);
            if (k % 2 == 0)
                c->chapterBeaconProperties[0][p] = properties(Vector3d::Zero(), true, 7);
        }
        c->beaconProperties[path(5000)] =
            properties(Vector3d(0, 0, 0.25), true, 0, Quaterniond(Eigen::AngleAxisd(0.5, Vector3d::UnitZ())));
        c->beaconProperties[path(5002)] = properties(Vector3d(0.5, 0, 0), true, 0);
        c->beaconProperties[path(777)] = nullptr;  // an entry without an object counts as absent
        return c;
    }

    // A frame filed by hand: beacons the camera cannot file (not in the table, many).
    void directFrame(int t, int beaconsWithoutRecord, int beaconsInTable) {
        FrameBeaconMap frame;
        for (int i = 0; i < beaconsWithoutRecord; ++i)
            for (int index = 0; index < 3; ++index)
                if (pick(3) != 0)
                    frame.findOrInsert(std::uint16_t(20000 + 7 * i)).leds[std::size_t(index)] =
                        pontel::OrgLED{300 + index, unitf(), unitf(), unitf(), 100.0f};
        for (int i = 0; i < beaconsInTable; ++i) {
            const auto id = std::uint16_t(30000 + i);
            if (!table.findDetail(id))
                table.createBeacon(id, {-1, -1, -1}, 0);
            frame.findOrInsert(id).leds[0] = pontel::OrgLED{-1, float(i), unitf(), 1.0f, 100.0f};
        }
        road.processor().processFrame(frame, std::uint32_t(1000 + t));
    }

    std::mt19937 rng{20261215u};
    pontel::FrameRoad road{ledSet,
                           table,
                           &virtualBeacons,
                           settings,
                           internal,
                           zelpom,
                           pontel::FrameRoad::Hooks{{},
                                                    [this](const std::string& line) { log.push_back(line); },
                                                    [this](const std::string& line) { dataLog.push_back(line); },
                                                    time.scheduler(),
                                                    [this] { return dataLogOn; }}};
    std::vector<StageBeacon> beacons;
};

// Runs the whole sequence; `frame` is called after every step with its index.
template <typename OnFrame>
void runSequence(Sequence& s, OnFrame onFrame) {
    int t = 0;
    std::size_t zelpomFrom = 0, internalFrom = 0, logFrom = 0;
    auto step = [&](auto&& action) {
        action();
        FrameHashes h{hashSent(s.zelpom, zelpomFrom), hashSent(s.internal, internalFrom), 0};
        Hash logHash;
        for (std::size_t i = logFrom; i < s.dataLog.size(); ++i)
            logHash.bytes(reinterpret_cast<const std::uint8_t*>(s.dataLog[i].data()), s.dataLog[i].size() + 1);
        h.dataLog = logHash.value();
        onFrame(t, h);
        zelpomFrom = s.zelpom.sent.size();
        internalFrom = s.internal.sent.size();
        logFrom = s.dataLog.size();
        s.time.advance(16'666'667);
        ++t;
    };
    auto frames = [&](int n, int visibility = 85, bool dropouts = false) {
        for (int i = 0; i < n; ++i)
            step([&] { s.cameraFrame(t, visibility, dropouts); });
    };

    // No controller, adapter output.
    frames(20);
    // Big-endian integers and doubles, screen positions, untimed modules,
    // heartbeat; sparse frames, some with no beacon at all.
    s.settings.forAdapter = 0;
    s.settings.integerNetworkOrder = true;
    s.settings.floatNetworkOrder = true;
    s.settings.screenPosition = 1;
    s.settings.heartbeat = 1;
    frames(12, 30);
    frames(4, 0);
    s.settings.integerNetworkOrder = false;
    frames(4, 60);
    s.adapter();
    s.settings.heartbeat = 0;
    frames(2, 0);
    // A controller: offsets, orientation switched off on some beacons, no chapter yet.
    s.controller.config = s.config(0);
    s.road.setController(&s.controller);
    frames(20);
    // Chapter 3: every position mode, LEDs dropping out (mode 7 learns and follows).
    s.controller.currentChapter = 3;
    frames(40, 95, true);
    // Chapter 0: mode 7 on every other beacon.
    s.controller.currentChapter = 0;
    frames(14, 95, true);
    // Tracking mode 1: the properties are left out.
    s.controller.trackingMode = true;
    frames(10, 95, true);
    s.controller.trackingMode = false;
    // Another configuration: Euler suppressed, other modes; a chapter without entries.
    s.controller.config = s.config(1);
    s.controller.currentChapter = 4;
    frames(8);
    s.controller.currentChapter = 3;
    frames(16, 90, true);
    // Data log on.
    s.dataLogOn = true;
    frames(6, 90, true);
    s.dataLogOn = false;
    // The beacon table changes: a new beacon, one removed, one re-created with
    // other LEDs, one re-created over its old record (its old LEDs stay assigned).
    s.table.createBeacon(77, {140, 141, 142}, 0);
    s.beacons.push_back({77, {140, 141, 142}, 13, {Vector3d(0, 0, 0), Vector3d(0.2, 0, 0), Vector3d(0, 0.2, 0.05)}});
    s.table.removeBeacon(10);
    s.table.removeBeacon(9);
    s.table.createBeacon(9, {143, 144, 145}, 0);
    s.beacons[2].leds = {143, 144, 145};
    s.table.createBeacon(2, {146, 147, 148}, 0);
    frames(20, 90, true);
    // Another unique name: every path changes, the configuration no longer matches most.
    s.settings.uniqueName = "Stage";
    frames(10);
    s.settings.uniqueName = "Pontel";
    // The LED code set rebuilt with 14 bits: same ids, other codes.
    s.ledSet.loadPatternSet(14);
    frames(8);
    s.ledSet.loadPatternSet(12);
    frames(4);
    // Outputs not Ready for a while.
    s.zelpom.isReady = false;
    frames(3);
    s.zelpom.isReady = true;
    s.internal.isReady = false;
    frames(3);
    s.internal.isReady = true;
    // Frames filed by hand: beacons without a record, and more than 254 modules.
    for (int i = 0; i < 3; ++i)
        step([&] { s.directFrame(t, 6, 2); });
    step([&] { s.directFrame(t, 0, 260); });
    step([&] { s.directFrame(t, 3, 254); });
    // "Reset", then beacons come back.
    s.table.resetBeacons();
    frames(3);
    for (int k : {0, 4, 5, 6, 7, 11})
        s.table.createBeacon(s.beacons[std::size_t(k)].id, s.beacons[std::size_t(k)].leds, 0);
    frames(20, 95, true);
}

std::string hashTable(const std::vector<FrameHashes>& hashes) {
    std::string out;
    char line[96];
    for (const FrameHashes& h : hashes) {
        std::snprintf(line, sizeof line, "    {0x%016" PRIx64 "ULL, 0x%016" PRIx64 "ULL, 0x%016" PRIx64 "ULL},\n",
                      h.zelpom, h.internal, h.dataLog);
        out += line;
    }
    return out;
}

TEST(FrameGolden, OutputsOfAVariedSequenceAreTheRecordedOnes) {
    Sequence s;
    std::vector<FrameHashes> hashes;
    std::vector<std::pair<int, Bytes>> wholeZelpom, wholeInternal;
    runSequence(s, [&](int t, const FrameHashes& h) {
        hashes.push_back(h);
        for (const WholeFrame& w : wholeFrames)
            if (w.frame == t) {
                wholeZelpom.emplace_back(t, s.zelpom.sent.empty() ? Bytes{} : s.zelpom.sent.back().bytes);
                wholeInternal.emplace_back(t, s.internal.sent.empty() ? Bytes{} : s.internal.sent.back().bytes);
            }
    });
    // Every frame did something worth checking: the sequence is not trivial.
    EXPECT_GT(s.zelpom.sent.size(), 200u);
    EXPECT_GT(s.internal.sent.size(), 200u);
    EXPECT_GT(s.dataLog.size(), 100u);

    const std::vector<FrameHashes> expected(std::begin(goldenHashes), std::end(goldenHashes));
    ASSERT_EQ(hashes.size(), expected.size()) << hashTable(hashes);
    for (std::size_t t = 0; t < hashes.size(); ++t)
        ASSERT_EQ(hashes[t], expected[t]) << "first difference at frame " << t << "; all frames:\n"
                                          << hashTable(hashes);
    ASSERT_EQ(wholeZelpom.size(), std::size(wholeFrames));
    for (std::size_t i = 0; i < std::size(wholeFrames); ++i) {
        EXPECT_EQ(core_testing::hexText(wholeZelpom[i].second), wholeFrames[i].zelpom) << wholeFrames[i].frame;
        EXPECT_EQ(core_testing::hexText(wholeInternal[i].second), wholeFrames[i].internal) << wholeFrames[i].frame;
    }
}

}  // namespace
