/*
 * Checks that the main dialog and its two embedded path dialogs (the "Circle" one and the "Manual"
 * one) are built with the expected control ids, kinds, captions and visibility. Each control is
 * one Expected row in a table. expectControls first asserts that the id exists, then asks
 * captionOf for the text to compare; captionOf reaches the control through the typed accessor that
 * matches its Kind. The single test starts an Emulator with default settings and runs the three
 * tables against dialog, circleDialog() and fixDialog().
 */
#include "emulator/app/tests/emulator_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Kind picks the typed accessor in captionOf. For edit boxes it also picks whether the box must be
// read-only or writable.
enum class Kind { Button, Check, Edit, ReadOnlyEdit, Combo, List, Log, Static, Slider };

// One row per control. visible defaults to true, so only the hidden controls need to spell it out.
struct Expected {
    int id;
    Kind kind;
    std::string caption;  // combo boxes: the entries joined by '|'
    bool visible = true;
};

// Returns the text that is compared with e.caption. Edit and ReadOnlyEdit rows only assert the
// read-only flag and return empty, so their caption in the table must be empty. List, Log and
// Slider rows only call their accessor and also return empty.
std::string captionOf(const platform::Dialog& dialog, const Expected& e) {
    switch (e.kind) {
        case Kind::Button:
            return dialog.button(e.id).text();
        case Kind::Check:
            return dialog.checkBox(e.id).text();
        case Kind::Edit:
            EXPECT_FALSE(dialog.edit(e.id).isReadOnly()) << e.id;
            return "";
        case Kind::ReadOnlyEdit:
            EXPECT_TRUE(dialog.edit(e.id).isReadOnly()) << e.id;
            return "";
        case Kind::Combo: {
            const auto& combo = dialog.comboBox(e.id);
            std::string items;
            // The bar goes only before the second and later items, so the entries 8, 12, 14 and 16
            // give "8|12|14|16" with no leading or trailing bar.
            for (int i = 0; i < combo.count(); ++i)
                items += (i ? "|" : "") + combo.itemText(i);
            return items;
        }
        case Kind::List:
            dialog.listView(e.id);
            return "";
        case Kind::Log:
            dialog.listBox(e.id);
            return "";
        case Kind::Static:
            return dialog.staticText(e.id).text();
        case Kind::Slider:
            dialog.slider(e.id);
            return "";
    }
    // Reached only when e.kind holds a value outside the enumerators handled above.
    return "";
}

// The id goes into SCOPED_TRACE so that every failure names its control. ASSERT_TRUE returns from
// this function at the first missing id, so the rows after it in that table go unchecked.
void expectControls(const platform::Dialog& dialog, const std::vector<Expected>& table) {
    for (const Expected& e : table) {
        SCOPED_TRACE(e.id);
        ASSERT_TRUE(dialog.hasControl(e.id));
        EXPECT_EQ(captionOf(dialog, e), e.caption);
        // Visibility is read through the base Control type, so every kind is checked the same way
        // whatever its typed accessor is.
        EXPECT_EQ(dialog.control<platform::Control>(e.id).isVisible(), e.visible);
    }
}

// The main dialog's table is sorted by id. Ids 1025, 1044 and 1045 have no row, so they are not
// checked here.
const std::vector<Expected> kMainControls = {
    {1000, Kind::Button, "Create"},
    {1001, Kind::Button, "Update"},
    {1002, Kind::Button, "Delete"},
    {1003, Kind::Edit, ""},
    {1004, Kind::Edit, "", false},
    {1005, Kind::Edit, ""},
    {1006, Kind::Edit, ""},
    {1007, Kind::Edit, ""},
    {1008, Kind::Log, ""},
    {1009, Kind::Button, "Clear Log"},
    {1010, Kind::Static, "Algorithm placeholder", false},
    {1011, Kind::Edit, ""},
    {1012, Kind::Check, "Write to File"},
    {1013, Kind::Edit, ""},
    {1014, Kind::Edit, ""},
    {1015, Kind::Edit, ""},
    {1016, Kind::Edit, ""},
    {1017, Kind::Edit, ""},
    {1018, Kind::Combo, "Manual|Circle"},
    {1019, Kind::Edit, ""},
    {1020, Kind::Edit, ""},
    {1021, Kind::List, ""},
    {1022, Kind::Edit, ""},
    {1023, Kind::Button, "Apply"},
    {1024, Kind::Combo, "8|12|14|16"},
    {1026, Kind::Combo, "Stateful (Old)|Stateless (New)"},
    {1027, Kind::Check, "Display Log Data"},
    {1028, Kind::Check, "LED 1"},
    {1029, Kind::Button, "Create"},
    {1030, Kind::Check, "LED 2"},
    {1031, Kind::Check, "LED 3"},
    {1032, Kind::Check, "Natural Point"},
    {1033, Kind::Edit, ""},
    {1034, Kind::Edit, ""},
    {1035, Kind::Edit, ""},
    {1036, Kind::Check, "CN Listener"},
    {1037, Kind::Edit, ""},
    {1038, Kind::Edit, "", false},
    {1039, Kind::Edit, ""},
    {1040, Kind::ReadOnlyEdit, ""},
    {1041, Kind::ReadOnlyEdit, ""},
    {1042, Kind::Check, "CN Sender"},
    {1043, Kind::Edit, ""},
    {1046, Kind::Edit, ""},
    {1047, Kind::Edit, ""},
    {1048, Kind::Edit, ""},
    {1049, Kind::ReadOnlyEdit, ""},
};

// These ids are looked up on circleDialog() only, so they may repeat main-dialog ids such as 1011
// with a different kind.
const std::vector<Expected> kCircleControls = {
    {1011, Kind::Button, "Start"},  {1012, Kind::Button, "Pulse"}, {1013, Kind::Edit, ""},
    {1014, Kind::Edit, ""},         {1015, Kind::Edit, ""},        {1016, Kind::Edit, ""},
    {1017, Kind::Button, "Update"}, {1018, Kind::Edit, ""},        {1022, Kind::Button, "Update"},
};

// Built in code rather than as a literal: six sliders, then eighteen writable edits, then two
// Update buttons at 1039 and 1040, all visible.
std::vector<Expected> fixControls() {
    std::vector<Expected> table;
    for (int id : {1033, 1034, 1035, 1047, 1048, 1049})
        table.push_back({id, Kind::Slider, ""});
    for (int id :
         {1036, 1037, 1038, 1050, 1051, 1052, 1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028, 1029, 1030})
        table.push_back({id, Kind::Edit, ""});
    table.push_back({1039, Kind::Button, "Update"});
    table.push_back({1040, Kind::Button, "Update"});
    return table;
}

// One Emulator serves all three checks; start() with no configuration gives the default layout.
TEST(Layout, EveryControlOfTheThreeDialogsHasItsIdAndCaption) {
    sorvint_test::Emulator e;
    e.start();
    {
        SCOPED_TRACE("main dialog");
        // SCOPED_TRACE labels failures with the dialog being checked, since the same ids occur on
        // more than one dialog.
        expectControls(*e.dialog, kMainControls);
    }
    {
        SCOPED_TRACE("Circle");
        expectControls(e.dialog->circleDialog(), kCircleControls);
    }
    {
        SCOPED_TRACE("Manual");
        expectControls(e.dialog->fixDialog(), fixControls());
    }
}

}  // namespace
