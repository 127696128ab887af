/*
 * Implements the main window that ties the form to the configuration, the two UDP connection
 * records, the trackables list and the packet processor. startUp must run once after construction:
 * it loads the configuration before the form is built, fills the form, creates the processor and
 * only then opens the enabled connections. User edits flow from the controls into config_ through
 * readConfigFromForm or the two update methods, guarded by the filling flags while code itself
 * fills the form. Messenger callbacks update counters and enabled flags and refresh the form, and
 * received datagrams go to the processor inside one trackables batch. Closing asks for
 * confirmation, saves the configuration and stops the messenger.
 */
#include "relay/app/quorvane.h"

#include "relay/app/beacon_check_box_delegate.h"
#include "relay/app/comm_widget.h"
#include "relay/app/stylesheet_editor.h"
#include "relay/app/system_log.h"
#include "relay/engine/trackables_table_model.h"

#include "core/settings_file/settings_file.h"
#include "platform/message_box.h"
#include "platform/posting.h"
#include "platform/services.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QToolBar>

#include <boost/make_shared.hpp>

namespace relay {

namespace {

// Passed to the two connection records' constructors; log lines about each connection print the
// record's name.
constexpr const char* kInputName = "Motion Listener";
constexpr const char* kOutputName = "Third Party Motion Sender";
constexpr const char* kStyleSheetResource = ":/Resources/stylesheet.css";
// Version parts, joined with dots into versionText_ by startUp.
constexpr int kVersion[] = {1, 8, 7, 7527};
// Width given to the right dock in startUp; the form sets the same value as that dock's minimum
// width.
constexpr int kRightDockWidth = 300;

// Host names travel as 8-bit text.
std::string hostFrom(const QLineEdit* edit) { return edit->text().trimmed().toLatin1().toStdString(); }

// The explicit size converts byte for byte, so no terminating zero is needed and embedded zero
// bytes are kept.
QString latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString addressText(const boost::asio::ip::address& address) { return QString::fromStdString(address.to_string()); }

// A typed tuner value becomes a slider position by truncation toward zero,
// so typing 0.29 (28.99... hundredths) gives 28.
int typedTunerToSlider(double typed) { return static_cast<int>(typed * 100.0); }

// The width at which a table shows its column headers whole: frame, row
// header, the sections and a vertical scroll bar.
int headersWidth(QTableView& view) {
    // Polishing applies the style and style sheet first, so the metrics below are the ones the
    // table will be drawn with.
    view.ensurePolished();
    // The model gives the rows no titles: the row header, once there are
    // rows, is its padding only.
    QHeaderView* rows = view.verticalHeader();
    QStyleOptionHeader option;
    option.initFrom(rows);
    option.orientation = Qt::Vertical;
    // The width of an empty vertical header section under the table's current style.
    const int rowHeader = rows->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), rows).width();
    // Both frame edges plus room for a vertical scroll bar, so the headers stay whole once the
    // rows overflow.
    int width =
        2 * view.frameWidth() + rowHeader + view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    const QHeaderView* columns = view.horizontalHeader();
    // Adds the preferred width of each column section.
    for (int section = 0; section < columns->count(); ++section)
        width += columns->sectionSizeHint(section);
    return width;
}

// The monotonic clock in whole seconds, the time base TrackableTimout hands to removeStale.
std::int32_t steadySeconds() { return wholeSeconds(platform::services().monotonicNanoseconds()); }

}  // namespace

// Both records are created here, so their pointers stay the same for every later start, close and
// callback comparison.
Quorvane::Quorvane(QWidget* parent, Qt::WindowFlags flags, const udp_comm::EngineFactory& engine)
    : QMainWindow(parent, flags),
      inputRecord_(boost::make_shared<udp_comm::UDPConnectionInfo>(kInputName)),
      outputRecord_(boost::make_shared<udp_comm::UDPConnectionInfo>(kOutputName)) {
    // Parented to the window but refers to trackables_, which is why the destructor deletes it by
    // hand.
    trackablesModel_ = new TrackablesListTableModel(trackables_, this);
    messenger_ = std::make_unique<Messenger>(this, this, engine);
}

