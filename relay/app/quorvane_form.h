/*
 * Declares the main window's form as a plain holder of widget pointers: the central system log,
 * the connection dock, the trackables dock, the parameter dock and the window's bars and actions.
 * Every pointer is nullptr until setupUi runs, so code that touches a control must run after
 * setupUi. The class declares no destructor and frees none of the widgets itself. setupUi is the
 * only public method, and the private helpers can only be reached from inside the class.
 */
#pragma once
// The main window's form: the system log in the centre, the connection,
// trackables and stream-parameter docks, the hidden tool bar.

#include "relay/engine/sys_config.h"

// Forward declarations are enough because the form stores only pointers, so this header pulls in
// no Qt widget headers.
class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenuBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QStatusBar;
class QTableView;
class QToolBar;
class QWidget;

namespace relay {

// The relay's own widgets are also only pointed to, so their headers stay out of this one.
class CommWidget;
class SystemLogWidget;

namespace Ui {

// Callers reach each control directly through these public pointers, each of which starts as
// nullptr.
class quorvaneClass {
public:
    // Builds every control on `window`; `config` feeds the system log's switches.
    void setupUi(QMainWindow* window, SysConfig* config);

    QAction* actionExit = nullptr;
    QAction* actionStyleSheet = nullptr;
    QWidget* centralWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    // The central log view is a SystemLogWidget, the control that needs the SysConfig handed to
    // setupUi.
    SystemLogWidget* widget = nullptr;
    QMenuBar* menuBar = nullptr;
    QToolBar* mainToolBar = nullptr;
    QStatusBar* statusBar = nullptr;

    // The connection dock is itself a CommWidget rather than a bare QDockWidget.
    CommWidget* commDockWidget = nullptr;
    QGroupBox* groupBox = nullptr;
    QCheckBox* inputMSEdit = nullptr;
    QLabel* label_7 = nullptr;
    QLineEdit* msReceivedEdit = nullptr;
    QLabel* label_4 = nullptr;
    QSpinBox* msPortEdit = nullptr;
    QLabel* label_5 = nullptr;
    QLineEdit* msInterAddressEdit = nullptr;
    QLabel* label_6 = nullptr;
    QLineEdit* msMCAddressEdit = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QCheckBox* outputBEdit = nullptr;
    QLabel* label_8 = nullptr;
    QLineEdit* outBSentEdit = nullptr;
    QLabel* label = nullptr;
    QSpinBox* outBPortEdit = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* outBInterAddressEdit = nullptr;
    QLabel* label_3 = nullptr;
    QLineEdit* outBAddressEdit = nullptr;

    QDockWidget* trackablesListDockWidget = nullptr;
    QTableView* trackablesListTableView = nullptr;
    QPushButton* loadTrackablesListButton = nullptr;
    QPushButton* saveTrackablesListButton = nullptr;
    QPushButton* resetTrackablesListButton = nullptr;
    QPushButton* deleteTrackableButton = nullptr;
    QComboBox* trackableConfigComboBox = nullptr;

    QDockWidget* paramDockWidget = nullptr;
    QLabel* label_9 = nullptr;
    QComboBox* zelpoIntNetOrderEdit = nullptr;
    QLabel* label_10 = nullptr;
    QComboBox* zelpoFloatNetOrderEdit = nullptr;
    QLabel* label_11 = nullptr;
    QComboBox* coordinateScreenEdit = nullptr;
    QCheckBox* outBeaconPositionEdit = nullptr;
    QCheckBox* outLEDPositionEdit = nullptr;
    QCheckBox* outOrientationEdit = nullptr;
    QComboBox* outQuaternionEdit = nullptr;
    QLabel* label_13 = nullptr;
    QComboBox* frameRateEdit = nullptr;
    QCheckBox* outTimeStampEdit = nullptr;
    QGroupBox* groupBox_3 = nullptr;
    QCheckBox* outAccelerationEdit = nullptr;
    QCheckBox* useOriginalPosEdit = nullptr;
    QCheckBox* outPredictionEdit = nullptr;
    QLabel* aheadTimeLabel = nullptr;
    QSpinBox* outAheadTimeEdit = nullptr;
    QLabel* label_15 = nullptr;
    QDoubleSpinBox* qStdTunerValueEdit = nullptr;
    QLabel* label_16 = nullptr;
    QSlider* qStdTunerSlider = nullptr;
    QLabel* label_17 = nullptr;

private:
    // These are private, so only members of this class, such as setupUi, can call them.
    void setupCommunication(QMainWindow* window);
    void setupTrackables(QMainWindow* window);
    void setupParameters(QMainWindow* window);
    void setupTabOrder();
};

}  // namespace Ui
}  // namespace relay
