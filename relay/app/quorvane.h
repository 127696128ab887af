#pragma once
// The relay's main window. It owns the configuration, the two connection
// records with their messenger, the trackables list and the packet
// processor, shows them in its form and forwards every user action and UDP
// result to them; the processing itself lives in relay_engine.

#include "relay/app/quorvane_form.h"
#include "relay/app/system_log_writer.h"
#include "relay/engine/motion_packet_processor.h"
#include "relay/engine/qt_messenger.h"
#include "relay/engine/sys_config.h"
#include "relay/engine/trackables.h"

#include <QByteArray>
#include <QMainWindow>
#include <QTimer>

#include <boost/system/error_code.hpp>

#include <memory>
#include <vector>

class QCloseEvent;

namespace relay {

class StylesheetEditorWidget;
class TrackablesListTableModel;

class Quorvane : public QMainWindow {
    Q_OBJECT

public:
    using Messenger = UDP::QtMessenger<Quorvane>;

    // Starts the UDP engine's worker; opens nothing and logs nothing.
    // `engine` replaces the socket engine in tests.
    explicit Quorvane(QWidget* parent = nullptr, Qt::WindowFlags flags = {},
                      const udp_comm::EngineFactory& engine = udp_comm::makeBaseComm);
    ~Quorvane() override;

    // Loads the configuration, builds the form, opens the enabled
    // connections, loads the trackables file in mode "Lock" and starts the
    // time-out timer. Run once, before the window is shown.
    void startUp();

    // Asks "Are you sure ...": Yes saves the configuration, stops the
    // messenger and ends the event loop; Cancel ignores the event.
    void confirmClose(QCloseEvent* event);

    // The relay's one log operation.
    void writeLog(const QString& text, SysConfig::LogLevel level);

    void loadSystemConfig();
    void saveSystemConfig();
    void showConnectionConfig();
    void showProcessingConfig();
    void readConfigFromForm();
    void readConnectionFromForm();
    void loadStyleSheet();
    void updateMotionListener();
    void updateMotionSender();
    void initTrackablesView();

    // The owner callbacks of the messenger (GUI thread).
    void onConnectionResolved(const udp_comm::ConnectionPtr& record, const boost::system::error_code& error);
    void onConnectionReady(const udp_comm::ConnectionPtr& record);
    void onDatagramSent(const udp_comm::ConnectionPtr& record);
    void onDatagramReceived(const udp_comm::ConnectionPtr& record, const std::vector<unsigned char>& datagram);
    void onConnectionClosed(const udp_comm::ConnectionPtr& record, const boost::system::error_code& error);

    Ui::quorvaneClass& form() { return ui_; }
    SysConfig* sysConfig() const { return config_.get(); }
    const QByteArray& versionText() const { return versionText_; }
    Messenger& messenger() { return *messenger_; }
    const udp_comm::ConnectionPtr& inputRecord() const { return inputRecord_; }
    const udp_comm::ConnectionPtr& outputRecord() const { return outputRecord_; }
    TrackablesList& trackables() { return trackables_; }
    TrackablesListTableModel* trackablesModel() const { return trackablesModel_; }
    StylesheetEditorWidget* stylesheetEditor() const { return editor_.get(); }
    const SystemLogWriter& logWriter() const { return logWriter_; }
    const QTimer& timeoutTimer() const { return timeoutTimer_; }

signals:
    void systemLogEntryAdd(relay::SysConfig::LogLevel level, const QString& text);

public slots:
    void on_actionExit_triggered();
    void on_actionStyleSheet_triggered();
    void on_inputMSEdit_clicked(bool checked);
    void on_outputBEdit_clicked(bool checked);
    void on_zelpoIntNetOrderEdit_currentIndexChanged(int index);
    void on_zelpoFloatNetOrderEdit_currentIndexChanged(int index);
    void on_coordinateScreenEdit_currentIndexChanged(int index);
    void on_outBeaconPositionEdit_clicked(bool checked);
    void on_outLEDPositionEdit_clicked(bool checked);
    void on_outOrientationEdit_clicked(bool checked);
    void on_outQuaternionEdit_currentIndexChanged(int index);
    void on_outAccelerationEdit_clicked(bool checked);
    void on_outTimeStampEdit_clicked(bool checked);
    void on_outPredictionEdit_clicked(bool checked);
    void on_outAheadTimeEdit_valueChanged(int value);
    void on_frameRateEdit_currentIndexChanged(int index);
    void on_trackableConfigComboBox_currentIndexChanged(int index);
    void on_useOriginalPosEdit_clicked(bool checked);
    void on_qStdTunerSlider_valueChanged(int value);
    void on_qStdTunerValueEdit_valueChanged(double value);
    void saveTrackablesListFile();
    void loadTrackablesListFile();
    void resetTrackablesList();
    void deleteTrackable();
    void TrackableTimout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void connectForm();
    // Brings the tabbed dock that holds `focused` to the front.
    void raiseDockOf(QWidget* focused);
    void streamControlChanged();
    LogSink logSink();

    Ui::quorvaneClass ui_;
    SystemLogWriter logWriter_;
    std::unique_ptr<SysConfig> config_;
    udp_comm::ConnectionPtr inputRecord_;
    udp_comm::ConnectionPtr outputRecord_;
    QByteArray versionText_;
    bool fillingConnection_ = false;
    bool fillingProcessing_ = false;
    TrackablesList trackables_;
    std::unique_ptr<MotionPacketProcessor> processor_;
    // A window of its own (no parent), kept hidden between uses.
    std::unique_ptr<StylesheetEditorWidget> editor_;
    TrackablesListTableModel* trackablesModel_ = nullptr;
    QTimer timeoutTimer_;
    QMetaObject::Connection focusWatch_;
    // Declared last: destroyed (and stopped) first.
    std::unique_ptr<Messenger> messenger_;
};

}  // namespace relay
