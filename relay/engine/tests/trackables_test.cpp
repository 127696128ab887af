// The trackables list: name order, time-out, delete, the list file and the table model.

#include "relay/engine/trackables.h"
#include "core/testing/fifo.h"
#include "core/testing/small_stack.h"
#include "relay/engine/tests/test_support.h"
#include "relay/engine/trackables_table_model.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <random>

namespace {

using namespace relay;
using namespace relay_test;

// Keys come out in the map's order, which the comparator tested below sets.
std::vector<std::string> names(const TrackablesList& list) {
    std::vector<std::string> out;
    for (const auto& [key, info] : list.map())
        out.push_back(key);
    return out;
}

// Adds one name at a time, so outside a Batch each add fires the change hooks.
void fill(TrackablesList& list, const std::vector<std::string>& n) {
    for (const auto& name : n)
        list.add(name);
}

TEST(TrackablesOrder, ShorterNamesFirstThenUnsignedBytes) {
    const BeaconIDComparator less;
    struct Case {
        std::string a, b;
        bool aFirst;
    };
    // Length decides first, so 9 sorts before 10, and 9 sorts before a. Names of equal length
    // compare bytes as unsigned: 0x7F before 0x80 and 0x01 before 0xFF. A name is never less than
    // itself, and the empty name sorts first.
    const std::vector<Case> cases{
        {"9", "10", true},      {"10", "100", true},     {"10", "9", false},  {"a", "9", false}, {"9", "a", true},
        {"\x7f", "\x80", true}, {"\xff", "\x01", false}, {"12", "12", false}, {"", "0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(less(c.a, c.b), c.aFirst) << c.a << " vs " << c.b;
    TrackablesList list;
    fill(list, {"10", "9", "100"});
    EXPECT_EQ(names(list), (std::vector<std::string>{"9", "10", "100"}));
}

TEST(TrackablesList, NewNamesAreActiveWithFourEmptyFilters) {
    TrackablesList list;
    TrackableInfo& info = list.add("7");
    EXPECT_TRUE(info.active);
    EXPECT_EQ(info.name, "7");
    EXPECT_EQ(info.lastSeen, 0);
    // A negative lastTime is what a fresh filter reports. Each LED filter is its own object, never
    // the centroid filter.
    EXPECT_LT(info.centroidFilter->lastTime(), 0.0);
    for (const auto& f : info.ledFilters) {
        ASSERT_TRUE(f);
        EXPECT_NE(f, info.centroidFilter);
    }
    // A default-constructed entry starts inactive, unlike one made by add, but it already has a
    // centroid filter.
    const TrackableInfo loaded;
    EXPECT_FALSE(loaded.active);
    EXPECT_TRUE(loaded.centroidFilter);
}

TEST(TrackablesList, TimeoutRemovesOnlyInAutoUpdatePastFifteenSeconds) {
    struct Case {
        std::int32_t mode;
        std::int32_t age;
        bool removed;
    };
    // Only AutoUpdate removes entries, and only those older than 15 seconds: age 15 keeps "1" and
    // age 16 removes it. "2" was seen at the current time and always stays.
    const std::vector<Case> cases{
        {TrackableConfig::AutoUpdate, 15, false},    {TrackableConfig::AutoUpdate, 16, true},
        {TrackableConfig::NeverRemove, 16, false},   {TrackableConfig::Lock, 1000, false},
        {TrackableConfig::NeverRemove, 1000, false},
    };
    for (const auto& c : cases) {
        TrackablesList list;
        int resets = 0;
        list.setChangeHooks({}, [&] { ++resets; });
        list.add("1").lastSeen = 100;
        list.add("2").lastSeen = 100 + c.age;  // seen just now
        // add fires the reset hook too, so the count is cleared before the check.
        resets = 0;
        // removeStale returns whether it removed anything, and resets the model once when it did.
        EXPECT_EQ(list.removeStale(c.mode, 100 + c.age), c.removed) << c.mode << " " << c.age;
        EXPECT_EQ(list.size(), c.removed ? 1u : 2u);
        EXPECT_EQ(resets, c.removed ? 1 : 0);
    }
}

TEST(TrackablesList, DeleteRemovesTheSelectedRowsWhateverTheSelectionOrder) {
    TrackablesList list;
    fill(list, {"1", "2", "3", "4", "5"});
    // Cells are {row, column}, and rows 1 and 3 are "2" and "4". Deleting one row at a time by
    // these numbers would go wrong, because once "2" is gone row 3 is "5". The shuffle feeds the
    // cells in a seeded random order.
    std::vector<TrackablesList::Cell> cells{{1, 0}, {1, 1}, {3, 0}, {3, 1}};
    std::mt19937 random(3);
    std::shuffle(cells.begin(), cells.end(), random);
    list.deleteSelected(cells);
    EXPECT_EQ(names(list), (std::vector<std::string>{"1", "3", "5"}));

    // Column 0 alone removes nothing; rows out of range are passed over.
    list.deleteSelected({{0, 0}, {9, 1}});
    EXPECT_EQ(list.size(), 3u);

    // Takes every cell of the three rows, in both columns.
    std::vector<TrackablesList::Cell> all;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            all.push_back({r, c});
    list.deleteSelected(all);
    EXPECT_EQ(list.size(), 0u);
}

TEST(TrackablesList, ABatchResetsTheModelOnce) {
    TrackablesList list;
    int begins = 0, ends = 0;
    list.setChangeHooks([&] { ++begins; }, [&] { ++ends; });
    {
        // Three adds inside one Batch fire each hook once, and a Batch with no change fires
        // neither.
        TrackablesList::Batch batch(list);
        fill(list, {"1", "2", "3"});
    }
    {
        TrackablesList::Batch batch(list);  // nothing changed: no reset
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
}

// The list of "9" (active) and "10" (inactive), as a boost text archive of library version 10.
const std::string kTwoTrackables =
    "V0.01$22 serialization::archive 10 0 0 2 0 0 0 1 9 0 1 3 1 0 0 1 9 1 2 10 3 1 2 10 0\n";

// Received names are found through a hash index beside the map. Names that
// share their slots (as names sent to collide would) are found through the
// map; every change keeps both right, and a name not listed is not found.
TEST(TrackablesList, NamesAreFoundThroughEveryChange) {
    TempFolder folder;
    writeFile(folder.file("two.conf"), kTwoTrackables);
    // Names whose hashes agree in their low 12 bits share their slots at every
    // index size up to 4096 slots.
    std::vector<std::string> crowded;
    // Takes the low 12 bits of the hash of "crowd"; the names c0, c1 and so on are tried until 25
    // of them share those bits.
    const std::uint64_t slot = trackableNameHash("crowd") & 0xFFF;
    for (int i = 0; crowded.size() < 25; ++i) {
        std::string name = "c";
        name += std::to_string(i);
        if ((trackableNameHash(name) & 0xFFF) == slot)
            crowded.push_back(name);
    }
    // All but the last are added, so the last name shares the slot but is never listed and must
    // not be found.
    const std::vector<std::string> crowdedListed(crowded.begin(), crowded.end() - 1);
    std::vector<std::string> many;
    // 3001 is prime and 7 is not a multiple of it, so i * 7 % 3001 gives 3000 distinct names in a
    // scattered order.
    for (int i = 0; i < 3000; ++i)
        many.push_back(std::to_string(i * 7 % 3001));
    std::vector<std::string> everUsed = crowded;
    everUsed.insert(everUsed.end(), many.begin(), many.end());
    // "9" and "10" are listed only after the load; "" and "absent" are never added.
    everUsed.insert(everUsed.end(), {"9", "10", "", "absent"});

    TrackablesList list;
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"nothing listed", [] {}},
        {"crowded names", [&] { fill(list, crowdedListed); }},
        {"many names", [&] { fill(list, many); }},
        {"a known name again", [&] { list.add(crowded[20]); }},
        {"time-out",
         [&] {
             // Rows whose number is a multiple of 3 get lastSeen 0, which is 100 seconds old at
             // time 100, so they are removed; the others were seen at 100 and stay.
             for (int r = 0; r < static_cast<int>(list.size()); ++r)
                 list.at(r)->lastSeen = r % 3 == 0 ? 0 : 100;
             list.removeStale(TrackableConfig::AutoUpdate, 100);
         }},
        {"delete rows",
         [&] {
             // Only column-1 cells are given, so rows are deleted by their numbers before any
             // removal.
             list.deleteSelected({{0, 1}, {7, 1}, {40, 1}, {1000, 1}});
         }},
        {"load", [&] { list.load({}, folder.file("two.conf")); }},
        {"crowded names after a load", [&] { fill(list, crowdedListed); }},
        {"reset", [&] { list.clear(); }},
        {"crowded names after a reset", [&] { fill(list, crowdedListed); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        // After every step, find must give the map's own entry for each name ever used, or nullptr
        // when the map lacks that name.
        for (const auto& n : everUsed) {
            const auto it = list.map().find(n);
            ASSERT_EQ(list.find(n), it == list.map().end() ? nullptr : it->second.get()) << n;
        }
    }
}

TEST(TrackablesFile, SaveWritesTheExpectedText) {
    TrackablesList list;
    fill(list, {"10", "9"});
    // Row 1 is "10", since "9" sorts first.
    list.setActive(1, false);  // "10"
    // fileText gives exactly what save writes.
    EXPECT_EQ(list.fileText(), kTwoTrackables);
    TempFolder folder;
    LogRecorder log;
    // save logs the file name without its folder, followed by a success line.
    EXPECT_TRUE(list.save(log.sink(), folder.file("trackables_list.conf")));
    EXPECT_EQ(readFile(folder.file("trackables_list.conf")), kTwoTrackables);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Saving trackables file (filename: trackables_list.conf)",
                                                     "Trackables file saved!"}));
}

TEST(TrackablesFile, SaveFailureIsLogged) {
    TempFolder folder;
    TrackablesList list;
    LogRecorder log;
    // The folder is missing, so save returns false and the second line is the Error.
    EXPECT_FALSE(list.save(log.sink(), folder.file("missing/trackables_list.conf")));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1], std::make_pair(std::string("Could not save file!"), LogLevel::Error));
}

