// The relay's main window after start-up: title, hidden controls, first log
// rows, every named control with its caption, the stream controls writing
// the configuration, the style-sheet action and closing with confirmation.

#include "relay/app/comm_widget.h"
#include "relay/app/quorvane.h"
#include "relay/app/stylesheet_editor.h"
#include "relay/app/system_log.h"
#include "relay/app/tests/test_app.h"
#include "relay/app/tests/window_fixture.h"
#include "relay/engine/trackables_table_model.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

using relay::LogLevel;
using relay_test::WindowFixture;

// Returns the caption a control's type offers: the text of a button or label, the title of a group
// box or dock, or a combo box's items joined with '|' in order. Any other object gives an empty
// string, which the table below expects for edits, tables and containers.
QString captionOf(QObject* object) {
    if (auto* w = qobject_cast<QAbstractButton*>(object))
        return w->text();
    if (auto* w = qobject_cast<QLabel*>(object))
        return w->text();
    if (auto* w = qobject_cast<QGroupBox*>(object))
        return w->title();
    if (auto* w = qobject_cast<QDockWidget*>(object))
        return w->windowTitle();
    if (auto* w = qobject_cast<QComboBox*>(object)) {
        QStringList items;
        for (int i = 0; i < w->count(); ++i)
            items << w->itemText(i);
        return items.join('|');
    }
    return {};
}

TEST(QuorvaneWindow, StartsWithItsTitleHiddenControlsAndFirstLogRows) {
    // The default fixture gives a started window, so the start-up log rows and engine calls are
    // already in place.
    WindowFixture f;
    auto& w = *f.window;
    EXPECT_EQ(w.windowTitle(), "Quorvane by MORL 1.8.7.7527");
    EXPECT_EQ(w.versionText(), "1.8.7.7527");
    EXPECT_EQ(w.size(), QSize(1024, 500));
    EXPECT_TRUE(w.form().mainToolBar->isHidden());
    EXPECT_FALSE(w.form().mainToolBar->isFloatable());
    EXPECT_TRUE(w.form().outPredictionEdit->isHidden());
    EXPECT_TRUE(w.form().aheadTimeLabel->isHidden());
    EXPECT_TRUE(w.form().outAheadTimeEdit->isHidden());
    EXPECT_TRUE(w.form().qStdTunerSlider->hasTracking());
    // The timeout timer runs from start-up at 180000 ms, which is three minutes.
    EXPECT_TRUE(w.timeoutTimer().isActive());
    EXPECT_EQ(w.timeoutTimer().interval(), 180000);
    EXPECT_FALSE(qApp->styleSheet().isEmpty()) << "the compiled-in sheet is applied";
    // The communication and parameter docks share one tab group.
    EXPECT_EQ(w.tabifiedDockWidgets(w.form().commDockWidget), QList<QDockWidget*>{w.form().paramDockWidget});

    // No configuration file: the defaults open both connections. The loading
    // lines come before the table exists.
    const std::vector<QString> expected{"Starting Motion Listener at 127.0.0.1:24100",
                                        "Starting Third Party Motion Sender at 127.0.0.1:24002 via 127.0.0.1",
                                        "Quorvane is up!"};
    EXPECT_EQ(f.tableTexts(), expected);
    // Start-up issues three resolve calls, numbered #1 to #3 in order; the last one, to port 0,
    // matches neither configured port.
    EXPECT_EQ(f.engine->ops, (std::vector<std::string>{"resolve 127.0.0.1 24100 #1", "resolve 127.0.0.1 24002 #2",
                                                       "resolve 127.0.0.1 0 #3"}));
}