Quorvane::~Quorvane() {
    // The base class moves the focus while it deletes the children.
    disconnect(focusWatch_);
    // Nothing may be posted to this window any more; results still queued
    // are freed unrun.
    messenger_->stop();
    // No further time-out may reach trackables_ while the members are destroyed.
    timeoutTimer_.stop();
    // The processor received config_, trackables_ and a sender bound to messenger_; messenger_,
    // declared last, would otherwise be destroyed before it, so it is reset here first.
    processor_.reset();
    // The model refers to the list, a member that goes before the children.
    delete trackablesModel_;
    trackablesModel_ = nullptr;
}

LogSink Quorvane::logSink() {
    // The sink captures this, so whatever keeps it must not outlive the window; every message
    // lands in writeLog.
    return [this](const std::string& text, LogLevel level) { writeLog(QString::fromStdString(text), level); };
}

void Quorvane::startUp() {
    // Runs for both settings files before either is read or written.
    for (const char* file : {kSystemConfigFileName, kTrackablesFileName})
        settings_file::removeStaleTemporary(file);
    // config_ must exist before setupUi, which hands it to the log widget, and before any writeLog
    // call, which returns while config_ is null.
    config_ = std::make_unique<SysConfig>();
    // Lines logged while loading reach logWriter_, but no table row: the form is not built and
    // systemLogEntryAdd has no connection yet.
    loadSystemConfig();
    QStringList numbers;
    for (int n : kVersion)
        numbers << QString::number(n);
    // With {1, 8, 7, 7527} this gives "1.8.7.7527", shown in the window title.
    versionText_ = numbers.join('.').toLatin1();

    ui_.setupUi(this, config_.get());
    // Connected before the form is filled, so the filling below passes through the slots and
    // relies on the filling flags.
    connectForm();
    ui_.mainToolBar->hide();
    // Overrides the size setupUi set.
    resize(1024, 500);
    setWindowTitle("Quorvane by MORL " + QString::fromLatin1(versionText_));
    // The window filters its own events so that eventFilter can hand them to UDP::runCommQEvent.
    installEventFilter(this);
    loadStyleSheet();
    // Both show calls fill the form from config_ with their filling flag raised.
    showConnectionConfig();
    showProcessingConfig();

    // The processor sends through outputRecord_ by way of the messenger, logs through this window,
    // reads the monotonic clock and gets a scheduler bound to this window.
    processor_ = std::make_unique<MotionPacketProcessor>(
        *config_, trackables_, sendThrough(*messenger_, outputRecord_), logSink(),
        [] { return platform::services().monotonicNanoseconds(); }, platform::singleShotScheduler(this));
    // Done before the listener is opened below, so no datagram can reach the processor before its
    // writers exist.
    processor_->createWriters();
    // Lines about dropped messages are logged as warnings.
    messenger_->setDropLog(
        [this](const std::string& line) { writeLog(QString::fromStdString(line), LogLevel::Warning); },
        platform::singleShotScheduler(this), core_log::CountStyle::Plain);

    // Opens the connections the loaded configuration enables, reading hosts and ports from the
    // form just filled.
    updateMotionListener();
    updateMotionSender();
    // Must come before resizeDocks: it sets the table's minimum width, from which the trackables
    // dock's minimum size hint grows.
    initTrackablesView();
    // Moves the parameters dock, created on the left, into the right area as a tab on the
    // communication dock.
    tabifyDockWidget(ui_.commDockWidget, ui_.paramDockWidget);
    // The connection tab with its counters in front; the log gets the middle.
    ui_.commDockWidget->raise();
    // A tab behind the other is only moved out of sight, so Tab still walks
    // into it: bring it to the front when the focus gets there.
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { raiseDockOf(now); });
    // The trackables dock as narrow as its headers allow.
    resizeDocks({ui_.trackablesListDockWidget, ui_.commDockWidget},
                {ui_.trackablesListDockWidget->minimumSizeHint().width(), kRightDockWidth}, Qt::Horizontal);
    // Lock mode starts from the saved list.
    if (config_->trackableConfig.mode == TrackableConfig::Lock)
        loadTrackablesListFile();

    // TrackableTimout then runs every kTrackableTimeoutIntervalMs until the destructor stops the
    // timer.
    timeoutTimer_.setInterval(kTrackableTimeoutIntervalMs);
    connect(&timeoutTimer_, &QTimer::timeout, this, &Quorvane::TrackableTimout);
    timeoutTimer_.start();

    // Held and saved with the configuration, but nothing applies them.
    ui_.outPredictionEdit->hide();
    ui_.aheadTimeLabel->hide();
    ui_.outAheadTimeEdit->hide();
    // With tracking on, valueChanged fires during a drag, so config_ follows the slider
    // continuously.
    ui_.qStdTunerSlider->setTracking(true);
    writeLog("Quorvane is up!", LogLevel::Information);
}

