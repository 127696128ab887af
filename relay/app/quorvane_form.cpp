/*
 * Builds the main window's widget tree in code: a central log widget, a menu bar, a tool bar, a
 * status bar and three docks for communication, trackables and stream parameters. Each created
 * widget is stored in a member of quorvaneClass and gets an object name equal to that member's
 * name, through the small factory helpers at the top. setupUi needs the configuration pointer for
 * the log widget, builds the docks in a fixed order and sets the tab order last, once every widget
 * it chains exists. The window code then connects the controls and fills them from the
 * configuration.
 */
#include "relay/app/quorvane_form.h"

#include "relay/app/comm_widget.h"
#include "relay/app/system_log.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

namespace relay::Ui {

namespace {

// Sets the object name and hands back the same typed pointer, so a widget is created, named and
// stored in one expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

QLabel* makeLabel(const char* name, const char* text, QWidget* parent) { return named(new QLabel(text, parent), name); }

QCheckBox* checkBox(const char* name, const char* text, QWidget* parent) {
    return named(new QCheckBox(text, parent), name);
}

QComboBox* comboBox(const char* name, const QStringList& items, QWidget* parent) {
    auto* box = named(new QComboBox(parent), name);
    box->addItems(items);
    return box;
}

// The full 16-bit port range, so the value always fits the uint16 the window casts it to.
QSpinBox* portBox(const char* name, QWidget* parent) {
    auto* box = named(new QSpinBox(parent), name);
    box->setRange(0, 65535);
    return box;
}

// A packet counter that never gets narrower than ten digits, whatever the
// font and style sheet.
class CounterEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // Swaps one widest character for ten digits; for example a base hint of 30 pixels, a widest
    // character of 12 and ten zeros 70 wide give 30 - 12 + 70 + 5 = 93.
    QSize minimumSizeHint() const override {
        QSize size = QLineEdit::minimumSizeHint();
        // The base hint is one widest character plus frame and margins.
        const QFontMetrics metrics = fontMetrics();
        // Ten zero digits measured in the current font.
        const int digits = metrics.horizontalAdvance(QString(10, '0'));
        size.setWidth(size.width() - metrics.maxWidth() + digits + kTextMargins);
        return size;
    }

private:
    // The line edit's own margin on both sides of the text, and the cursor.
    static constexpr int kTextMargins = 2 * 2 + 1;
};

QLineEdit* counter(const char* name, QWidget* parent) {
    auto* edit = named(new CounterEdit(parent), name);
    // Read-only: the window writes the packet counts.
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QDockWidget* prepareDock(QDockWidget* dock, const char* name, const char* title) {
    dock->setObjectName(name);
    dock->setWindowTitle(title);
    // Docks can only be moved: they have no close button and cannot float.
    dock->setFeatures(QDockWidget::DockWidgetMovable);
    // Docks go to the left or right area only.
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    return dock;
}

}  // namespace

void quorvaneClass::setupUi(QMainWindow* window, SysConfig* config) {
    window->setObjectName("quorvaneClass");
    // startUp resizes the window and replaces the title afterwards.
    window->resize(985, 905);
    window->setWindowTitle("quorvane");

    actionExit = named(new QAction("Exit", window), "actionExit");
    actionExit->setToolTip("Exit Application");
    actionStyleSheet = named(new QAction("Style Sheet", window), "actionStyleSheet");
    actionStyleSheet->setToolTip("Edit Style Sheet");

    centralWidget = named(new QWidget(window), "centralWidget");
    gridLayout = named(new QGridLayout(centralWidget), "gridLayout");
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    // The log widget receives the configuration pointer, which is why startUp creates config_
    // before calling setupUi.
    widget = named(new SystemLogWidget(config, centralWidget), "widget");
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    gridLayout->addWidget(widget, 0, 0);
    window->setCentralWidget(centralWidget);

    menuBar = named(new QMenuBar(window), "menuBar");
    window->setMenuBar(menuBar);
    mainToolBar = named(new QToolBar(window), "mainToolBar");
    // The window's context menu names the tool bar by its title.
    mainToolBar->setWindowTitle("Exit and Style Sheet");
    // The tool bar stays docked in the window.
    mainToolBar->setFloatable(false);
    mainToolBar->addAction(actionExit);
    mainToolBar->addAction(actionStyleSheet);
    window->addToolBar(Qt::TopToolBarArea, mainToolBar);
    statusBar = named(new QStatusBar(window), "statusBar");
    window->setStatusBar(statusBar);

    // Communication goes to the right area, trackables and parameters to the left; startUp later
    // tabs the parameters dock onto the communication dock.
    setupCommunication(window);
    setupTrackables(window);
    setupParameters(window);
    // Last, since it chains widgets from all three docks and the log widget.
    setupTabOrder();
}

void quorvaneClass::setupTabOrder() {
    // The groups as they stand at start-up, from top left to bottom right:
    // the trackables dock, the log, then the two tabs of the right dock.
    QWidget* const order[] = {trackablesListTableView,
                              loadTrackablesListButton,
                              saveTrackablesListButton,
                              resetTrackablesListButton,
                              deleteTrackableButton,
                              trackableConfigComboBox,
                              widget->systemLogTableView,
                              widget->enableLogCheckBox,
                              widget->logDataCheckBox,
                              widget->logToFileCheckBox,
                              widget->autoscrollCheckBox,
                              widget->clearSystemLogButton,
                              inputMSEdit,
                              msReceivedEdit,
                              msPortEdit,
                              msInterAddressEdit,
                              msMCAddressEdit,
                              outputBEdit,
                              outBSentEdit,
                              outBPortEdit,
                              outBInterAddressEdit,
                              outBAddressEdit,
                              zelpoIntNetOrderEdit,
                              zelpoFloatNetOrderEdit,
                              coordinateScreenEdit,
                              outBeaconPositionEdit,
                              outLEDPositionEdit,
                              outOrientationEdit,
                              outQuaternionEdit,
                              frameRateEdit,
                              outTimeStampEdit,
                              outAccelerationEdit,
                              useOriginalPosEdit,
                              outPredictionEdit,
                              outAheadTimeEdit,
                              qStdTunerValueEdit,
                              qStdTunerSlider};
    // Chains neighbours pairwise: the 37 widgets give 36 setTabOrder calls, each placing order[i]
    // right after order[i - 1].
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void quorvaneClass::setupCommunication(QMainWindow* window) {
    commDockWidget = new CommWidget(window);
    prepareDock(commDockWidget, "commDockWidget", "Communication ");
    // The 300-pixel minimum width matches the width startUp gives the right dock.
    commDockWidget->setMinimumSize(300, 453);
    auto* contents = named(new QWidget(commDockWidget), "dockWidgetContents");
    auto* column = new QVBoxLayout(contents);

    // One group per connection: "Enable" and its counter on the first row,
    // then port and the two host names.
    auto group = [&](const char* name, const char* title, QCheckBox*& enable, const char* enableName,
                     QLabel*& countLabel, const char* countLabelName, const char* countLabelText, QLineEdit*& count,
                     const char* countName) {
        // The group box becomes the grid's parent widget, which lets the caller find it again
        // through parentWidget.
        auto* box = named(new QGroupBox(title, contents), name);
        auto* grid = new QGridLayout(box);
        enable = checkBox(enableName, "Enable", box);
        countLabel = makeLabel(countLabelName, countLabelText, box);
        countLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        count = counter(countName, box);
        // A row of its own, so that the counter is not held to the width
        // left beside the widest label of the rows below.
        auto* first = new QHBoxLayout;
        first->addWidget(enable);
        first->addWidget(countLabel);
        // Stretch factor 1: the counter takes the row's spare width.
        first->addWidget(count, 1);
        // The first row spans all three grid columns.
        grid->addLayout(first, 0, 0, 1, 3);
        // Column 2 stretches, so fields spanning columns 1 and 2 grow with the dock while the
        // labels keep their width.
        grid->setColumnStretch(2, 1);
        column->addWidget(box);
        return grid;
    };

    QGridLayout* input = group("groupBox", " Intput From Tracker", inputMSEdit, "inputMSEdit", label_7, "label_7",
                               "Packets In:", msReceivedEdit, "msReceivedEdit");
    // The layout's parent widget is the group box the lambda created.
    groupBox = static_cast<QGroupBox*>(input->parentWidget());
    label_4 = makeLabel("label_4", "Port:", groupBox);
    msPortEdit = portBox("msPortEdit", groupBox);
    label_5 = makeLabel("label_5", "Via Network Card:", groupBox);
    msInterAddressEdit = named(new QLineEdit(groupBox), "msInterAddressEdit");
    label_6 = makeLabel("label_6", "Target Address:", groupBox);
    msMCAddressEdit = named(new QLineEdit(groupBox), "msMCAddressEdit");
    // Rows 1 to 3 sit under the first row: label in column 0, field across columns 1 and 2.
    input->addWidget(label_4, 1, 0);
    input->addWidget(msPortEdit, 1, 1, 1, 2);
    input->addWidget(label_5, 2, 0);
    input->addWidget(msInterAddressEdit, 2, 1, 1, 2);
    input->addWidget(label_6, 3, 0);
    input->addWidget(msMCAddressEdit, 3, 1, 1, 2);

    QGridLayout* output = group("groupBox_2", "ZelpoM Output", outputBEdit, "outputBEdit", label_8, "label_8",
                                "Packets Out:", outBSentEdit, "outBSentEdit");
    groupBox_2 = static_cast<QGroupBox*>(output->parentWidget());
    label = makeLabel("label", "Port:", groupBox_2);
    outBPortEdit = portBox("outBPortEdit", groupBox_2);
    label_2 = makeLabel("label_2", "Via Network Card:", groupBox_2);
    outBInterAddressEdit = named(new QLineEdit(groupBox_2), "outBInterAddressEdit");
    label_3 = makeLabel("label_3", "Target Address:", groupBox_2);
    outBAddressEdit = named(new QLineEdit(groupBox_2), "outBAddressEdit");
    output->addWidget(label, 1, 0);
    output->addWidget(outBPortEdit, 1, 1, 1, 2);
    output->addWidget(label_2, 2, 0);
    output->addWidget(outBInterAddressEdit, 2, 1, 1, 2);
    output->addWidget(label_3, 3, 0);
    output->addWidget(outBAddressEdit, 3, 1, 1, 2);

    // The stretch keeps both groups at the top of the dock.
    column->addStretch();
    commDockWidget->setWidget(contents);
    window->addDockWidget(Qt::RightDockWidgetArea, commDockWidget);
}

void quorvaneClass::setupTrackables(QMainWindow* window) {
    trackablesListDockWidget = prepareDock(new QDockWidget(window), "trackablesListDockWidget", "Trackables List");
    auto* contents = named(new QWidget(trackablesListDockWidget), "dockWidgetContents_2");
    auto* column = new QVBoxLayout(contents);

    trackablesListTableView = named(new QTableView(contents), "trackablesListTableView");
    trackablesListTableView->setAlternatingRowColors(true);
    // Extended row selection lets Delete act on several trackables at once.
    trackablesListTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    trackablesListTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    trackablesListTableView->setGridStyle(Qt::SolidLine);
    trackablesListTableView->setSortingEnabled(true);
    trackablesListTableView->setCornerButtonEnabled(false);
    // Tab leaves the table; the arrow keys move inside it.
    trackablesListTableView->setTabKeyNavigation(false);
    trackablesListTableView->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(trackablesListTableView);

    auto* buttons = new QGridLayout;
    loadTrackablesListButton = named(new QPushButton("Load List", contents), "loadTrackablesListButton");
    saveTrackablesListButton = named(new QPushButton("Save List", contents), "saveTrackablesListButton");
    resetTrackablesListButton = named(new QPushButton("Reset", contents), "resetTrackablesListButton");
    deleteTrackableButton = named(new QPushButton("Delete", contents), "deleteTrackableButton");
    buttons->addWidget(loadTrackablesListButton, 0, 0);
    buttons->addWidget(saveTrackablesListButton, 0, 1);
    buttons->addWidget(resetTrackablesListButton, 1, 0);
    buttons->addWidget(deleteTrackableButton, 1, 1);
    column->addLayout(buttons);

    // The item order gives the mode index the window stores: 0 Never Remove, 1 Auto Update, 2
    // Lock.
    trackableConfigComboBox = comboBox("trackableConfigComboBox", {"Never Remove", "Auto Update", "Lock"}, contents);
    column->addWidget(trackableConfigComboBox);

    trackablesListDockWidget->setWidget(contents);
    window->addDockWidget(Qt::LeftDockWidgetArea, trackablesListDockWidget);
}

void quorvaneClass::setupParameters(QMainWindow* window) {
    paramDockWidget = prepareDock(new QDockWidget(window), "paramDockWidget", "Stream Parameters");
    auto* contents = named(new QWidget(paramDockWidget), "dockWidgetContents_3");
    auto* grid = new QGridLayout(contents);
    grid->setContentsMargins(6, 6, 6, 6);
    // Index 0 is big endian in both byte-order combos, as the window's show and read methods
    // expect.
    const QStringList byteOrders{"Big Endian (Network Order)", "Little Endian (Intel Order)"};

    label_9 = makeLabel("label_9", "Integer:", contents);
    zelpoIntNetOrderEdit = comboBox("zelpoIntNetOrderEdit", byteOrders, contents);
    label_10 = makeLabel("label_10", "Float Point:", contents);
    zelpoFloatNetOrderEdit = comboBox("zelpoFloatNetOrderEdit", byteOrders, contents);
    label_11 = makeLabel("label_11", "Coordinate system:", contents);
    coordinateScreenEdit = comboBox("coordinateScreenEdit", {"Stage (Keshvue)", "Screen (Motive)"}, contents);
    outBeaconPositionEdit = checkBox("outBeaconPositionEdit", "Beacon position", contents);
    outLEDPositionEdit = checkBox("outLEDPositionEdit", "LED position", contents);
    outOrientationEdit = checkBox("outOrientationEdit", "Orientation", contents);
    outQuaternionEdit = comboBox("outQuaternionEdit", {"Quaternion", "Euler"}, contents);
    label_13 = makeLabel("label_13", "Frame Rate:", contents);
    // Index 0 is Auto Detect; the window stores the index, not the rate.
    frameRateEdit =
        comboBox("frameRateEdit", {"Auto Detect", "60", "80", "100", "120", "160", "180", "200", "240"}, contents);
    outTimeStampEdit = checkBox("outTimeStampEdit", "Time Stamp", contents);

    // Each of the three wide combos below its label keeps the dock narrow.
    int row = 0;
    // Rows 0 to 5: each label above its combo, both across the two columns.
    for (auto [caption, combo] : {std::pair<QLabel*, QComboBox*>{label_9, zelpoIntNetOrderEdit},
                                  {label_10, zelpoFloatNetOrderEdit},
                                  {label_11, coordinateScreenEdit}}) {
        grid->addWidget(caption, row++, 0, 1, 2);
        grid->addWidget(combo, row++, 0, 1, 2);
    }
    // Rows continue: beacon 6, LED 7, orientation with its quaternion combo 8, frame rate 9, time
    // stamp 10, the Filtering group 11 and the stretch row 12.
    grid->addWidget(outBeaconPositionEdit, row++, 0, 1, 2);
    grid->addWidget(outLEDPositionEdit, row++, 0, 1, 2);
    grid->addWidget(outOrientationEdit, row, 0);
    grid->addWidget(outQuaternionEdit, row++, 1);
    grid->addWidget(label_13, row, 0);
    grid->addWidget(frameRateEdit, row++, 1);
    grid->addWidget(outTimeStampEdit, row++, 0, 1, 2);

    groupBox_3 = named(new QGroupBox("Filtering", contents), "groupBox_3");
    auto* filtering = new QGridLayout(groupBox_3);
    filtering->setContentsMargins(6, 6, 6, 6);
    outAccelerationEdit = checkBox("outAccelerationEdit", "Acceleration and Velocity", groupBox_3);
    useOriginalPosEdit = checkBox("useOriginalPosEdit", "Output Raw Position", groupBox_3);
    outPredictionEdit = checkBox("outPredictionEdit", "Prediction", groupBox_3);
    aheadTimeLabel = makeLabel("aheadTimeLabel", "Ahead Time (ms):", groupBox_3);
    outAheadTimeEdit = named(new QSpinBox(groupBox_3), "outAheadTimeEdit");
    // 0 to 10000 ms in steps of 10.
    outAheadTimeEdit->setRange(0, 10000);
    outAheadTimeEdit->setSingleStep(10);
    label_15 = makeLabel("label_15", "Tuner value(-4 to 2 inclusive):", groupBox_3);
    qStdTunerValueEdit = named(new QDoubleSpinBox(groupBox_3), "qStdTunerValueEdit");
    // Two decimals over -4 to 2 match the slider's -400 to 200, one hundred positions per unit.
    qStdTunerValueEdit->setRange(-4.0, 2.0);
    qStdTunerValueEdit->setSingleStep(0.1);
    qStdTunerValueEdit->setDecimals(2);
    qStdTunerValueEdit->setMaximumSize(103, 21);
    // The value counts once the typing is done (Enter, leaving the box, or
    // the arrows), not at every keystroke.
    qStdTunerValueEdit->setKeyboardTracking(false);
    label_16 = makeLabel("label_16", "Smooth", groupBox_3);
    qStdTunerSlider = named(new QSlider(Qt::Horizontal, groupBox_3), "qStdTunerSlider");
    // The box's span times 100, the factor typedTunerToSlider uses.
    qStdTunerSlider->setRange(-400, 200);
    qStdTunerSlider->setSingleStep(1);
    // A page step of 1 makes a click on the groove move a single position.
    qStdTunerSlider->setPageStep(1);
    qStdTunerSlider->setTickPosition(QSlider::NoTicks);
    label_17 = makeLabel("label_17", " Responsive", groupBox_3);

    filtering->addWidget(outAccelerationEdit, 0, 0, 1, 3);
    auto* raw = new QHBoxLayout;
    // Indents the raw-position box under Acceleration and Velocity.
    raw->addSpacing(14);
    raw->addWidget(useOriginalPosEdit);
    filtering->addLayout(raw, 1, 0, 1, 3);
    auto* ahead = new QHBoxLayout;
    ahead->addWidget(outPredictionEdit);
    ahead->addWidget(aheadTimeLabel);
    ahead->addWidget(outAheadTimeEdit);
    filtering->addLayout(ahead, 2, 0, 1, 3);
    auto* tuner = new QHBoxLayout;
    tuner->addWidget(label_15);
    tuner->addWidget(qStdTunerValueEdit);
    filtering->addLayout(tuner, 3, 0, 1, 3);
    filtering->addWidget(label_16, 4, 0);
    filtering->addWidget(qStdTunerSlider, 4, 1);
    filtering->addWidget(label_17, 4, 2);
    grid->addWidget(groupBox_3, row++, 0, 1, 2);

    // Row 12 takes the spare height and keeps the controls at the top.
    grid->setRowStretch(row, 1);
    // Column 1 holds the quaternion and frame-rate combos beside their labels.
    grid->setColumnStretch(1, 1);
    paramDockWidget->setWidget(contents);
    // Added on the left; startUp tabs it onto the communication dock.
    window->addDockWidget(Qt::LeftDockWidgetArea, paramDockWidget);
}

}  // namespace relay::Ui