TEST(QuorvaneWindow, EveryNamedControlExistsWithItsCaption) {
    WindowFixture f;
    // Each control is found by object name and has its caption read by captionOf. Captions are
    // compared exactly, with spacing and spelling included, so a leading or trailing space in a
    // title is part of the expectation.
    struct Control {
        const char* name;
        const char* caption;
    } controls[] = {
        {"centralWidget", ""},
        {"widget", ""},
        {"menuBar", ""},
        {"statusBar", ""},
        {"mainToolBar", ""},
        {"commDockWidget", "Communication "},
        {"trackablesListDockWidget", "Trackables List"},
        {"paramDockWidget", "Stream Parameters"},
        {"groupBox", " Intput From Tracker"},
        {"inputMSEdit", "Enable"},
        {"label_7", "Packets In:"},
        {"msReceivedEdit", ""},
        {"label_4", "Port:"},
        {"msPortEdit", ""},
        {"label_5", "Via Network Card:"},
        {"msInterAddressEdit", ""},
        {"label_6", "Target Address:"},
        {"msMCAddressEdit", ""},
        {"groupBox_2", "ZelpoM Output"},
        {"outputBEdit", "Enable"},
        {"label_8", "Packets Out:"},
        {"outBSentEdit", ""},
        {"label", "Port:"},
        {"outBPortEdit", ""},
        {"label_2", "Via Network Card:"},
        {"outBInterAddressEdit", ""},
        {"label_3", "Target Address:"},
        {"outBAddressEdit", ""},
        {"trackablesListTableView", ""},
        {"loadTrackablesListButton", "Load List"},
        {"saveTrackablesListButton", "Save List"},
        {"resetTrackablesListButton", "Reset"},
        {"deleteTrackableButton", "Delete"},
        {"trackableConfigComboBox", "Never Remove|Auto Update|Lock"},
        {"label_9", "Integer:"},
        {"zelpoIntNetOrderEdit", "Big Endian (Network Order)|Little Endian (Intel Order)"},
        {"label_10", "Float Point:"},
        {"zelpoFloatNetOrderEdit", "Big Endian (Network Order)|Little Endian (Intel Order)"},
        {"label_11", "Coordinate system:"},
        {"coordinateScreenEdit", "Stage (Keshvue)|Screen (Motive)"},
        {"outBeaconPositionEdit", "Beacon position"},
        {"outLEDPositionEdit", "LED position"},
        {"outOrientationEdit", "Orientation"},
        {"outQuaternionEdit", "Quaternion|Euler"},
        {"label_13", "Frame Rate:"},
        {"frameRateEdit", "Auto Detect|60|80|100|120|160|180|200|240"},
        {"outTimeStampEdit", "Time Stamp"},
        {"groupBox_3", "Filtering"},
        {"outAccelerationEdit", "Acceleration and Velocity"},
        {"useOriginalPosEdit", "Output Raw Position"},
        {"outPredictionEdit", "Prediction"},
        {"aheadTimeLabel", "Ahead Time (ms):"},
        {"outAheadTimeEdit", ""},
        {"label_15", "Tuner value(-4 to 2 inclusive):"},
        {"qStdTunerValueEdit", ""},
        {"label_16", "Smooth"},
        {"qStdTunerSlider", ""},
        {"label_17", " Responsive"},
        {"systemLogTableView", ""},
        {"enableLogCheckBox", "Enable Logging"},
        {"logDataCheckBox", "Log Data"},
        {"logToFileCheckBox", "To File"},
        {"autoscrollCheckBox", "Auto Scroll"},
        {"clearSystemLogButton", "Clear"},
    };
    // findChildren searches recursively, so the contents of the docks and the log widget are found
    // too. A second object with the same name fails the ASSERT and ends the test.
    for (const auto& c : controls) {
        const auto found = f.window->findChildren<QObject*>(c.name);
        ASSERT_EQ(found.size(), 1) << c.name;
        EXPECT_EQ(captionOf(found.front()), c.caption) << c.name;
    }
    const auto& ui = f.window->form();
    EXPECT_EQ(ui.actionExit->text(), "Exit");
    EXPECT_EQ(ui.actionExit->toolTip(), "Exit Application");
    EXPECT_EQ(ui.actionStyleSheet->text(), "Style Sheet");
    EXPECT_EQ(ui.actionStyleSheet->toolTip(), "Edit Style Sheet");
    EXPECT_EQ(ui.mainToolBar->actions(), (QList<QAction*>{ui.actionExit, ui.actionStyleSheet}));
    // The window's context menu shows the hidden tool bar under its title.
    EXPECT_EQ(ui.mainToolBar->toggleViewAction()->text(), "Exit and Style Sheet");
    // Docks may only be moved, and only between the left and right areas; they cannot be closed or
    // floated.
    for (auto* dock : {static_cast<QDockWidget*>(ui.commDockWidget), ui.trackablesListDockWidget, ui.paramDockWidget}) {
        EXPECT_EQ(dock->features(), QDockWidget::DockWidgetMovable) << dock->objectName().toStdString();
        EXPECT_EQ(dock->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    }
    EXPECT_EQ(f.window->dockWidgetArea(ui.commDockWidget), Qt::RightDockWidgetArea);
    EXPECT_EQ(f.window->dockWidgetArea(ui.trackablesListDockWidget), Qt::LeftDockWidgetArea);
    EXPECT_EQ(ui.msPortEdit->maximum(), 65535);
    EXPECT_EQ(ui.outBPortEdit->maximum(), 65535);
    EXPECT_TRUE(ui.msReceivedEdit->isReadOnly());
    EXPECT_TRUE(ui.outBSentEdit->isReadOnly());
    // The slider spans -400 to 200, a hundred times the tuner range of -4 to 2 given in label_15.
    EXPECT_EQ(ui.qStdTunerSlider->minimum(), -400);
    EXPECT_EQ(ui.qStdTunerSlider->maximum(), 200);
    EXPECT_EQ(ui.qStdTunerValueEdit->decimals(), 2);
    EXPECT_EQ(ui.outAheadTimeEdit->maximum(), 10000);
    EXPECT_EQ(ui.outAheadTimeEdit->singleStep(), 10);
    EXPECT_EQ(ui.trackablesListTableView->model(), f.window->trackablesModel());
    EXPECT_EQ(ui.trackablesListTableView->horizontalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
}

TEST(QuorvaneWindow, ConfigurationFileFillsTheFormAndControlsWriteItBack) {
    // The stored configuration is written before startUp, so the form is filled from it. With both
    // connections off there is no engine call, and only the final start line appears.
    WindowFixture f(false);
    relay::SysConfig stored;
    stored.inputEnabled = false;
    stored.outputEnabled = false;
    stored.integerBigEndian = true;
    stored.screenCoordinates = false;
    stored.orientationAsQuaternion = false;
    // Index 8 is the last frame-rate item, 240.
    stored.frameRateIndex = 8;
    stored.tuner = 0.57;
    stored.outputRawPosition = true;
    stored.outputOrientation = false;
    stored.trackableConfig.mode = relay::TrackableConfig::AutoUpdate;
    stored.inputGroupHost = "239.0.0.9";
    ASSERT_TRUE(relay::saveSystemConfig(stored));
    f.window->startUp();
    const auto& ui = f.window->form();
    EXPECT_TRUE(f.engine->ops.empty()) << "both boxes off: nothing is opened";
    EXPECT_EQ(f.tableTexts(), std::vector<QString>{"Quorvane is up!"});
    EXPECT_FALSE(ui.inputMSEdit->isChecked());
    EXPECT_EQ(ui.msMCAddressEdit->text(), "239.0.0.9");
    // integerBigEndian true shows as index 0, the big-endian item.
    EXPECT_EQ(ui.zelpoIntNetOrderEdit->currentIndex(), 0);
    EXPECT_EQ(ui.coordinateScreenEdit->currentText(), "Stage (Keshvue)");
    EXPECT_EQ(ui.outQuaternionEdit->currentText(), "Euler");
    EXPECT_EQ(ui.frameRateEdit->currentText(), "240");
    EXPECT_EQ(ui.qStdTunerSlider->value(), 57);
    EXPECT_DOUBLE_EQ(ui.qStdTunerValueEdit->value(), 0.57);
    EXPECT_TRUE(ui.useOriginalPosEdit->isChecked());
    EXPECT_FALSE(ui.outOrientationEdit->isChecked());
    EXPECT_EQ(ui.trackableConfigComboBox->currentText(), "Auto Update");

    relay::SysConfig& config = *f.window->sysConfig();
    // Each control writes its own field back as it changes; index 0 means big endian.
    ui.zelpoFloatNetOrderEdit->setCurrentIndex(0);
    EXPECT_TRUE(config.floatBigEndian);
    ui.outBeaconPositionEdit->click();
    EXPECT_FALSE(config.outputBeaconPosition);
    ui.trackableConfigComboBox->setCurrentIndex(2);
    EXPECT_EQ(config.trackableConfig.mode, relay::TrackableConfig::Lock);
    // The slider's value divided by 100 becomes the tuner and the tooltip, and the tooltip is
    // shown without trailing zeros.
    ui.qStdTunerSlider->setValue(-400);
    EXPECT_DOUBLE_EQ(config.tuner, -4.0);
    EXPECT_EQ(ui.qStdTunerSlider->toolTip(), "-4");
    EXPECT_DOUBLE_EQ(ui.qStdTunerValueEdit->value(), -4.0);
    // The box's value times 100, truncated: 0.29 gives 28.
    ui.qStdTunerValueEdit->setValue(0.29);
    EXPECT_EQ(ui.qStdTunerSlider->value(), 28);
    // The box is then set back from the slider, so it shows 0.28, not the 0.29 that was set.
    EXPECT_DOUBLE_EQ(ui.qStdTunerValueEdit->value(), 0.28);
    EXPECT_DOUBLE_EQ(config.tuner, 0.28);
    EXPECT_EQ(ui.qStdTunerSlider->toolTip(), "0.28");
}

// Shrunk to the starting size (or as near as its layout allows), the window
// shows whole headers, ten-digit counters and whole log messages.
TEST(QuorvaneWindow, AtItsStartingSizeShowsItsTextWhole) {
    // 150 trackables force a vertical scroll bar onto the trackables table, which the header check
    // below needs.
    WindowFixture f;
    auto& w = *f.window;
    auto& ui = w.form();
    for (int i = 0; i < 150; ++i)
        w.trackables().add(std::to_string(100 + i));
    const QString longLine =
        "Error: Address already in use when starting Third Party Motion Sender at 127.0.0.1:24002 via 127.0.0.1";
    // The long message must wrap, and its row height is fitted later, hence the wait below.
    w.writeLog(longLine, LogLevel::Information);
    // 4294967295 is the largest 32-bit unsigned value, the widest ten-digit count.
    ui.msReceivedEdit->setText("4294967295");
    ui.outBSentEdit->setText("4294967295");
    w.show();
    w.resize(1024, 500);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    QTableView* log = ui.widget->systemLogTableView;
    const QAbstractItemView* logView = log;
    const int last = log->model()->rowCount() - 1;
    // Guards the premise: the text is wider than two column widths, so it needs at least three
    // lines.
    ASSERT_GT(log->fontMetrics().horizontalAdvance(longLine), 2 * log->columnWidth(2)) << "the line needs 3 lines";
    // Row heights are fitted after the view settles, so the test polls instead of checking at
    // once. sizeHintForRow is public only on QAbstractItemView, hence the base pointer.
    EXPECT_TRUE(relay_test::waitFor([&] { return log->rowHeight(last) >= logView->sizeHintForRow(last); }))
        << "the row is as high as its wrapped message";
    EXPECT_GE(log->rowHeight(last), 3 * log->fontMetrics().lineSpacing());

    QTableView* trackables = ui.trackablesListTableView;
    ASSERT_TRUE(trackables->verticalScrollBar()->isVisible());
    // A horizontal scroll maximum of 0 means nothing is cut off sideways.
    EXPECT_EQ(trackables->horizontalScrollBar()->maximum(), 0) << "both headers fit beside the scroll bar";
    for (int section : {0, 1})
        EXPECT_GE(trackables->horizontalHeader()->sectionSize(section),
                  trackables->horizontalHeader()->sectionSizeHint(section));

    for (QLineEdit* counter : {ui.msReceivedEdit, ui.outBSentEdit}) {
        // With the cursor at the end, the first digit is still in sight.
        counter->end(false);
        // A point 4 pixels inside the left edge maps to cursor position 0 only if the first digit
        // has not scrolled out of the field.
        const QPoint firstDigit(counter->contentsRect().left() + 4, counter->height() / 2);
        EXPECT_EQ(counter->cursorPositionAt(firstDigit), 0) << counter->objectName().toStdString();
    }
}

TEST(QuorvaneWindow, StyleSheetActionShowsAndHidesOneEditor) {
    WindowFixture f;
    // The editor is created on the first trigger only. Later triggers toggle the same window's
    // visibility, and its text survives being hidden.
    EXPECT_EQ(f.window->stylesheetEditor(), nullptr);
    f.window->form().actionStyleSheet->trigger();
    auto* editor = f.window->stylesheetEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->parentWidget(), nullptr) << "a window of its own";
    editor->plainTextEdit->setPlainText("kept");
    f.window->form().actionStyleSheet->trigger();
    EXPECT_EQ(f.window->stylesheetEditor(), editor);
    EXPECT_FALSE(editor->isVisible());
    f.window->form().actionStyleSheet->trigger();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->plainTextEdit->toPlainText(), "kept");
    // Load replaces the text with the application's current style sheet.
    editor->loadButton->click();
    EXPECT_EQ(editor->plainTextEdit->toPlainText(), qApp->styleSheet());
}