void Quorvane::connectForm() {
    // setupUi wires no slots, so each control's signal is connected here by hand; log entries go
    // to the log widget's model.
    connect(this, &Quorvane::systemLogEntryAdd, ui_.widget->model(), &SystemLogTableModel::systemLogEntryAdd);
    connect(ui_.actionExit, &QAction::triggered, this, &Quorvane::on_actionExit_triggered);
    connect(ui_.actionStyleSheet, &QAction::triggered, this, &Quorvane::on_actionStyleSheet_triggered);
    // clicked fires only on user action, never for setChecked from code.
    connect(ui_.inputMSEdit, &QCheckBox::clicked, this, &Quorvane::on_inputMSEdit_clicked);
    connect(ui_.outputBEdit, &QCheckBox::clicked, this, &Quorvane::on_outputBEdit_clicked);
    // One member pointer serves all six combo boxes.
    const auto index = &QComboBox::currentIndexChanged;
    connect(ui_.zelpoIntNetOrderEdit, index, this, &Quorvane::on_zelpoIntNetOrderEdit_currentIndexChanged);
    connect(ui_.zelpoFloatNetOrderEdit, index, this, &Quorvane::on_zelpoFloatNetOrderEdit_currentIndexChanged);
    connect(ui_.coordinateScreenEdit, index, this, &Quorvane::on_coordinateScreenEdit_currentIndexChanged);
    connect(ui_.outQuaternionEdit, index, this, &Quorvane::on_outQuaternionEdit_currentIndexChanged);
    connect(ui_.frameRateEdit, index, this, &Quorvane::on_frameRateEdit_currentIndexChanged);
    connect(ui_.trackableConfigComboBox, index, this, &Quorvane::on_trackableConfigComboBox_currentIndexChanged);
    connect(ui_.outBeaconPositionEdit, &QCheckBox::clicked, this, &Quorvane::on_outBeaconPositionEdit_clicked);
    connect(ui_.outLEDPositionEdit, &QCheckBox::clicked, this, &Quorvane::on_outLEDPositionEdit_clicked);
    connect(ui_.outOrientationEdit, &QCheckBox::clicked, this, &Quorvane::on_outOrientationEdit_clicked);
    connect(ui_.outAccelerationEdit, &QCheckBox::clicked, this, &Quorvane::on_outAccelerationEdit_clicked);
    connect(ui_.outTimeStampEdit, &QCheckBox::clicked, this, &Quorvane::on_outTimeStampEdit_clicked);
    connect(ui_.outPredictionEdit, &QCheckBox::clicked, this, &Quorvane::on_outPredictionEdit_clicked);
    connect(ui_.useOriginalPosEdit, &QCheckBox::clicked, this, &Quorvane::on_useOriginalPosEdit_clicked);
    // Unlike clicked, valueChanged and currentIndexChanged also fire when code sets the value,
    // hence the filling flags in the slots.
    connect(ui_.outAheadTimeEdit, &QSpinBox::valueChanged, this, &Quorvane::on_outAheadTimeEdit_valueChanged);
    connect(ui_.qStdTunerSlider, &QSlider::valueChanged, this, &Quorvane::on_qStdTunerSlider_valueChanged);
    connect(ui_.qStdTunerValueEdit, &QDoubleSpinBox::valueChanged, this, &Quorvane::on_qStdTunerValueEdit_valueChanged);
}

