#pragma once
// Control ids and layout of the tracker's main dialog.

namespace platform {
class Dialog;
}

namespace pontel::ctl {

// Connection panel of the dialog frame.
constexpr int kUniqueName = 1000;
constexpr int kConnect = 1003;
constexpr int kConnectionGroup = 1004;
constexpr int kControllerAddress = 1006;
constexpr int kLinkStatus = 1007;
constexpr int kLogList = 1008;
constexpr int kClearLog = 1009;
constexpr int kControllerPort = 1010;
constexpr int kWriteToFile = 1012;
constexpr int kDisplayLogData = 1027;

// Endpoints.
constexpr int kInternalOutput = 1017;
constexpr int kZelpomOutput = 1018;
constexpr int kInternalPort = 1023;
constexpr int kInternalDestination = 1024;
constexpr int kZelpomPort = 1026;
constexpr int kZelpomDestination = 1030;
constexpr int kNaturalPoint = 1032;
constexpr int kCameraPort = 1033;
constexpr int kCameraInterface = 1034;
constexpr int kCameraGroup = 1035;
constexpr int kHubListener = 1036;
constexpr int kHubPort = 1037;
constexpr int kHubInterface = 1038;
constexpr int kHubGroup = 1039;
constexpr int kCameraReceived = 1040;
constexpr int kHubReceived = 1041;
constexpr int kHubSender = 1042;
constexpr int kHubCommandPort = 1046;
constexpr int kHubCommandDestination = 1047;
constexpr int kHubCommandInterface = 1048;
constexpr int kHubSent = 1049;
constexpr int kInternalInterface = 1050;
constexpr int kZelpomInterface = 1051;
constexpr int kInternalSent = 1052;
constexpr int kZelpomSent = 1053;

// Hub commands (hidden).
constexpr int kImuToUsb = 1043;
constexpr int kUsbConnect = 1045;

// Output options.
constexpr int kScreenPosition = 1061;
constexpr int kIntegerNetworkOrder = 1089;
constexpr int kFloatNetworkOrder = 1090;
constexpr int kForAdapter = 1091;
constexpr int kDedicatedFrame = 1098;
constexpr int kSdk = 1099;
constexpr int kHeartbeat = 1101;

// Beacon list.
constexpr int kBeaconList = 1055;
constexpr int kResetBeacons = 1059;
constexpr int kLedBits = 1085;
constexpr int kSaveList = 1093;
constexpr int kLoadList = 1095;
constexpr int kBeaconListMode = 1096;
constexpr int kDeleteBeacons = 1097;
constexpr int kLoadVb = 1100;

// Outlier filter.
constexpr int kOutlierFilter = 1062;
constexpr int kMinCovariance = 1064;
constexpr int kMinCovarianceLabel = 1065;
constexpr int kMinCovarianceValue = 1066;
constexpr int kMaxZScore = 1078;
constexpr int kMaxZScoreLabel = 1079;
constexpr int kMaxZScoreValue = 1080;
constexpr int kMaxIterationsLabel = 1081;
constexpr int kMaxIterations = 1082;
constexpr int kMaxIterationsValue = 1083;
// The nine controls shown only while the filter is enabled.
constexpr int kOutlierControls[9] = {kMinCovarianceLabel, kMinCovariance, kMinCovarianceValue,
                                     kMaxZScoreLabel,     kMaxZScore,     kMaxZScoreValue,
                                     kMaxIterationsLabel, kMaxIterations, kMaxIterationsValue};

// Message log.
constexpr int kRecordTracking = 1060;

// Other.
constexpr int kResetSettings = 1088;

// Client size in dialog units: the layout, and the smallest the window gets.
constexpr int kDialogWidth = 720;
constexpr int kDialogHeight = 391;
// The size it opens at: a wider message log, still within a 1366 x 768 screen.
constexpr int kDefaultWidth = 770;

}  // namespace pontel::ctl

namespace pontel {

// Creates every control of the main dialog in tab order (the groups from top
// left to bottom right) and says how each follows the window's size: the
// beacon list takes the extra height, the message log the extra width and height.
void addPontelControls(platform::Dialog& dialog);

}  // namespace pontel