TEST(QuorvaneWindow, CancelKeepsEverythingYesSavesAndStops) {
    WindowFixture f;
    {
        // AnsweringBoxes records each message box asked for and answers with the given button;
        // ScopedMessageBoxes puts it in place for the rest of the block.
        relay_test::AnsweringBoxes boxes(platform::MbAnswer::Cancel);
        platform::ScopedMessageBoxes scoped(boxes);
        QCloseEvent event;
        f.window->confirmClose(&event);
        // Cancel leaves the event unaccepted: the window stays open, nothing is saved and the
        // messenger keeps running.
        EXPECT_FALSE(event.isAccepted());
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].text, "Are you sure that you want to close application?");
        EXPECT_EQ(boxes.asked[0].buttons, platform::MbButtons::YesCancel);
        EXPECT_EQ(boxes.asked[0].icon, platform::MbIcon::Question);
        EXPECT_EQ(boxes.asked[0].defaultAnswer, platform::MbAnswer::Yes);
        EXPECT_FALSE(std::filesystem::exists("quorvane.conf"));
        EXPECT_FALSE(f.window->messenger().stopped());
    }
    // The form's values reach the file, host names trimmed.
    f.window->form().msInterAddressEdit->setText("  10.1.2.3 ");
    f.window->form().outBPortEdit->setValue(4242);
    f.window->form().frameRateEdit->setCurrentIndex(3);
    relay_test::AnsweringBoxes boxes(platform::MbAnswer::Yes);
    platform::ScopedMessageBoxes scoped(boxes);
    // Exit goes through the same confirmation; Yes stops the messenger and saves the form's
    // values.
    f.window->form().actionExit->trigger();
    EXPECT_TRUE(f.window->messenger().stopped());
    relay::SysConfig saved;
    relay::loadSystemConfig(saved, {});
    EXPECT_EQ(saved.inputInterfaceHost, "10.1.2.3");
    EXPECT_EQ(saved.outputPort, 4242);
    EXPECT_EQ(saved.frameRateIndex, 3);
    EXPECT_EQ(relay_test::readFile("quorvane.conf").substr(0, 6), "V0.07$");
}

