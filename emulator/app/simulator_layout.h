#pragma once
// Control ids and layouts of the emulator's windows: the main dialog and the
// two algorithm dialogs that sit over its "Algorithm placeholder".

namespace platform {
class Dialog;
}

namespace sorvint {

// Main dialog.
namespace ctl {
constexpr int kCreate = 1000;
constexpr int kUpdate = 1001;
constexpr int kDelete = 1002;
constexpr int kBeaconId = 1003;
constexpr int kSourceId = 1004;
constexpr int kLed0 = 1005;
constexpr int kLed1 = 1006;
constexpr int kLed2 = 1007;
constexpr int kLogList = 1008;
constexpr int kClearLog = 1009;
constexpr int kPlaceholder = 1010;
constexpr int kWriteToFile = 1012;
constexpr int kPathType = 1018;
constexpr int kBeaconList = 1021;
constexpr int kApply = 1023;
constexpr int kLedBits = 1024;
constexpr int kRouterType = 1026;
constexpr int kDisplayLogData = 1027;
constexpr int kLedEnable1 = 1028;
constexpr int kBatchCreate = 1029;
constexpr int kLedEnable2 = 1030;
constexpr int kLedEnable3 = 1031;
constexpr int kNaturalPoint = 1032;
constexpr int kCameraPort = 1033;
constexpr int kCameraHost = 1034;
constexpr int kCameraInterface = 1035;
constexpr int kHubListener = 1036;
constexpr int kListenPort = 1037;
constexpr int kListenGroup = 1038;
constexpr int kListenInterface = 1039;
constexpr int kCameraSent = 1040;
constexpr int kReceived = 1041;
constexpr int kHubSender = 1042;
constexpr int kBatchCount = 1043;
constexpr int kHubPort = 1046;
constexpr int kHubHost = 1047;
constexpr int kHubInterface = 1048;
constexpr int kHubSent = 1049;
// The nine LED offset edits: LED 1 x, y, z; LED 2 x, y, z; LED 3 x, y, z.
constexpr int kOffsetEdits[9] = {1011, 1013, 1014, 1015, 1016, 1022, 1019, 1020, 1017};
constexpr int kLedEnables[3] = {kLedEnable1, kLedEnable2, kLedEnable3};
}  // namespace ctl

// "Circle" dialog.
namespace circle {
constexpr int kStartStop = 1011;
constexpr int kPulse = 1012;
constexpr int kX = 1013;
constexpr int kY = 1014;
constexpr int kZ = 1015;
constexpr int kR = 1016;
constexpr int kUpdatePosition = 1017;
constexpr int kA = 1018;
constexpr int kUpdateRotation = 1022;
}  // namespace circle

// "Manual" dialog: per quantity X, Y, Z, RX, RY, RZ.
namespace fix {
constexpr int kSliders[6] = {1033, 1034, 1035, 1047, 1048, 1049};
constexpr int kValues[6] = {1036, 1037, 1038, 1050, 1051, 1052};
constexpr int kMins[6] = {1019, 1020, 1021, 1025, 1026, 1027};
constexpr int kMaxs[6] = {1022, 1023, 1024, 1028, 1029, 1030};
constexpr int kUpdateValues = 1039;
constexpr int kUpdateRange = 1040;
}  // namespace fix

// Client sizes in dialog units.
constexpr int kMainWidth = 720;
constexpr int kMainHeight = 394;
constexpr int kAlgoWidth = 347;
constexpr int kAlgoHeight = 159;

void addSimulatorControls(platform::Dialog& dialog);
void addCircleControls(platform::Dialog& dialog);
void addFixControls(platform::Dialog& dialog);

}  // namespace sorvint