void Quorvane::initTrackablesView() {
    QTableView* view = ui_.trackablesListTableView;
    view->setModel(trackablesModel_);
    // Draws and toggles the check box of column 0; parented to the window.
    view->setItemDelegateForColumn(0, new BeaconCheckBoxDelegate(this));
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->verticalHeader()->setStretchLastSection(false);
    // Stretching the last section wins over resizing it to its contents.
    view->horizontalHeader()->setStretchLastSection(true);
    // Measured after the model is set, so the header sections exist.
    view->setMinimumWidth(headersWidth(*view));
    // A changed index emits currentIndexChanged, which reaches streamControlChanged and reads the
    // whole form into config_.
    ui_.trackableConfigComboBox->setCurrentIndex(config_->trackableConfig.mode);
    connect(ui_.saveTrackablesListButton, &QPushButton::clicked, this, &Quorvane::saveTrackablesListFile);
    connect(ui_.loadTrackablesListButton, &QPushButton::clicked, this, &Quorvane::loadTrackablesListFile);
    connect(ui_.resetTrackablesListButton, &QPushButton::clicked, this, &Quorvane::resetTrackablesList);
    connect(ui_.deleteTrackableButton, &QPushButton::clicked, this, &Quorvane::deleteTrackable);
}

void Quorvane::raiseDockOf(QWidget* focused) {
    // Only these two docks share a tab area.
    for (QDockWidget* dock : {static_cast<QDockWidget*>(ui_.commDockWidget), ui_.paramDockWidget}) {
        // focused is null when the focus leaves the application; an empty visible region marks the
        // tab that lies behind the other.
        if (focused && dock->isAncestorOf(focused) && dock->visibleRegion().isEmpty())
            dock->raise();
    }
}

// ---- log ----

void Quorvane::writeLog(const QString& text, SysConfig::LogLevel level) {
    // Before startUp creates config_, every message is dropped.
    if (!config_)
        return;
    // The writer decides from config_ where the line goes; only the Table route adds a row to the
    // log view.
    const LogRoute route = logWriter_.write(*config_, text);
    if (route == LogRoute::Table)
        emit systemLogEntryAdd(level, text);
    // The writer may have switched "To File" off; the box shows the flag.
    if (ui_.widget && !config_->logToFile)
        ui_.widget->showSwitches();
}

// ---- style sheet ----