TEST(QuorvaneWindow, LockModeLoadsTheTrackablesFileAtStartUp) {
    WindowFixture f(false);
    relay::SysConfig stored;
    stored.inputEnabled = false;
    stored.outputEnabled = false;
    // Lock mode makes start-up load the trackables file, which is saved beforehand in its own
    // scope.
    stored.trackableConfig.mode = relay::TrackableConfig::Lock;
    ASSERT_TRUE(relay::saveSystemConfig(stored));
    {
        relay::TrackablesList list;
        list.add("10");
        list.add("9");
        ASSERT_TRUE(list.save({}));
    }
    f.window->startUp();
    EXPECT_EQ(f.tableTexts(),
              (std::vector<QString>{"Loading trackables list from file (file name: trackables_list.conf)",
                                    "File successfully loaded!", "Quorvane is up!"}));
    auto* model = f.window->trackablesModel();
    ASSERT_EQ(model->rowCount(), 2);
    // Added as 10 and then 9, the rows come back with 9 first, so the order shown is not the order
    // of adding.
    EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(), "9");
    EXPECT_EQ(model->data(model->index(1, 1), Qt::DisplayRole).toString(), "10");
}

// A save cut off by a kill leaves its temporary file beside the file; the
// next start removes it and leaves the files themselves as they are.
TEST(QuorvaneWindow, StartRemovesTheTemporariesOfCutOffSaves) {
    WindowFixture f(false);
    relay::SysConfig stored;
    stored.inputEnabled = false;
    stored.outputEnabled = false;
    ASSERT_TRUE(relay::saveSystemConfig(stored));
    // The saved file is read before startUp to show that the start leaves it exactly as it was.
    const std::string config = relay_test::readFile("quorvane.conf");
    // Truncated temporaries beside both files stand for saves that were cut off midway.
    relay_test::writeFile("quorvane.conf.tmp", "V0.07$22 serial");
    relay_test::writeFile("trackables_list.conf.tmp", "V0.01$22 seria");
    f.window->startUp();
    EXPECT_FALSE(std::filesystem::exists("quorvane.conf.tmp"));
    EXPECT_FALSE(std::filesystem::exists("trackables_list.conf.tmp"));
    EXPECT_EQ(relay_test::readFile("quorvane.conf"), config);
}

