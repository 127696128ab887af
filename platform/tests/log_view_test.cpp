// The message-log list: a line limit with the oldest out first, a view that
// follows the selected line without work per line, keys and clicks.

#include "platform/log_view.h"
#include "platform/dialog.h"
#include "platform/testing/test_app.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::testing::app;
using platform::testing::waitFor;

std::vector<std::string> linesOf(const platform::ListBox& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i)
        lines.push_back(list.line(i));
    return lines;
}

TEST(LogList, KeepsAtMostItsLimitAndTheOldestGoFirst) {
    app();
    platform::Dialog dialog;
    auto& list = dialog.addListBox(1008, {0, 0, 200, 100});
    for (const char* line : {"a", "b", "c"})
        list.addLine(line);
    list.setCurSel(0);
    list.setMaxLines(2);  // a lower limit drops the oldest at once
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(list.curSel(), -1);  // the selected line went

    list.setCurSel(1);
    EXPECT_EQ(list.addLine("d"), 1);
    EXPECT_EQ(linesOf(list), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(list.curSel(), 0);  // still on "c"
    list.deleteLine(0);
    EXPECT_EQ(list.curSel(), -1);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.line(0), "");
}

// The dialogs append a line and select it, for every line. The view follows
// once per pass of the event loop, not once per line: a list that scrolled
// (and so laid out its lines) at every line cost more the more it held.
TEST(LogList, AppendingAndSelectingScrollsOncePerPassNotPerLine) {
    app();
    platform::Dialog dialog;
    dialog.setClientSize(200, 100);
    auto& list = dialog.addListBox(1008, {0, 0, 200, 100});
    dialog.show();
    auto* area = dynamic_cast<QAbstractScrollArea*>(list.widget());
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    int moves = 0;
    QObject::connect(bar, &QScrollBar::valueChanged, [&moves] { ++moves; });

    for (int i = 0; i < 2000; ++i)
        list.setCurSel(list.addLine("Incorrect packet format. Aborted " + std::to_string(i)));
    EXPECT_EQ(moves, 0);
    ASSERT_TRUE(waitFor([&] { return bar->value() > 0 && bar->value() == bar->maximum(); }));
    EXPECT_LE(moves, 2);
    EXPECT_EQ(list.curSel(), 1999);

    // Full: every line pushes the oldest out, and still the view moves once per pass.
    list.setMaxLines(2000);
    moves = 0;
    for (int i = 0; i < 500; ++i)
        list.setCurSel(list.addLine("Incorrect packet format. Aborted " + std::to_string(2000 + i)));
    EXPECT_EQ(moves, 0);
    QCoreApplication::processEvents();
    EXPECT_LE(moves, 2);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(list.curSel(), 1999);

    // Scrolled back by the user, the view stays while older lines go.
    bar->setValue(100);
    const std::string shown = list.line(100);
    list.addLine("one more");
    QCoreApplication::processEvents();
    EXPECT_EQ(list.line(bar->value()), shown);
}

TEST(LogList, KeysAndClicksSelectLines) {
    app();
    platform::Dialog dialog;
    dialog.setClientSize(200, 100);
    auto& list = dialog.addListBox(1008, {0, 0, 200, 100});
    for (int i = 0; i < 50; ++i)
        list.addLine("line " + std::to_string(i));
    dialog.show();
    auto* view = dynamic_cast<platform::LogView*>(list.widget());
    ASSERT_NE(view, nullptr);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(list.curSel(), 49);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(list.curSel(), 48);
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(list.curSel(), 0);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_GT(list.curSel(), 1);
    QTest::keyClick(view, Qt::Key_Home);
    ASSERT_TRUE(waitFor([&] { return view->firstVisibleLine() == 0; }));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, view->lineHeight() * 2 + 1));
    EXPECT_EQ(list.curSel(), 2);
}

}  // namespace