TEST(TrackablesFile, LoadReplacesTheWholeListWithFreshFilters) {
    TempFolder folder;
    writeFile(folder.file("trackables_list.conf"), kTwoTrackables);
    TrackablesList list;
    // "55"'s filter gets one update, so it is no longer fresh; the checks below show nothing of
    // the old list survives the load.
    list.add("55").centroidFilter->update(0, 1, 2, 3, 0);
    int resets = 0;
    list.setChangeHooks({}, [&] { ++resets; });
    LogRecorder log;
    list.load(log.sink(), folder.file("trackables_list.conf"));
    EXPECT_EQ(names(list), (std::vector<std::string>{"9", "10"}));
    EXPECT_TRUE(list.find("9")->active);
    EXPECT_FALSE(list.find("10")->active);
    EXPECT_EQ(list.find("10")->lastSeen, 0);
    EXPECT_LT(list.find("9")->centroidFilter->lastTime(), 0.0);
    // The whole load resets the model once.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(log.texts(),
              (std::vector<std::string>{"Loading trackables list from file (file name: trackables_list.conf)",
                                        "File successfully loaded!"}));
    // Saving it again gives the same file; the round trip keeps a cleared box.
    EXPECT_EQ(list.fileText(), kTwoTrackables);
}

TEST(TrackablesFile, MissingFileAndOtherVersion) {
    TempFolder folder;
    writeFile(folder.file("old.conf"), "V0.02$22 serialization::archive 10 0 0 0 0");
    TrackablesList list;
    list.add("1");
    LogRecorder log;
    // An absent file logs an Error line after the start line.
    list.load(log.sink(), folder.file("absent.conf"));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1],
              std::make_pair(std::string("Could not read from file (reason: file does not exist)"), LogLevel::Error));
    log.lines.clear();
    list.load(log.sink(), folder.file("old.conf"));
    // A file with another text before the dollar sign gives only the start line and keeps the list
    // as it was.
    EXPECT_EQ(log.lines.size(), 1u) << "another version is passed over silently";
    EXPECT_EQ(list.size(), 1u);
}

