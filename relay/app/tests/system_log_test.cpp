// The relay's system log: where a line goes under the three switches, the
// log file's name and lines, and the table with its cap and Clear.

#include "relay/app/system_log.h"
#include "relay/app/system_log_writer.h"
#include "relay/app/tests/test_app.h"

#include <QCheckBox>
#include <QIcon>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using relay::LogLevel;
using relay::LogRoute;
using relay::SysConfig;
using relay_test::InTempFolder;

// Tests where a system-log line goes and what it leaves behind. A table of cases covers the Enable
// Logging and To File switches and a blocked run-time folder. Each case records the route write
// returns, the To File flag afterwards, and whether a file was written. A failed open switches To
// File off, so the next line goes to the table. Other tests cover the file name, which is built
// from the fake clock and pid when the file is first opened and kept after that. They also cover
// the table model's columns, icons, 4000-row cap and Clear, the widget's check boxes tied to the
// SysConfig it is given, and auto scroll.
struct SwitchCase {
    const char* name;
    bool enable;
    bool toFile;
    bool folderBlocked;
    LogRoute route;
    bool toFileAfter;
    bool fileWritten;
};

class SystemLogSwitches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SystemLogSwitches, RouteFlagAndFile) {
    const SwitchCase& c = GetParam();
    InTempFolder folder;
    SysConfig config;
    config.enableLogging = c.enable;
    config.logToFile = c.toFile;
    if (c.folderBlocked) {
        // A plain file where the run-time folder should be.
        relay_test::writeFile(folder.services.runTime, "not a folder");
    }
    relay::SystemLogWriter writer;
    EXPECT_EQ(writer.write(config, "first"), c.route);
    // Only a failed open changes the flag; in the OffWithFile case To File stays on even though
    // nothing is logged.
    EXPECT_EQ(config.logToFile, c.toFileAfter);
    const auto expected = folder.services.runTime / "quorvane20152506 14035124.log";
    EXPECT_EQ(std::filesystem::is_regular_file(expected), c.fileWritten);
    if (c.fileWritten) {
        // Each line starts with a newline and then the bracketed time, so the file begins with an
        // empty line.
        EXPECT_EQ(relay_test::readFile(expected), "\n[2015-Jun-25 14:03:07] first");
    }
    if (c.folderBlocked) {
        // "To File" is off now: the next line reaches the table.
        EXPECT_EQ(writer.write(config, "second"), LogRoute::Table);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemLogSwitches,
    ::testing::Values(SwitchCase{"Off", false, false, false, LogRoute::Dropped, false, false},
                      SwitchCase{"OffWithFile", false, true, false, LogRoute::Dropped, true, false},
                      SwitchCase{"Table", true, false, false, LogRoute::Table, false, false},
                      SwitchCase{"File", true, true, false, LogRoute::File, true, true},
                      SwitchCase{"FileCannotOpen", true, true, true, LogRoute::Dropped, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemLogFile, NamedByOpeningTimeAndPidAndKeptOpen) {
    InTempFolder folder;
    SysConfig config;
    config.logToFile = true;
    relay::SystemLogWriter writer;
    ASSERT_EQ(writer.write(config, "one"), LogRoute::File);
    const auto path = writer.filePath();
    EXPECT_EQ(path.filename(), "quorvane20152506 14035124.log");
    EXPECT_EQ(path.parent_path(), folder.services.runTime);
    // The same file goes on after "To File" was off for a while, whatever the time now.
    folder.services.time = relay_test::FakeServices::makeTime(2016, 3, 4, 9, 15, 30);
    config.logToFile = false;
    // With To File off, lines go to the table, and the open file is kept.
    EXPECT_EQ(writer.write(config, "to the table"), LogRoute::Table);
    config.logToFile = true;
    ASSERT_EQ(writer.write(config, "two"), LogRoute::File);
    EXPECT_EQ(writer.filePath(), path);
    // Flushed per line: readable while the writer still holds the file.
    EXPECT_EQ(relay_test::readFile(path), "\n[2015-Jun-25 14:03:07] one\n[2016-Mar-04 09:15:30] two");
    // Only the owner may read, write or enter the run-time folder the writer created.
    EXPECT_EQ(std::filesystem::status(folder.services.runTime).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(SystemLogFile, NameFormDayBeforeMonth) {
    InTempFolder folder;
    folder.services.time = relay_test::FakeServices::makeTime(2009, 1, 2, 3, 4, 5);
    folder.services.pid = 7;
    // With the day 02 placed before the month 01, the name reads 20090201; the pid 7 ends it after
    // the hour and minute.
    EXPECT_EQ(relay::SystemLogWriter::fileName(), "quorvane20090201 03047.log");
}

TEST(SystemLogTable, ColumnsHeadersAndIcons) {
    InTempFolder folder;
    relay::SystemLogTableModel model;
    model.systemLogEntryAdd(LogLevel::Information, "info");
    model.systemLogEntryAdd(LogLevel::Warning, "warning");
    model.systemLogEntryAdd(LogLevel::Error, "error");
    // A level outside the three known ones still adds a row, but it gets no icon.
    model.systemLogEntryAdd(static_cast<LogLevel>(7), "odd level");
    ASSERT_EQ(model.rowCount(), 4);
    ASSERT_EQ(model.columnCount(), 3);
    const char* headers[] = {"Time", "Level", "Message"};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
        EXPECT_FALSE(model.headerData(c, Qt::Vertical, Qt::DisplayRole).isValid());
        EXPECT_FALSE(model.headerData(c, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "2015-Jun-25 14:03:07");
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "info");
    // The level column has no display text; its icon is under DecorationRole.
    EXPECT_FALSE(model.data(model.index(0, 1)).isValid()) << "the level column shows only the icon";
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 2), Qt::ToolTipRole).isValid());
    const char* icons[] = {":/Icons/log_msg_info.png", ":/Icons/log_msg_warning.png", ":/Icons/log_msg_error.png"};
    for (int row = 0; row < 3; ++row) {
        const QVariant icon = model.data(model.index(row, 1), Qt::DecorationRole);
        ASSERT_TRUE(icon.canConvert<QIcon>()) << row;
        // Icons are compared as 16x16 images, because two QIcon objects cannot be compared
        // directly.
        const QImage shown = icon.value<QIcon>().pixmap(16, 16).toImage();
        const QImage resource = QIcon(icons[row]).pixmap(16, 16).toImage();
        EXPECT_FALSE(shown.isNull()) << icons[row] << " is compiled in";
        EXPECT_EQ(shown, resource) << row;
    }
    EXPECT_FALSE(model.data(model.index(3, 1), Qt::DecorationRole).isValid());
    // Row 4 is past the end, so the model returns an empty value instead of failing.
    EXPECT_FALSE(model.data(model.index(4, 0)).isValid());
}

TEST(SystemLogTable, KeepsTheLast4000AndClears) {
    InTempFolder folder;
    SysConfig config;
    relay::SystemLogWidget widget(&config);
    auto& model = *widget.model();
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    for (int i = 1; i <= 4001; ++i)
        model.systemLogEntryAdd(LogLevel::Information, QString::number(i));
    // Every add resets the whole model, the 4001st one included.
    EXPECT_EQ(resets, 4001);
    ASSERT_EQ(model.rowCount(), 4000);
    // When entry 4001 arrives the oldest entry is dropped, so row 0 now holds "2".
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "2");
    EXPECT_EQ(model.data(model.index(3999, 2)).toString(), "4001");
    widget.clearSystemLogButton->click();
    EXPECT_EQ(model.rowCount(), 0);
    model.systemLogEntryAdd(LogLevel::Error, "after clear");
    // After Clear the table refills from row 0.
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "after clear");
}