void Quorvane::loadStyleSheet() {
    QFile file(kStyleSheetResource);
    if (!file.open(QIODevice::ReadOnly)) {
        // On failure the application keeps its default style.
        writeLog("Failed to load stylesheet from resource", LogLevel::Error);
        return;
    }
    // Applied to the whole application, so the editor window is styled too.
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Quorvane::on_actionStyleSheet_triggered() {
    // Created on first use only.
    if (!editor_)
        editor_ = std::make_unique<StylesheetEditorWidget>();
    // Each trigger flips it between shown and hidden; hiding keeps the editor and its contents.
    editor_->setVisible(editor_->isHidden());
}

// ---- closing ----

void Quorvane::on_actionExit_triggered() {
    // A local close event: on Yes confirmClose ends the event loop itself, and on Cancel ignoring
    // it has no further effect.
    QCloseEvent event;
    confirmClose(&event);
}

// Reached from the window's close button too; an ignored event keeps the window open.
void Quorvane::closeEvent(QCloseEvent* event) { confirmClose(event); }

void Quorvane::confirmClose(QCloseEvent* event) {
    platform::MessageBoxRequest request;
    request.text = "Are you sure that you want to close application?";
    request.buttons = platform::MbButtons::YesCancel;
    request.icon = platform::MbIcon::Question;
    request.defaultAnswer = platform::MbAnswer::Yes;
    // Any answer but Yes cancels.
    if (platform::messageBox(request) != platform::MbAnswer::Yes) {
        event->ignore();
        return;
    }
    // Saved first, while the form and config_ still hold the user's choices.
    saveSystemConfig();
    messenger_->stop();
    event->accept();
    // Ends app.exec in main with code 0; main then destroys the window.
    QCoreApplication::exit(0);
}

// ---- configuration ----

void Quorvane::loadSystemConfig() { relay::loadSystemConfig(*config_, logSink()); }

void Quorvane::saveSystemConfig() {
    // Edits that were never applied by a click on Enable, such as a host typed afterwards, go into
    // config_ before it is written.
    readConnectionFromForm();
    readConfigFromForm();
    // A failure leaves the old file; the program ends all the same.
    relay::saveSystemConfig(*config_);
}

void Quorvane::showConnectionConfig() {
    // Does nothing before config_ exists or before setupUi has created the form.
    if (!config_ || !ui_.inputMSEdit)
        return;
    // While raised, on_inputMSEdit_clicked and on_outputBEdit_clicked do nothing.
    fillingConnection_ = true;
    // Hosts are shown as Latin-1 text, the same encoding hostFrom uses to read them back.
    ui_.msInterAddressEdit->setText(latin1(config_->inputInterfaceHost));
    ui_.msMCAddressEdit->setText(latin1(config_->inputGroupHost));
    ui_.msPortEdit->setValue(config_->inputPort);
    ui_.inputMSEdit->setChecked(config_->inputEnabled);
    ui_.outBInterAddressEdit->setText(latin1(config_->outputInterfaceHost));
    ui_.outBAddressEdit->setText(latin1(config_->outputAddressHost));
    ui_.outBPortEdit->setValue(config_->outputPort);
    ui_.outputBEdit->setChecked(config_->outputEnabled);
    fillingConnection_ = false;
}

void Quorvane::readConnectionFromForm() {
    if (!config_ || !ui_.inputMSEdit)
        return;
    config_->inputInterfaceHost = hostFrom(ui_.msInterAddressEdit);
    config_->inputGroupHost = hostFrom(ui_.msMCAddressEdit);
    config_->inputPort = ui_.msPortEdit->value();
    config_->inputEnabled = ui_.inputMSEdit->isChecked();
    config_->outputInterfaceHost = hostFrom(ui_.outBInterAddressEdit);
    config_->outputAddressHost = hostFrom(ui_.outBAddressEdit);
    config_->outputPort = ui_.outBPortEdit->value();
    config_->outputEnabled = ui_.outputBEdit->isChecked();
}

void Quorvane::showProcessingConfig() {
    if (!config_ || !ui_.zelpoIntNetOrderEdit)
        return;
    // While raised, every stream slot returns early; otherwise the first setter would copy the
    // half-filled form back and overwrite config_ values not yet shown.
    fillingProcessing_ = true;
    // Index 0 is big endian in both byte-order combos; the coordinate combo runs the other way,
    // with index 1 for screen coordinates.
    ui_.zelpoIntNetOrderEdit->setCurrentIndex(config_->integerBigEndian ? 0 : 1);
    ui_.zelpoFloatNetOrderEdit->setCurrentIndex(config_->floatBigEndian ? 0 : 1);
    ui_.coordinateScreenEdit->setCurrentIndex(config_->screenCoordinates ? 1 : 0);
    ui_.outBeaconPositionEdit->setChecked(config_->outputBeaconPosition);
    ui_.outLEDPositionEdit->setChecked(config_->outputLedPosition);
    ui_.outOrientationEdit->setChecked(config_->outputOrientation);
    // Index 0 is quaternion, 1 Euler angles.
    ui_.outQuaternionEdit->setCurrentIndex(config_->orientationAsQuaternion ? 0 : 1);
    ui_.outAccelerationEdit->setChecked(config_->outputAccelerationVelocity);
    ui_.outTimeStampEdit->setChecked(config_->outputTimeStamp);
    ui_.outPredictionEdit->setChecked(config_->prediction);
    ui_.outAheadTimeEdit->setValue(config_->aheadTimeMs);
    // The frame-rate index is stored as is; 0 is Auto Detect.
    ui_.frameRateEdit->setCurrentIndex(config_->frameRateIndex);
    ui_.trackableConfigComboBox->setCurrentIndex(config_->trackableConfig.mode);
    // Slider first, then the box, so both show the stored tuner value.
    ui_.qStdTunerSlider->setValue(tunerToSlider(config_->tuner));
    ui_.qStdTunerValueEdit->setValue(config_->tuner);
    ui_.useOriginalPosEdit->setChecked(config_->outputRawPosition);
    fillingProcessing_ = false;
}

void Quorvane::readConfigFromForm() {
    if (!config_ || !ui_.zelpoIntNetOrderEdit)
        return;
    // The inverse of showProcessingConfig's mapping, control by control.
    config_->integerBigEndian = ui_.zelpoIntNetOrderEdit->currentIndex() == 0;
    config_->floatBigEndian = ui_.zelpoFloatNetOrderEdit->currentIndex() == 0;
    config_->screenCoordinates = ui_.coordinateScreenEdit->currentIndex() != 0;
    config_->outputBeaconPosition = ui_.outBeaconPositionEdit->isChecked();
    config_->outputLedPosition = ui_.outLEDPositionEdit->isChecked();
    config_->outputOrientation = ui_.outOrientationEdit->isChecked();
    config_->orientationAsQuaternion = ui_.outQuaternionEdit->currentIndex() == 0;
    config_->outputAccelerationVelocity = ui_.outAccelerationEdit->isChecked();
    config_->outputTimeStamp = ui_.outTimeStampEdit->isChecked();
    config_->prediction = ui_.outPredictionEdit->isChecked();
    config_->aheadTimeMs = ui_.outAheadTimeEdit->value();
    config_->frameRateIndex = ui_.frameRateEdit->currentIndex();
    // The combo index is stored as the mode, so the items' order in the form must match
    // TrackableConfig's values, Lock among them.
    config_->trackableConfig.mode = ui_.trackableConfigComboBox->currentIndex();
    // Taken from the slider, so config_ holds only values that a slider position gives, never the
    // raw typed number.
    config_->tuner = sliderToTuner(ui_.qStdTunerSlider->value());
    config_->outputRawPosition = ui_.useOriginalPosEdit->isChecked();
}

void Quorvane::streamControlChanged() {
    // Every stream control's slot funnels here, and the whole form is read, not just the control
    // that changed.
    if (!fillingProcessing_)
        readConfigFromForm();
}

void Quorvane::on_zelpoIntNetOrderEdit_currentIndexChanged(int) { streamControlChanged(); }
void Quorvane::on_zelpoFloatNetOrderEdit_currentIndexChanged(int) { streamControlChanged(); }
void Quorvane::on_coordinateScreenEdit_currentIndexChanged(int) { streamControlChanged(); }
void Quorvane::on_outBeaconPositionEdit_clicked(bool) { streamControlChanged(); }
void Quorvane::on_outLEDPositionEdit_clicked(bool) { streamControlChanged(); }
void Quorvane::on_outOrientationEdit_clicked(bool) { streamControlChanged(); }
void Quorvane::on_outQuaternionEdit_currentIndexChanged(int) { streamControlChanged(); }
void Quorvane::on_outAccelerationEdit_clicked(bool) { streamControlChanged(); }
void Quorvane::on_outTimeStampEdit_clicked(bool) { streamControlChanged(); }
void Quorvane::on_outPredictionEdit_clicked(bool) { streamControlChanged(); }
void Quorvane::on_outAheadTimeEdit_valueChanged(int) { streamControlChanged(); }
void Quorvane::on_frameRateEdit_currentIndexChanged(int) { streamControlChanged(); }
void Quorvane::on_trackableConfigComboBox_currentIndexChanged(int) { streamControlChanged(); }
void Quorvane::on_useOriginalPosEdit_clicked(bool) { streamControlChanged(); }

void Quorvane::on_qStdTunerSlider_valueChanged(int value) {
    if (fillingProcessing_)
        return;
    const double tuner = sliderToTuner(value);
    // The tooltip shows the tuner value of the current position while the user drags.
    ui_.qStdTunerSlider->setToolTip(QString::number(tuner));
    // The box's own slot would truncate the value again and could pull the
    // slider one step back.
    const QSignalBlocker quiet(ui_.qStdTunerValueEdit);
    ui_.qStdTunerValueEdit->setValue(tuner);
    readConfigFromForm();
}

void Quorvane::on_qStdTunerValueEdit_valueChanged(double value) {
    if (fillingProcessing_)
        return;
    // Truncated as typedTunerToSlider does; when the position changes, this runs the slider's own
    // slot first.
    ui_.qStdTunerSlider->setValue(typedTunerToSlider(value));
    // The box shows the slider's value also when the slider did not move.
    const QSignalBlocker quiet(ui_.qStdTunerValueEdit);
    ui_.qStdTunerValueEdit->setValue(sliderToTuner(ui_.qStdTunerSlider->value()));
    // Reached also when the slider did not move, so config_ is read after every typed value.
    readConfigFromForm();
}

// ---- connections ----

void Quorvane::on_inputMSEdit_clicked(bool) {
    // Only a user's click applies the connection group, hosts and port included.
    if (!fillingConnection_)
        updateMotionListener();
}

void Quorvane::on_outputBEdit_clicked(bool) {
    if (!fillingConnection_)
        updateMotionSender();
}

void Quorvane::updateMotionListener() {
    // The group's fields are copied first, so the hosts and port typed since the last click are
    // the ones opened.
    config_->inputInterfaceHost = hostFrom(ui_.msInterAddressEdit);
    config_->inputGroupHost = hostFrom(ui_.msMCAddressEdit);
    config_->inputPort = ui_.msPortEdit->value();
    config_->inputEnabled = ui_.inputMSEdit->isChecked();
    const auto& record = inputRecord_;
    // Enabled and Closed opens; disabled and Ready closes; disabled and Closed only clears the
    // flag; in any other state nothing is started or closed.
    if (config_->inputEnabled) {
        if (record->state == udp_comm::Closed) {
            // The cast keeps the value because the port box's range is 0 to 65535.
            messenger_->startListener(record, config_->inputInterfaceHost,
                                      static_cast<std::uint16_t>(config_->inputPort), config_->inputGroupHost);
            // For example "Starting Motion Listener at host:port via group", the via part only
            // when a group host is set.
            QString line = "Starting " + latin1(record->name) + " at " + latin1(config_->inputInterfaceHost) + ":" +
                           QString::number(config_->inputPort);
            if (!config_->inputGroupHost.empty())
                line += " via " + latin1(config_->inputGroupHost);
            writeLog(line, LogLevel::Information);
        }
        if (record->state == udp_comm::Ready)
            config_->inputEnabled = true;
    } else if (record->state == udp_comm::Ready) {
        // The flag is already false from the form; the close result comes back later through
        // onConnectionClosed.
        messenger_->closeConnection(record);
        writeLog("Stopping " + latin1(record->name), LogLevel::Information);
    } else if (record->state == udp_comm::Closed) {
        config_->inputEnabled = false;
    }
    // Refreshes the form from config_, so the Enable box shows the flag as it now stands.
    showConnectionConfig();
}

void Quorvane::updateMotionSender() {
    config_->outputInterfaceHost = hostFrom(ui_.outBInterAddressEdit);
    config_->outputAddressHost = hostFrom(ui_.outBAddressEdit);
    config_->outputPort = ui_.outBPortEdit->value();
    config_->outputEnabled = ui_.outputBEdit->isChecked();
    const auto& record = outputRecord_;
    if (config_->outputEnabled) {
        if (record->state == udp_comm::Closed) {
            // Unlike the listener, the target address comes first and the interface host last, and
            // the log line always has a via part, even with an empty host.
            messenger_->startSender(record, config_->outputAddressHost, static_cast<std::uint16_t>(config_->outputPort),
                                    config_->outputInterfaceHost);
            writeLog("Starting " + latin1(record->name) + " at " + latin1(config_->outputAddressHost) + ":" +
                         QString::number(config_->outputPort) + " via " + latin1(config_->outputInterfaceHost),
                     LogLevel::Information);
        }
        if (record->state == udp_comm::Ready)
            config_->outputEnabled = true;
    } else if (record->state == udp_comm::Ready) {
        messenger_->closeConnection(record);
        writeLog("Stopping " + latin1(record->name), LogLevel::Information);
    } else if (record->state == udp_comm::Closed) {
        config_->outputEnabled = false;
    }
    showConnectionConfig();
}

void Quorvane::onConnectionResolved(const udp_comm::ConnectionPtr& record, const boost::system::error_code& error) {
    // A failed resolve unticks the matching Enable box; records are compared by pointer here, by
    // socketId in the other callbacks.
    if (error) {
        if (record == inputRecord_)
            config_->inputEnabled = false;
        else if (record == outputRecord_)
            config_->outputEnabled = false;
        writeLog("Error resolving " + latin1(record->name), LogLevel::Error);
        showConnectionConfig();
        return;
    }
    QString line = latin1(record->name) + " resolved: " + addressText(record->endpoint.address()) + ":" +
                   QString::number(record->endpoint.port());
    // The via part appears only when the record has a specified secondary address.
    if (!record->secondaryAddress.is_unspecified())
        line += " via: " + addressText(record->secondaryAddress);
    writeLog(line, LogLevel::Information);
}

void Quorvane::onConnectionReady(const udp_comm::ConnectionPtr& record) {
    writeLog(latin1(record->name) + " is ready", LogLevel::Information);
}

void Quorvane::onDatagramSent(const udp_comm::ConnectionPtr& record) {
    // Only the output connection's count is shown, read from outputRecord_.
    if (record->socketId == outputRecord_->socketId)
        ui_.outBSentEdit->setText(QString::number(outputRecord_->sentCount));
}

void Quorvane::onDatagramReceived(const udp_comm::ConnectionPtr& record, const std::vector<unsigned char>& datagram) {
    // Datagrams from any other socket are dropped without being counted.
    if (record->socketId != inputRecord_->socketId)
        return;
    // processor_ is null before startUp creates it and after the destructor resets it; datagrams
    // then only update the counter.
    if (processor_) {
        // New names of one packet make one model reset.
        TrackablesList::Batch batch(trackables_);
        processor_->processPacket(datagram);
    }
    // Shown after the batch has ended.
    ui_.msReceivedEdit->setText(QString::number(inputRecord_->receivedCount));
}

void Quorvane::onConnectionClosed(const udp_comm::ConnectionPtr& record, const boost::system::error_code&) {
    writeLog(latin1(record->name) + " closed", LogLevel::Information);
    // Clears the flag of whichever record closed; the refresh below then unticks its Enable box.
    if (record->socketId == inputRecord_->socketId)
        config_->inputEnabled = false;
    else if (record->socketId == outputRecord_->socketId)
        config_->outputEnabled = false;
    showConnectionConfig();
}

bool Quorvane::eventFilter(QObject* watched, QEvent* event) {
    // Events that UDP::runCommQEvent handles stop here; all others go on to the base filter.
    if (UDP::runCommQEvent(event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// ---- trackables ----

void Quorvane::saveTrackablesListFile() { trackables_.save(logSink()); }

// startUp runs this too, in Lock mode.
void Quorvane::loadTrackablesListFile() { trackables_.load(logSink()); }

void Quorvane::resetTrackablesList() { trackables_.clear(); }

void Quorvane::deleteTrackable() {
    // The table selects whole rows, so the indexes of every cell in each chosen row are passed.
    trackablesModel_->deleteSelected(ui_.trackablesListTableView->selectionModel()->selectedIndexes());
}

// Runs on each timer tick with the current mode and the steady time in seconds.
void Quorvane::TrackableTimout() { trackables_.removeStale(config_->trackableConfig.mode, steadySeconds()); }

}  // namespace relay