// Whatever is not a plain file under the name cannot be opened: the line of a
// missing file, at once, and the list as it was. A folder passed for a broken
// file without a line; a FIFO held the window in open().
TEST(TrackablesFile, ANameThatIsNoPlainFileReadsAsAMissingFile) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        TempFolder folder;
        const auto path = folder.file("trackables_list.conf");
        ASSERT_TRUE(fifo ? core_testing::makeFifo(path) : std::filesystem::create_directory(path));
        TrackablesList list;
        list.add("1");
        LogRecorder log;
        EXPECT_TRUE(core_testing::finishesWithin([&] { list.load(log.sink(), path); }, path));
        EXPECT_EQ(log.lines,
                  (std::vector<std::pair<std::string, LogLevel>>{
                      {"Loading trackables list from file (file name: trackables_list.conf)", LogLevel::Information},
                      {"Could not read from file (reason: file does not exist)", LogLevel::Error}}));
        // The list keeps its one entry.
        EXPECT_EQ(names(list), std::vector<std::string>{"1"});
    }
}

TEST(TrackablesFile, AFaultKeepsTheEntriesReadAndResetsTheModel) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t kept;
    };
    // kept is the list size after the load. The cut file keeps its first whole entry, a header
    // that does not read leaves the old three, and a huge count or a null entry leaves none.
    const std::vector<Case> cases{
        {"cut after the first entry", "V0.01$22 serialization::archive 10 0 0 2 0 0 0 1 9 0 1 3 1 0 0 1 9 1 2 10", 1},
        {"damaged archive header: nothing read", "V0.01$22 serialization::archive 10 zz", 3},
        {"huge count", "V0.01$22 serialization::archive 10 0 0 4000000000 0", 0},
        {"null pointer", "V0.01$22 serialization::archive 10 0 0 1 0 0 0 1 9 0 1 -1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        writeFile(folder.file("trackables_list.conf"), c.text);
        TrackablesList list;
        fill(list, {"1", "2", "3"});
        int begins = 0, ends = 0;
        list.setChangeHooks([&] { ++begins; }, [&] { ++ends; });
        LogRecorder log;
        list.load(log.sink(), folder.file("trackables_list.conf"));
        EXPECT_EQ(list.size(), c.kept);
        // No entry in the map may be null, not even after the null-pointer case.
        for (const auto& [key, info] : list.map())
            EXPECT_TRUE(info);
        // Each load resets the model exactly once, even when the list stays as it was.
        EXPECT_EQ(begins, 1);
        EXPECT_EQ(ends, 1);
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[1],
                  std::make_pair(std::string("Error reading file trackables_list.conf"), LogLevel::Error));
    }
}