TEST(SystemLogWidget, BoxesFollowAndSetTheConfiguration) {
    InTempFolder folder;
    SysConfig config;
    config.logData = true;
    config.enableLogging = false;
    config.logToFile = true;
    relay::SystemLogWidget widget(&config);
    EXPECT_TRUE(widget.logDataCheckBox->isChecked());
    EXPECT_FALSE(widget.enableLogCheckBox->isChecked());
    EXPECT_TRUE(widget.logToFileCheckBox->isChecked());
    // Auto Scroll starts ticked whatever the configuration says.
    EXPECT_TRUE(widget.autoscrollCheckBox->isChecked());

    // Each click flips the matching SysConfig field directly through the pointer given to the
    // widget.
    widget.enableLogCheckBox->click();
    EXPECT_TRUE(config.enableLogging);
    widget.logDataCheckBox->click();
    EXPECT_FALSE(config.logData);
    widget.logToFileCheckBox->click();
    EXPECT_FALSE(config.logToFile);
    EXPECT_EQ(widget.enableLogCheckBox->text(), "Enable Logging");
    EXPECT_EQ(widget.logDataCheckBox->text(), "Log Data");
    EXPECT_EQ(widget.logToFileCheckBox->text(), "To File");
    EXPECT_EQ(widget.autoscrollCheckBox->text(), "Auto Scroll");
    EXPECT_EQ(widget.clearSystemLogButton->text(), "Clear");
}

TEST(SystemLogWidget, AutoScrollFollowsTheLastRowOnlyWhenTicked) {
    InTempFolder folder;
    SysConfig config;
    relay::SystemLogWidget widget(&config);
    widget.resize(400, 200);
    widget.show();
    auto* view = widget.systemLogTableView;
    // Lets every scroll already scheduled run first.
    auto settle = [] {
        bool done = false;
        QTimer::singleShot(5, [&] { done = true; });
        ASSERT_TRUE(relay_test::waitFor([&] { return done; }));
    };
    settle();
    // Auto Scroll starts ticked, so this click turns it off.
    widget.autoscrollCheckBox->click();
    for (int i = 0; i < 200; ++i)
        widget.model()->systemLogEntryAdd(LogLevel::Information, QString::number(i));
    settle();
    EXPECT_EQ(view->rowAt(0), 0) << "unticked: the view stays where it was";

    widget.autoscrollCheckBox->click();
    // True once row 199, the last one, sits at the bottom edge of the viewport.
    auto lastRowAtBottom = [&] { return view->rowAt(view->viewport()->height() - 1) == 199; };
    EXPECT_TRUE(relay_test::waitFor(lastRowAtBottom)) << "ticking it scrolls to the last row";
    // Scrolling away first shows that the next line brings the view back down while Auto Scroll is
    // ticked.
    view->scrollToTop();
    widget.model()->systemLogEntryAdd(LogLevel::Information, "200");
    EXPECT_TRUE(relay_test::waitFor([&] { return view->rowAt(view->viewport()->height() - 1) == 200; }))
        << "every new line scrolls while it is ticked";
}

}  // namespace