TEST(QuorvaneWindow, LogLinesGoToTheFileWhileToFileIsOn) {
    WindowFixture f;
    auto& log = *f.window->form().widget;
    f.lines.clear();
    // One click turns "To File" on; the writer then takes the line, and the table receives
    // nothing.
    log.logToFileCheckBox->click();
    f.window->writeLog("into the file", LogLevel::Information);
    EXPECT_TRUE(f.lines.empty());
    const auto path = f.window->logWriter().filePath();
    // The file holds exactly one line, led by a newline and a bracketed time stamp from the clock
    // the fixture supplies.
    EXPECT_EQ(relay_test::readFile(path), "\n[2015-Jun-25 14:03:07] into the file");
    // A second click turns it off, so the next line reaches the table with its level.
    log.logToFileCheckBox->click();
    f.window->writeLog("into the table", LogLevel::Error);
    ASSERT_EQ(f.lines.size(), 1u);
    EXPECT_EQ(f.lines[0].level, LogLevel::Error);
    // Clicking Enable Logging turns logging off, and the line goes nowhere.
    log.enableLogCheckBox->click();
    f.window->writeLog("nowhere", LogLevel::Information);
    EXPECT_EQ(f.lines.size(), 1u);
}

TEST(QuorvaneWindow, FileFailureSwitchesToFileOffAndTheBoxFollows) {
    WindowFixture f;
    // A plain file where the run-time folder should be makes the folder creation fail, and with it
    // the open.
    relay_test::writeFile(f.folder.services.runTime, "a file, not a folder");
    auto& log = *f.window->form().widget;
    log.logToFileCheckBox->click();
    ASSERT_TRUE(f.window->sysConfig()->logToFile);
    f.lines.clear();
    // The first line is dropped by the failed open. The writer has already turned logToFile off,
    // so the second line goes to the table.
    f.window->writeLog("lost", LogLevel::Information);
    f.window->writeLog("shown", LogLevel::Information);
    ASSERT_EQ(f.texts(), std::vector<QString>{"shown"});
    EXPECT_FALSE(f.window->sysConfig()->logToFile);
    // The box follows the configuration after the failure.
    EXPECT_FALSE(log.logToFileCheckBox->isChecked());
}

}  // namespace