TEST(TrackablesFile, OneObjectUnderTwoNamesBecomesTwoTrackables) {
    TempFolder folder;
    // Both keys name object 0.
    writeFile(folder.file("trackables_list.conf"),
              "V0.01$22 serialization::archive 10 0 0 2 0 0 0 1 9 0 1 3 1 0 0 1 9 1 2 10 3 0");
    TrackablesList list;
    list.load({}, folder.file("trackables_list.conf"));
    ASSERT_EQ(list.size(), 2u);
    // The load gives each key its own entry and its own filters, not one shared object.
    EXPECT_NE(list.find("9"), list.find("10"));
    EXPECT_NE(list.find("9")->centroidFilter, list.find("10")->centroidFilter);
}

// `count` entries all named "9" as the file's archive writes them: the first
// one active, each later one a new inactive object.
std::string oneNameRepeated(std::size_t count) {
    std::string text =
        "V0.01$22 serialization::archive 10 0 0 " + std::to_string(count) + " 0 0 0 1 9 0 1 3 1 0 0 1 9 1";
    // Each later entry repeats the same tokens with its own index i.
    for (std::size_t i = 1; i < count; ++i)
        text += " 1 9 3 " + std::to_string(i) + " 1 9 0";
    return text + "\n";
}

// The fault: every entry that a repeated name dropped was kept alive by a
// link to the entry kept before it, so freeing the list went down the chain
// one call per entry, and 12,000 entries overflowed the stack of a test program. Now loading
// and freeing need no more stack for many entries than for one.
TEST(TrackablesFile, ThousandsOfEntriesUnderOneNameNeedNoMoreStackThanOne) {
    TempFolder folder;
    writeFile(folder.file("trackables_list.conf"), oneNameRepeated(13'000));
    // The body runs on a stack of 256 * 1024 bytes, and the assert checks runOnStack's result.
    ASSERT_TRUE(core_testing::runOnStack(256 * 1024, [&] {
        TrackablesList list;
        LogRecorder log;
        list.load(log.sink(), folder.file("trackables_list.conf"));
        EXPECT_EQ(names(list), std::vector<std::string>{"9"});
        EXPECT_TRUE(list.find("9")->active);  // the first entry of a name stays
        EXPECT_EQ(log.texts().back(), "File successfully loaded!");
    }));
}

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "relay_engine_tests";
    static char* argv[] = {name, nullptr};
    // Creates the application only when none exists, and only once per program. argc and argv are
    // static because a QCoreApplication needs them valid for its whole life; the instance is never
    // deleted.
    static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    // If an application already existed, instance is null and the existing one is returned.
    return instance ? *instance : *QCoreApplication::instance();
}

TEST(TrackablesModel, ShowsAndTogglesTheList) {
    app();
    TrackablesList list;
    TrackablesListTableModel model(list);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Each add outside a Batch resets the model, hence 3.
    fill(list, {"10", "9", "\xe9"});
    EXPECT_EQ(resets, 3);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), "9");
    // Rows in map order: "9", "\xe9", "10".
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), QString::fromLatin1("\xe9"));
    // 2 is Qt::Checked and 0 is Qt::Unchecked. Only column 0 has a check state, and only column 1
    // has display text.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), 2);
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::CheckStateRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    // Row 3 is one past the end.
    EXPECT_FALSE(model.data(model.index(3, 1), Qt::DisplayRole).isValid());
    // 0x84 is Qt::AlignHCenter | Qt::AlignVCenter, the same in both columns.
    EXPECT_EQ(model.data(model.index(1, 0), Qt::TextAlignmentRole).toInt(), 0x84);
    EXPECT_EQ(model.data(model.index(1, 1), Qt::TextAlignmentRole).toInt(), 0x84);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Activate");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Trackable name");
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable);
    // An invalid index is only enabled.
    EXPECT_EQ(model.flags(QModelIndex()), Qt::ItemIsEnabled);

    // Row 2 is "10", and unchecking it clears its active flag.
    EXPECT_TRUE(model.setData(model.index(2, 0), 0, Qt::CheckStateRole));
    EXPECT_FALSE(list.find("10")->active);
    EXPECT_EQ(model.data(model.index(2, 0), Qt::CheckStateRole).toInt(), 0);
    EXPECT_FALSE(model.setData(model.index(2, 1), 2, Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(model.index(2, 0), 2, Qt::DisplayRole));
    EXPECT_FALSE(model.setData(model.index(7, 0), 2, Qt::CheckStateRole));
    // Of the four setData calls, three are refused (column 1, DisplayRole, row 7), and together
    // the four add one reset.
    EXPECT_EQ(resets, 4);

    // Deleting by the view's indexes reads the names shown, non-ASCII ones included.
    model.deleteSelected({model.index(1, 1), model.index(1, 0)});
    EXPECT_EQ(names(list), (std::vector<std::string>{"9", "10"}));
}

