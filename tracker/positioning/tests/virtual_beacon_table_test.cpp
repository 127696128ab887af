/*
 * Tests the virtual beacon table: loading rigid bodies from XML, registering bodies, short codes,
 * and fitting a body's model to visible LEDs. The fixture builds the table with two lambdas, so
 * every log line lands in `lines` and every beacon-table entry in `updates`. `writeFile` writes a
 * temporary definition file named after the running test. `bodies()` flattens the table into plain
 * values for comparison, and `TearDown` deletes the written files. The table-driven test reloads
 * one fixture table per row, so it also checks that each load clears what came before.
 */
#include "tracker/positioning/virtual_beacons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace pontel {
namespace {

using Eigen::Vector3f;

// One call of the update callback: a beacon id and its three short codes, comparable with == for
// `EXPECT_EQ`.
struct UpdateCall {
    std::uint16_t id;
    std::uint8_t c0, c1, c2;
    bool operator==(const UpdateCall&) const = default;
};

// A body as the table holds it (id, LEDs in file order, motorbike flag), reduced to plain values
// so whole tables compare with ==.
struct Body {
    std::uint16_t id;
    std::vector<std::uint8_t> leds;
    bool motorbike;
    bool operator==(const Body&) const = default;
};

class VirtualBeaconTableTest : public ::testing::Test {
protected:
    // Log lines received from the table, in the order it printed them.
    std::vector<std::string> lines;
    std::vector<UpdateCall> updates;
    VirtualBeaconTable table{[this](const std::string& l) { lines.push_back(l); },
                             [this](std::uint16_t id, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
                                 updates.push_back({id, a, b, c});
                             }};

    // The file name includes the current test's name, so tests writing files do not share a path;
    // the path is recorded for `TearDown`.
    std::string writeFile(const std::string& text) {
        const std::string path = ::testing::TempDir() + "rigid_def_" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
        std::ofstream(path) << text;
        files.push_back(path);
        return path;
    }

    // The output follows the table's map, so it is ascending by id whatever order the file used.
    // It also checks that each map key matches the beacon's own id.
    std::vector<Body> bodies() const {
        std::vector<Body> out;
        for (const auto& [id, info] : table.virtualBeacons()) {
            EXPECT_EQ(id, info->beaconId);
            out.push_back({id, info->leds, info->motorbike});
        }
        return out;
    }

