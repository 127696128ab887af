#include "tracker/positioning/rigid_body_file.h"
#include "tracker/positioning/virtual_beacons.h"

#include "core/testing/fifo.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pontel {
namespace {

const std::string kLed3 = "<led>1</led><led>2</led><led>3</led>";

// `levels` elements, each inside the one before, the innermost empty.
std::string nested(std::size_t levels) {
    std::string text;
    text.reserve(levels * 7);
    for (std::size_t i = 0; i < levels; ++i)
        text += "<x>";
    for (std::size_t i = 0; i < levels; ++i)
        text += "</x>";
    return text;
}

// A definition file with one good rigid body followed by `levels` nested elements.
std::string deepFile(std::size_t levels) {
    return "<definition><rigid_body id=\"5000\">" + kLed3 + "</rigid_body>" + nested(levels) + "</definition>";
}

TEST(RigidBodyFile, ReadsTheBodiesInFileOrder) {
    const RigidBodyFile file = parseRigidBodies(
        "<?xml version=\"1.0\"?><definition><rigid_body id=\"5001\" name=\"a\">" + kLed3 +
        "<motorbike>1</motorbike></rigid_body><rigid_body id=\"4000\"><led>7</led></rigid_body></definition>");
    EXPECT_FALSE(file.failed);
    EXPECT_EQ(file.bodies, (std::vector<RigidBodyDefinition>{{5001, {1, 2, 3}, true}, {4000, {7}, false}}));
}

// The fault fuzzing found: 100,000 nested elements made the XML reader recurse
// until the stack ran out. The file is now refused before it is parsed, as
// any malformed file.
TEST(RigidBodyFile, HundredThousandNestedElementsAreRefusedAsMalformed) {
    const RigidBodyFile file = parseRigidBodies(deepFile(100'000));
    EXPECT_TRUE(file.failed);
    EXPECT_TRUE(file.bodies.empty());
}

TEST(RigidBodyFile, NestingUpToTheBoundIsReadAndOneMoreIsRefused) {
    // The nested elements sit inside definition: n of them reach depth 1 + n.
    const std::size_t extra = kMaxRigidBodyXmlDepth - 1;
    RigidBodyFile file = parseRigidBodies(deepFile(extra));
    EXPECT_FALSE(file.failed);
    EXPECT_EQ(file.bodies, (std::vector<RigidBodyDefinition>{{5000, {1, 2, 3}, false}}));

    file = parseRigidBodies(deepFile(extra + 1));
    EXPECT_TRUE(file.failed);
    EXPECT_TRUE(file.bodies.empty());
}

TEST(RigidBodyFile, TheDeepFileTakesTheFailurePathOfABadFile) {
    std::vector<std::string> lines;
    std::vector<std::uint16_t> updated;
    VirtualBeaconTable table(
        [&](const std::string& line) { lines.push_back(line); },
        [&](std::uint16_t id, std::uint8_t, std::uint8_t, std::uint8_t) { updated.push_back(id); });
    table.addRigidBody(6000, {9, 9, 9}, false);
    lines.clear();

    const std::string path = ::testing::TempDir() + "rigid_def_deep.xml";
    std::ofstream(path) << deepFile(100'000);
    table.loadRigidBodies(path);
    std::remove(path.c_str());

    EXPECT_TRUE(table.virtualBeacons().empty());
    EXPECT_TRUE(table.ledToVirtualBeacon().empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"Warning! Error read file " + path}));
    EXPECT_TRUE(updated.empty());
}

// The fault: the file was read whole, however large, and the XML reader's
// two trees cost about a hundred times its size (20 MiB of "<a/>" took
// 2.1 GB). A file above the bound is now refused unread, as a bad file.
TEST(RigidBodyFile, AFileAboveTheSizeBoundIsRefusedWithTheWarning) {
    const std::string body = "<definition><rigid_body id=\"5001\">" + kLed3 + "</rigid_body>";
    const std::string end = "</definition>";
    for (const std::size_t size : {kMaxRigidBodyFileBytes, kMaxRigidBodyFileBytes + 1}) {
        SCOPED_TRACE(size);
        std::vector<std::string> lines;
        VirtualBeaconTable table([&](const std::string& line) { lines.push_back(line); }, {});
        const std::string path = ::testing::TempDir() + "rigid_def_large.xml";
        // A good file padded with white space to `size` bytes.
        std::ofstream(path, std::ios::binary) << body << std::string(size - body.size() - end.size(), ' ') << end;
        table.loadRigidBodies(path);
        std::remove(path.c_str());
        if (size <= kMaxRigidBodyFileBytes) {
            EXPECT_EQ(table.virtualBeacons().size(), 1u);
            EXPECT_EQ(lines.back(), "      LED 3");
        } else {
            EXPECT_TRUE(table.virtualBeacons().empty());
            EXPECT_EQ(lines, (std::vector<std::string>{"Warning! Error read file " + path}));
        }
    }
}

// Whatever is not a plain file under the name fails as a missing file, at
// once: a FIFO held the start in open() until someone wrote to it.
TEST(RigidBodyFile, ANameThatIsNoPlainFileFailsAsAMissingFile) {
    std::string folder = ::testing::TempDir() + "rigid_def_XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        const std::string path = folder + "/rigid_def.xml";
        std::filesystem::remove_all(path);
        ASSERT_TRUE(fifo ? core_testing::makeFifo(path) : std::filesystem::create_directory(path));
        std::vector<std::string> lines;
        VirtualBeaconTable table([&](const std::string& line) { lines.push_back(line); }, {});
        EXPECT_TRUE(core_testing::finishesWithin([&] { table.loadRigidBodies(path); }, path));
        EXPECT_TRUE(table.virtualBeacons().empty());
        EXPECT_EQ(lines, (std::vector<std::string>{"Warning! Error read file " + path}));
    }
    std::filesystem::remove_all(folder);
}

// The walk counts what the XML reader nests and nothing else.
TEST(XmlElementDepth, CountsElementsTheWayTheReaderSeesThem) {
    struct Row {
        const char* name;
        std::string xml;
        std::size_t depth;
    };
    const Row rows[] = {
        {"empty", "", 0},
        {"one element", "<a/>", 0},
        {"one element with content", "<a>t</a>", 1},
        {"siblings", "<a><b/><c>x</c><d><e/></d></a>", 2},
        {"declaration and PI", "<?xml version=\"1.0\"?><?pi <a><b><c>?><a><b/></a>", 1},
        {"comment holds no elements", "<a><!-- <b><c><d> --></a>", 1},
        {"CDATA holds no elements", "<a><![CDATA[<b><c><d>]]></a>", 1},
        {"DOCTYPE with an internal subset", "<!DOCTYPE a [<!ELEMENT a (b)> [<x>] ]><a><b>t</b></a>", 2},
        {"other <! node", "<a><!ELEMENT <b> x></a>", 1},
        {"quoted attribute values", "<a k='<b>' l=\"/><c>\"><d/></a>", 1},
        {"closing tags with spaces", "<a ><b >x</b ></a >", 2},
        {"BOM", "\xEF\xBB\xBF<a><b>x</b></a>", 2},
        {"unclosed: the reader stops at the end", "<a><b><c>", 3},
        {"error: attribute without value stops the walk", "<a k><b><c></c></b></a>", 0},
        {"error: text outside the root stops the walk", "x<a><b></b></a>", 0},
        {"a NUL ends the text", std::string("<a>\0<b><c></c></b></a>", 22), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(xmlElementDepth(row.xml, 100), row.depth);
    }
}

TEST(XmlElementDepth, StopsCountingPastTheLimit) {
    EXPECT_EQ(xmlElementDepth(nested(1000), 10), 11u);
    EXPECT_EQ(xmlElementDepth(nested(10), 10), 10u);
}

// For texts the reader accepts, its tree is as deep as the walk says.
std::size_t treeDepth(const boost::property_tree::ptree& tree) {
    std::size_t deepest = 0;
    for (const auto& [name, child] : tree) {
        if (name == "<xmlattr>" || name == "<xmlcomment>")
            continue;
        deepest = std::max(deepest, 1 + treeDepth(child));
    }
    return deepest;
}

TEST(XmlElementDepth, AgreesWithTheTreeOfTheReader) {
    const std::string texts[] = {
        "<a><b><c>x</c></b><d/></a>",
        "<definition><rigid_body id=\"5000\"><led>1</led></rigid_body></definition>",
        "<a><!-- <b> --><c k='>'><![CDATA[<e>]]><f>y</f></c></a>",
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"<b>\">]><a><b><c><d/></c></b></a>",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        boost::property_tree::ptree tree;
        std::istringstream in(text);
        boost::property_tree::read_xml(in, tree);
        // The walk counts elements with content; the tree also has a level
        // for an empty innermost element.
        const std::size_t walk = xmlElementDepth(text, 100);
        EXPECT_TRUE(walk == treeDepth(tree) || walk + 1 == treeDepth(tree)) << walk << " " << treeDepth(tree);
    }
}

}  // namespace
}  // namespace pontel