// The table reads rows through an index kept beside the map; after every kind
// of change each row must still show the map's entry of that rank.
TEST(TrackablesModel, RowsFollowTheMapThroughEveryChange) {
    app();
    TempFolder folder;
    writeFile(folder.file("two.conf"), kTwoTrackables);
    // The file is cut after its first entry, so loading it keeps one entry.
    writeFile(folder.file("cut.conf"), "V0.01$22 serialization::archive 10 0 0 2 0 0 0 1 9 0 1 3 1 0 0 1 9 1 2 10");
    TrackablesList list;
    TrackablesListTableModel model(list);
    // Makes 60 distinct names (101 is prime and 37 is not a multiple of it), plus the byte 0xFF
    // and the empty name. They are added in a seeded shuffle inside one Batch.
    auto addScrambled = [](TrackablesList& l) {
        std::vector<std::string> n;
        for (int i = 0; i < 60; ++i)
            n.push_back(std::to_string(i * 37 % 101));
        n.push_back("\xff");
        n.push_back("");
        std::mt19937 random(7);
        std::shuffle(n.begin(), n.end(), random);
        TrackablesList::Batch batch(l);
        fill(l, n);
    };
    const std::vector<std::pair<const char*, std::function<void(TrackablesList&)>>> steps{
        {"add in scrambled order", addScrambled},
        {"add a known name again", [](TrackablesList& l) { l.add("37").active = false; }},
        {"clear a box", [](TrackablesList& l) { l.setActive(5, false); }},
        {"delete rows",
         [](TrackablesList& l) {
             // Row 7 is named in both columns.
             l.deleteSelected({{0, 1}, {7, 1}, {7, 0}, {40, 1}, {59, 1}});
         }},
        {"time-out",
         [](TrackablesList& l) {
             for (int r = 0; r < static_cast<int>(l.size()); ++r)
                 l.at(r)->lastSeen = r % 3 == 0 ? 0 : 100;
             l.removeStale(TrackableConfig::AutoUpdate, 100);
         }},
        {"add after removals",
         [](TrackablesList& l) {
             fill(l, {"1000", "0", "55"});
         }},
        {"load", [&](TrackablesList& l) { l.load({}, folder.file("two.conf")); }},
        {"add to a loaded list", addScrambled},
        {"load a damaged file", [&](TrackablesList& l) { l.load({}, folder.file("cut.conf")); }},
        {"reset", [](TrackablesList& l) { l.clear(); }},
        {"add after a reset", addScrambled},
        {"delete every row",
         [](TrackablesList& l) {
             std::vector<TrackablesList::Cell> all;
             for (int r = 0; r < static_cast<int>(l.size()); ++r)
                 all.insert(all.end(), {{r, 0}, {r, 1}});
             l.deleteSelected(all);
         }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        step(list);
        // The row count, each row's name and check state, and at(row) must match the map entry of
        // that rank. at() gives nullptr just past the end and at -1.
        ASSERT_EQ(model.rowCount(), static_cast<int>(list.map().size()));
        int row = 0;
        for (const auto& [key, info] : list.map()) {
            EXPECT_EQ(model.data(model.index(row, 1), Qt::DisplayRole).toString(),
                      QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())))
                << row;
            EXPECT_EQ(model.data(model.index(row, 0), Qt::CheckStateRole).toInt(), info->active ? 2 : 0) << row;
            EXPECT_EQ(list.at(row), info.get()) << row;
            ++row;
        }
        EXPECT_FALSE(model.data(model.index(row, 1), Qt::DisplayRole).isValid());
        EXPECT_EQ(list.at(row), nullptr);
        EXPECT_EQ(list.at(-1), nullptr);
    }
}

}  // namespace