    void TearDown() override {
        for (const auto& f : files)
            std::remove(f.c_str());
    }

private:
    std::vector<std::string> files;
};

// Wraps body XML in the `<definition>` root element that a valid file needs.
std::string wrap(const std::string& bodies) { return "<definition>\n" + bodies + "</definition>\n"; }

TEST_F(VirtualBeaconTableTest, ReadsTheDefinitionFile) {
    const std::string path = writeFile(wrap(R"(
  <rigid_body id="5001"><led>1</led><led>2</led><led>3</led></rigid_body>
  <!-- a comment -->
  <other>ignored</other>
  <rigid_body id="5000" name="bike">
    <led>12</led><led> 13 </led><led>14</led><led>20</led>
    <colour>red</colour>
    <motorbike>true</motorbike>
  </rigid_body>
)"));
    table.loadRigidBodies(path);
    // 5000 comes before 5001 because the table is keyed by id, although the file lists 5001 first;
    // the spaces in `<led> 13 </led>` are expected to read as 13.
    EXPECT_EQ(bodies(), (std::vector<Body>{{5000, {12, 13, 14, 20}, true}, {5001, {1, 2, 3}, false}}));
    // Log lines keep file order, unlike the table: each body prints its header, then one line per
    // LED.
    EXPECT_EQ(lines, (std::vector<std::string>{"Rigid body 5001:", "      LED 1", "      LED 2", "      LED 3",
                                               "Rigid body 5000:", "      LED 12", "      LED 13", "      LED 14",
                                               "      LED 20"}));
    // Short codes for 5000 are 3*(5000-5000)-56 = -56, which wraps to 200 in one byte; 5001 gives
    // -53, which wraps to 203.
    EXPECT_EQ(updates, (std::vector<UpdateCall>{{5000, 200, 201, 202}, {5001, 203, 204, 205}}));
    ASSERT_NE(table.virtualBeaconForLed(20), nullptr);
    EXPECT_EQ(table.virtualBeaconForLed(20)->beaconId, 5000);
    EXPECT_EQ(table.virtualBeaconForLed(2)->beaconId, 5001);
    EXPECT_EQ(table.virtualBeaconForLed(4), nullptr);
    // An LED id that was never registered, including a negative one, has no owner.
    EXPECT_EQ(table.virtualBeaconForLed(-1), nullptr);
}

struct FileRow {
    const char* name;
    // An empty text makes the loop point at a path in a directory that does not exist, rather than
    // writing a file.
    std::string text;  // "" = no file at all
    std::vector<Body> bodies;
    // Whether the load should end its log with the read warning for this file.
    bool warning;
};

TEST_F(VirtualBeaconTableTest, FileTable) {
    const std::string led3 = "<led>1</led><led>2</led><led>3</led>";
    const std::vector<FileRow> rows = {
        {"id below 5000 is ignored", wrap("<rigid_body id=\"4999\">" + led3 + "</rigid_body>"), {}, false},
        {"two LEDs are not a body", wrap("<rigid_body id=\"5002\"><led>1</led><led>2</led></rigid_body>"), {}, false},
        {"no id attribute gives 5000",
         wrap("<rigid_body name=\"x\">" + led3 + "</rigid_body>"),
         {{5000, {1, 2, 3}, false}},
         false},
        {"id not a number gives 5000",
         wrap("<rigid_body id=\"abc\">" + led3 + "</rigid_body>"),
         {{5000, {1, 2, 3}, false}},
         false},
        {"id above 65535 gives 5000",
         wrap("<rigid_body id=\"65536\">" + led3 + "</rigid_body>"),
         {{5000, {1, 2, 3}, false}},
         false},
        {"negative id gives 5000",
         wrap("<rigid_body id=\"-1\">" + led3 + "</rigid_body>"),
         {{5000, {1, 2, 3}, false}},
         false},
        {"two bodies without id: the later one is 5000",
         wrap("<rigid_body a=\"1\">" + led3 +
              "</rigid_body><rigid_body a=\"2\"><led>4</led><led>5</led><led>6</led>"
              "<motorbike>true</motorbike></rigid_body>"),
         {{5000, {4, 5, 6}, true}},
         false},
        {"largest id", wrap("<rigid_body id=\"65535\">" + led3 + "</rigid_body>"), {{65535, {1, 2, 3}, false}}, false},
        {"the last motorbike counts",
         wrap("<rigid_body id=\"5003\">" + led3 + "<motorbike>1</motorbike><motorbike>false</motorbike></rigid_body>"),
         {{5003, {1, 2, 3}, false}},
         false},
        {"LEDs 0 and 255",
         wrap("<rigid_body id=\"5004\"><led>0</led><led>255</led><led>7</led></rigid_body>"),
         {{5004, {0, 255, 7}, false}},
         false},
        {"body without attributes ends the reading",
         wrap("<rigid_body id=\"5005\">" + led3 + "</rigid_body><rigid_body>" + led3 +
              "</rigid_body><rigid_body id=\"5006\">" + led3 + "</rigid_body>"),
         {{5005, {1, 2, 3}, false}},
         true},
        {"LED 300 in the third body keeps the first two",
         wrap("<rigid_body id=\"5007\">" + led3 + "</rigid_body><rigid_body id=\"5008\">" + led3 +
              "</rigid_body><rigid_body id=\"5009\"><led>1</led><led>300</led><led>3</led></rigid_body>"),
         {{5007, {1, 2, 3}, false}, {5008, {1, 2, 3}, false}},
         true},
        {"LED not a number",
         wrap("<rigid_body id=\"5010\"><led>1</led><led>x</led><led>3</led></rigid_body>"),
         {},
         true},
        {"bad LED of an ignored body still ends the reading",
         wrap("<rigid_body id=\"4000\"><led>-3</led></rigid_body><rigid_body id=\"5011\">" + led3 + "</rigid_body>"),
         {},
         true},
        {"motorbike not a bool",
         wrap("<rigid_body id=\"5012\">" + led3 + "<motorbike>yes</motorbike></rigid_body>"),
         {},
         true},
        {"no definition", "<definitions><rigid_body id=\"5013\">" + led3 + "</rigid_body></definitions>", {}, true},
        {"malformed XML", "<definition><rigid_body id=\"5014\">" + led3 + "</definition>", {}, true},
        {"empty file", "\n", {}, true},
        {"missing file", "", {}, true},
        {"empty definition", wrap(""), {}, false},
    };
    // SCOPED_TRACE puts the row name on any failure, since every row shares the same assertions.
    for (const FileRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Every load starts from a filled table, which it must empty.
        table.addRigidBody(6000, {9, 9, 9}, true);
        // Only the lines and updates caused by this load are compared, so the output of the filler
        // body is discarded.
        lines.clear();
        updates.clear();

        const std::string path =
            row.text.empty() ? ::testing::TempDir() + "no_such_dir/rigid_def.xml" : writeFile(row.text);
        table.loadRigidBodies(path);

        EXPECT_EQ(bodies(), row.bodies);
        // The warning is detected only as the last log line, naming the exact path that was
        // loaded.
        const bool warned = !lines.empty() && lines.back() == "Warning! Error read file " + path;
        EXPECT_EQ(warned, row.warning);
        std::vector<UpdateCall> expectedUpdates;
        for (const Body& b : row.bodies) {
            // Expected updates come from the row's bodies, listed in ascending id to match the
            // table's order.
            const auto sc = virtualShortCodes(b.id);
            expectedUpdates.push_back({b.id, sc[0], sc[1], sc[2]});
        }
        EXPECT_EQ(updates, expectedUpdates);
        // LED 9 belonged only to the filler body 6000, so any owner left here means the load did
        // not empty the table.
        EXPECT_EQ(table.virtualBeaconForLed(9) != nullptr, false);
    }
}

// Short codes are 3*(id-5000)-56 and the next two values, each taken modulo 256. For 5018 that is
// -2, giving 254, 255, then 0 after the wrap; for 65535 it is 181549, which is 45 modulo 256.
TEST(VirtualShortCodes, FollowTheIdAndWrapInOneByte) {
    const std::tuple<std::uint16_t, int, int, int> rows[] = {
        {5000, 200, 201, 202}, {5001, 203, 204, 205}, {5018, 254, 255, 0}, {5019, 1, 2, 3}, {65535, 45, 46, 47}};
    for (const auto& [id, a, b, c] : rows) {
        SCOPED_TRACE(id);
        EXPECT_EQ(virtualShortCodes(id),
                  (std::array<std::uint8_t, 3>{std::uint8_t(a), std::uint8_t(b), std::uint8_t(c)}));
    }
}

// Also checks that an LED claimed by two bodies belongs to the one added last, and that re-adding
// an id removes only that id's old LEDs.
TEST_F(VirtualBeaconTableTest, AddRigidBodyKeepsTheLatestOwnerOfAnLed) {
    // An id below 5000 is dropped without logging anything.
    table.addRigidBody(4999, {1, 2, 3}, false);
    EXPECT_TRUE(table.virtualBeacons().empty());
    EXPECT_TRUE(lines.empty());

    table.addRigidBody(5000, {1, 2, 3}, false);
    table.addRigidBody(5001, {3, 4, 5}, false);
    EXPECT_EQ(table.virtualBeaconForLed(1)->beaconId, 5000);
    EXPECT_EQ(table.virtualBeaconForLed(3)->beaconId, 5001);
    EXPECT_EQ(table.findVirtualBeacon(5001)->shortCodes, (std::array<std::uint8_t, 3>{203, 204, 205}));
    EXPECT_EQ(table.findVirtualBeacon(5002), nullptr);

    // A second body with an id already taken replaces the first, LEDs and all.
    table.addRigidBody(5000, {7, 8, 9}, true);
    EXPECT_EQ(table.virtualBeaconForLed(1), nullptr);
    EXPECT_EQ(table.virtualBeaconForLed(2), nullptr);
    // LED 3 moved to 5001 when 5001 was added, so replacing 5000 does not touch it.
    EXPECT_EQ(table.virtualBeaconForLed(3)->beaconId, 5001);
    EXPECT_EQ(table.virtualBeaconForLed(8), table.findVirtualBeacon(5000));
    EXPECT_TRUE(table.findVirtualBeacon(5000)->motorbike);
}

// With an empty model, the first fit constructs it from LEDs 1, 2 and 3. A later fit with LED 4
// visible updates the model and learns that LED.
TEST_F(VirtualBeaconTableTest, FitVirtualBeaconConstructsOnceThenUpdates) {
    table.addRigidBody(5000, {1, 2, 3, 4}, false);
    const std::vector<LedPoint> visible = {
        {1, Vector3f(1, 1, 1)}, {2, Vector3f(3, 1, 1)}, {3, Vector3f(1, 2, 1)}, {4, Vector3f(1, 1, 4)}};
    // 5001 was never added, so the fit has no value.
    EXPECT_FALSE(table.fitVirtualBeacon(5001, visible).has_value());

    lines.clear();
    const auto first = table.fitVirtualBeacon(5000, std::span(visible).first(3));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{"A model is constructed for virtual beacon 5000 using LED 1, LED 2 and LED 3!"}));
    const auto second = table.fitVirtualBeacon(5000, visible);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(lines.back(), "LED 4 has been added to the model of virtual beacon 5000!");
    // LED 1 is the model origin, so the fitted position is where LED 1 was seen: (1, 1, 1).
    EXPECT_NEAR((second->position - Vector3f(1, 1, 1)).norm(), 0.0F, 1e-5F);
    EXPECT_EQ(table.findVirtualBeacon(5000)->model.size(), 4U);
}

}  // namespace
}  // namespace pontel
