// The tracker's main dialog: start-up, its controls, the frame's reactions to
// the link and client, the tray, its own handlers and the exit.

#include "core/camera/camera_frame_builder.h"
#include "core/led/led_mapping_info.h"
#include "platform/data_exchange.h"
#include "platform/log_view.h"
#include "tracker/app/pontel_layout.h"
#include "tracker/app/tests/test_app.h"
#include "tracker/beacon_list/beacon_list_file.h"
#include "tracker/settings/local_settings_file.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <regex>

namespace {

using namespace tracker_app_test;
using namespace pontel::ctl;
using platform::MbAnswer;

std::vector<std::string> linesFrom(const std::vector<std::string>& lines, std::size_t first, std::size_t count) {
    return {lines.begin() + static_cast<long>(std::min(first, lines.size())),
            lines.begin() + static_cast<long>(std::min(first + count, lines.size()))};
}

// ---- Start-up ----

TEST(TrackerStart, ColdStartWithoutSettingsFile) {
    // Constructed without settings, the fixture starts the dialog with no settings file, which is
    // what the first expected log line reports.
    DialogFixture f;
    PontelDialog& d = f.dialog();
    const std::vector<std::string> expected = {
        "Local setting file is not found. Default settings applied",
        "Working folder: " + f.services.folder,
        "[Lookup session: 1]   Resolving... 127.0.0.1",
        "Starting Natural Point Listener at 127.0.0.1:1511",
        "Starting Chronode Listener at 127.0.0.1:23000",
        "Starting Chronode Command Sender at 127.0.0.1:23001 via ",
        "Starting Internal Motion Sender at 127.0.0.1:24001 via 127.0.0.1",
        "Starting Third Party Motion Sender at 127.0.0.1:24100 via 127.0.0.1",
        "Device settings not sent: no controller connection",
        "Loaded 12 bit LED pattern set",
        "SDK interface version set",
    };
    // The start-up log must begin with exactly these lines in this order, from reading the
    // settings to setting the SDK interface.
    EXPECT_EQ(linesFrom(f.logLines(), 0, expected.size()), expected);
    EXPECT_EQ(d.title(), "Tracker 1.8.7 Simulator");
    // The only engine operation so far is lookup session 1 for the default controller address,
    // which matches the "Resolving" log line.
    EXPECT_EQ(f.tcp->ops, std::vector<std::string>{"resolve 127.0.0.1:12000 #1"});
    // The slider positions come from the default settings: covariance 0.0025 at scale 0.2 gives
    // 12, z-score 4.0 at scale 5.0 gives 800, and iterations are taken as they are.
    EXPECT_EQ(d.slider(kMinCovariance).position(), 12);
    EXPECT_EQ(d.slider(kMaxZScore).position(), 800);
    EXPECT_EQ(d.slider(kMaxIterations).position(), 150);
    EXPECT_EQ(d.localSettings()->minCovariance, 0.0025);
    EXPECT_EQ(d.staticText(kMinCovarianceValue).text(), "0.0025");
    EXPECT_EQ(d.ledBitCount(), 12);
    EXPECT_TRUE(d.beaconTable().beacons().empty());
    EXPECT_EQ(d.listView(kBeaconList).columnCount(), 4);
    // The stale-beacon timer is set to 180000.
    EXPECT_EQ(d.timerInterval(pontel::kStaleBeaconTimer), 180000);
    // "For Adapter" is on by default: the byte-order boxes are hidden and off.
    EXPECT_FALSE(d.checkBox(kIntegerNetworkOrder).isVisible());
    EXPECT_FALSE(d.localSettings()->integerNetworkOrder);
    EXPECT_TRUE(d.localSettings()->savedIntegerNetworkOrder);
    // Connect is disabled while the start-up lookup is pending.
    EXPECT_FALSE(d.button(kConnect).isEnabled());  // the lookup runs
    EXPECT_EQ(d.filterPool().threadCount(), 1u);
}

// Out-of-range settings are each logged and replaced by their default without any prompt, and
// every endpoint still comes up.
TEST(TrackerStart, OutOfRangeSettingsAreReplacedAndEveryEndpointStarts) {
    LocalSettings bad = DialogFixture::ownPortSettings();
    bad.sdkIndex = 2;
    bad.ledBitsIndex = 7;
    bad.beaconListMode = 3;
    bad.cameraPort = 0;
    DialogFixture f(&bad);  // any prompt would fail the test
    for (const char* line : {"Local setting SDK index 2 is out of range 0..1. Default 0 applied",
                             "Local setting LED-bits index 7 is out of range 0..3. Default 1 applied",
                             "Local setting beacon-list mode 3 is out of range 0..2. Default 0 applied",
                             "Local setting camera listen port 0 is out of range 1..65535. Default 1511 applied",
                             "Loaded 12 bit LED pattern set"})
        EXPECT_TRUE(f.hasLine(line)) << line;
    // waitFor polls until each endpoint row reports "is ready", since the endpoints start
    // asynchronously.
    for (const auto& row : pontel::kEndpointRows)
        EXPECT_TRUE(waitFor([&] { return f.hasLine(std::string(row.name) + " is ready"); })) << row.name;
    // The listeners asked for the default ports and got the system's pick.
    for (auto id : {pontel::EndpointId::NaturalPoint, pontel::EndpointId::HubListener}) {
        // A bound port that is nonzero and differs from the row's default shows that the listener
        // is really open.
        const auto port = f.dialog().endpoints().boundPort(id);
        EXPECT_NE(port, 0);
        EXPECT_NE(port, pontel::endpointRow(id).defaultPort);
    }
}

TEST(TrackerStart, LockModeLoadsTheBeaconListAtStart) {
    LocalSettings s = DialogFixture::ownPortSettings();
    s.beaconListMode = pontel::Lock;
    // With false, the fixture leaves initDialog to the test, so the beacon file can be written
    // before start-up reads it.
    DialogFixture f(&s, false);
    // A list file that holds one beacon, listed with id 7.
    std::ofstream(f.file("beacon_list.conf"))
        << "1.0$22 serialization::archive 10 0 0 1 0 0 0 7 0 0 7 7 4294967295 3 4 200\n";
    f.dialog().initDialog();
    ASSERT_EQ(f.dialog().beaconTable().beacons().size(), 1u);
    // In Lock mode the file is read at start, so the beacon appears in the list view.
    EXPECT_EQ(f.dialog().listView(kBeaconList).itemText(0, 0), "7");
    EXPECT_TRUE(f.hasLine("Read beacon list"));
}

TEST(TrackerStart, RigidBodiesEnterTheBeaconListAndTheReportOnce) {
    DialogFixture f(nullptr, false);
    std::ofstream xml(f.file("rigid_def.xml"));
    xml << "<definition>\n";
    // Twenty-five rigid bodies, ids 5000 to 5024, each with LEDs 1, 2 and 3.
    for (int i = 0; i < 25; ++i)
        xml << "<rigid_body id=\"" << 5000 + i << "\"><led>1</led><led>2</led><led>3</led></rigid_body>\n";
    xml << "</definition>\n";
    xml.close();
    const std::string report = "Device settings not sent: no controller connection";
    // Counts how many log lines equal the "not sent" report, to check how often device settings
    // are pushed.
    auto reports = [&f, &report] {
        const auto lines = f.logLines();
        return std::count(lines.begin(), lines.end(), report);
    };
    PontelDialog& d = f.dialog();
    d.initDialog();
    EXPECT_EQ(d.beaconTable().beacons().size(), 25u);
    EXPECT_EQ(d.listView(kBeaconList).rowCount(), 25);
    EXPECT_EQ(d.listView(kBeaconList).itemText(24, 0), "5024");
    // One for the LED code set, one for all the rigid bodies.
    EXPECT_EQ(reports(), 2);
    const auto lines = f.logLines();
    // The rigid-body report is the last thing start-up logs.
    EXPECT_EQ(lines.back(), report);

    // "Load VB": the reset's report, then one for the file.
    d.onLoadVb();
    // Two more reports, 2 + 2 = 4, and the reloaded file still gives 25 rows, not 50.
    EXPECT_EQ(reports(), 4);
    EXPECT_EQ(d.listView(kBeaconList).rowCount(), 25);
}

// A save cut off by a kill leaves its temporary file beside the file; the
// next start removes it and leaves the files themselves as they are.
TEST(TrackerStart, StartRemovesTheTemporariesOfCutOffSaves) {
    LocalSettings s = DialogFixture::ownPortSettings();
    DialogFixture f(&s, false);
    // Captures the settings file before start-up, to show that removing the temporary leaves it
    // byte for byte the same.
    const std::string settings = readFile(f.file("pontel_local_settings.xml"));
    // Each temporary holds a truncated copy of its file's content.
    std::ofstream(f.file("pontel_local_settings.xml.tmp")) << "V0.08$22 serial";
    std::ofstream(f.file("beacon_list.conf")) << "1.0$22 serialization::archive 10 0 0 0 0\n";
    std::ofstream(f.file("beacon_list.conf.tmp")) << "1.0$22 seria";
    f.dialog().initDialog();
    EXPECT_FALSE(std::filesystem::exists(f.file("pontel_local_settings.xml.tmp")));
    EXPECT_FALSE(std::filesystem::exists(f.file("beacon_list.conf.tmp")));
    EXPECT_EQ(readFile(f.file("pontel_local_settings.xml")), settings);
    EXPECT_EQ(readFile(f.file("beacon_list.conf")), "1.0$22 serialization::archive 10 0 0 0 0\n");
}

// ---- Controls ----

enum class Kind { Group, Edit, ReadOnly, Static, Check, Button, List, Combo, Slider, ListView };

// One expected control. An empty caption means there is no caption to check; combos and list views
// give their items or column headers joined by "|".
struct ControlRow {
    int id;
    Kind kind;
    const char* caption;
    bool hidden;
};

// Every control with an id, in the order the layout creates them.
const ControlRow kControls[] = {
    {1004, Kind::Group, "Tracker Connection", false},
    {1006, Kind::Edit, "", false},
    {1003, Kind::Button, "Connect", false},
    {1007, Kind::Static, "", false},
    {1000, Kind::Edit, "", true},
    {1010, Kind::Edit, "", true},
    {1043, Kind::Button, "IMU To USB ", true},
    {1045, Kind::Button, "USB Connect", true},
    {1088, Kind::Button, "Reset Settings", false},
    {1032, Kind::Check, "Natural Point", false},
    {1033, Kind::Edit, "", false},
    {1034, Kind::Edit, "", false},
    {1035, Kind::Edit, "", false},
    {1040, Kind::ReadOnly, "", false},
    {1098, Kind::Check, "Dedicated Frame", false},
    {1099, Kind::Combo, "SDK 2.6|SDK 2.7", true},
    {1036, Kind::Check, "CN Listener", false},
    {1037, Kind::Edit, "", false},
    {1038, Kind::Edit, "", false},
    {1039, Kind::Edit, "", false},
    {1041, Kind::ReadOnly, "", false},
    {1042, Kind::Check, "CN Sender", false},
    {1046, Kind::Edit, "", false},
    {1048, Kind::Edit, "", false},
    {1047, Kind::Edit, "", false},
    {1049, Kind::ReadOnly, "", false},
    {1017, Kind::Check, "Internal Output", false},
    {1023, Kind::Edit, "", false},
    {1050, Kind::Edit, "", false},
    {1024, Kind::Edit, "", false},
    {1052, Kind::ReadOnly, "", false},
    {1018, Kind::Check, "ZelpoM Output", false},
    {1026, Kind::Edit, "", false},
    {1051, Kind::Edit, "", false},
    {1030, Kind::Edit, "", false},
    {1053, Kind::ReadOnly, "", false},
    {1101, Kind::Check, "Heartbeat", false},
    {1091, Kind::Check, "For Adapter", false},
    {1089, Kind::Check, "Integer Network Order", false},
    {1090, Kind::Check, "Float Network Order", false},
    {1061, Kind::Check, "Screen Position", false},
    {1055, Kind::ListView, "Beacon|LED 1|LED 2|LED 3", false},
    {1085, Kind::Combo, "8|12|14|16", false},
    {1095, Kind::Button, "Load List", false},
    {1093, Kind::Button, "Save List", false},
    {1059, Kind::Button, "Reset", false},
    {1097, Kind::Button, "Delete", false},
    {1100, Kind::Button, "Load VB", false},
    {1096, Kind::Combo, "Never Remove|Auto Update|Lock", false},
    {1062, Kind::Check, "Enable Outlier Filter", false},
    {1065, Kind::Static, "Min Covariance:", false},
    {1064, Kind::Slider, "", false},
    {1066, Kind::Static, "", false},
    {1079, Kind::Static, "Max Z-Sqr Score:", false},
    {1078, Kind::Slider, "", false},
    {1080, Kind::Static, "", false},
    {1081, Kind::Static, "Max Iterations:", false},
    {1082, Kind::Slider, "", false},
    {1083, Kind::Static, "", false},
    {1060, Kind::Check, "Record Tracking", false},
    {1027, Kind::Check, "Display Log Data", false},
    {1012, Kind::Check, "Write to File", false},
    {1009, Kind::Button, "Clear Log", false},
    {1008, Kind::List, "", false},
};

// Buttons give their text and group boxes their title. Combos and tables join their entries with
// "|", and labels give their text, except the four whose text is set at run time: the three filter
// values and the link status, which show numbers or "Disconnected". Any other widget gives "".
std::string captionOf(QWidget* w, Kind kind) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title().toStdString();
    if (kind == Kind::Combo) {
        auto* c = qobject_cast<QComboBox*>(w);
        std::string items;
        for (int i = 0; i < c->count(); ++i)
            items += (i ? "|" : "") + c->itemText(i).toStdString();
        return items;
    }
    if (kind == Kind::ListView) {
        auto* t = qobject_cast<QTableWidget*>(w);
        std::string columns;
        for (int i = 0; i < t->columnCount(); ++i)
            columns += (i ? "|" : "") + t->horizontalHeaderItem(i)->text().toStdString();
        return columns;
    }
    if (kind == Kind::Static && qobject_cast<QLabel*>(w) && w->objectName() != "ctl1066" &&
        w->objectName() != "ctl1080" && w->objectName() != "ctl1083" && w->objectName() != "ctl1007")
        return qobject_cast<QLabel*>(w)->text().toStdString();
    return "";
}

// Check boxes and push buttons are told apart by class name because both are QAbstractButton. The
// log list must be a platform::LogView, and a combo must not be editable.
bool kindMatches(QWidget* w, Kind kind) {
    switch (kind) {
        case Kind::Group:
            return qobject_cast<QGroupBox*>(w);
        case Kind::Edit:
            return qobject_cast<QLineEdit*>(w) && !qobject_cast<QLineEdit*>(w)->isReadOnly();
        case Kind::ReadOnly:
            return qobject_cast<QLineEdit*>(w) && qobject_cast<QLineEdit*>(w)->isReadOnly();
        case Kind::Static:
            return qobject_cast<QLabel*>(w);
        case Kind::Check:
            return w->inherits("QCheckBox");
        case Kind::Button:
            return w->inherits("QPushButton");
        case Kind::List:
            return dynamic_cast<platform::LogView*>(w);
        case Kind::Combo:
            return qobject_cast<QComboBox*>(w) && !qobject_cast<QComboBox*>(w)->isEditable();
        case Kind::Slider:
            return qobject_cast<QSlider*>(w);
        case Kind::ListView:
            return qobject_cast<QTableWidget*>(w);
    }
    return false;
}

TEST(TrackerControls, EveryControlHasItsKindCaptionAndVisibility) {
    LocalSettings s = DialogFixture::ownPortSettings();
    // The byte-order boxes show only when "For Adapter" is off; this makes every row's hidden flag
    // hold as listed.
    s.forAdapter = 0;  // the byte-order boxes show
    DialogFixture f(&s);
    for (const auto& row : kControls) {
        SCOPED_TRACE(row.id);
        // ASSERT stops the test at a missing id, before control() is asked for it.
        ASSERT_TRUE(f.dialog().hasControl(row.id));
        QWidget* w = f.dialog().control<platform::Control>(row.id).widget();
        // Object names are "ctl" followed by the id, for example "ctl1004" for the connection
        // group.
        EXPECT_EQ(w->objectName().toStdString(), "ctl" + std::to_string(row.id));
        EXPECT_TRUE(kindMatches(w, row.kind));
        EXPECT_EQ(captionOf(w, row.kind), row.caption);
        // isHidden reflects the control's own flag, so this holds even while the window is not
        // shown.
        EXPECT_EQ(w->isHidden(), row.hidden);
    }
    // Group boxes and labels by caption, with no id.
    std::vector<std::string> captions;
    for (auto* g : f.dialog().widget()->findChildren<QGroupBox*>())
        captions.push_back(g->title().toStdString());
    for (const char* group :
         {"Network Configuration", "Output Methods", "Beacon List", "Beacon List Management", "Message Log"})
        EXPECT_NE(std::find(captions.begin(), captions.end(), group), captions.end()) << group;
    // Buttons never act on Enter.
    for (auto* b : f.dialog().widget()->findChildren<QPushButton*>())
        EXPECT_FALSE(b->autoDefault() || b->isDefault()) << b->text().toStdString();
}

TEST(TrackerControls, ProgramWritesRunNoHandler) {
    DialogFixture f;
    // A filter entry whose parameters would show any handler that ran.
    auto entry = f.dialog().filterPool().addEntry(1);
    const auto before = f.logLines();
    f.dialog().slider(kMinCovariance).setPosition(500);
    f.dialog().checkBox(kRecordTracking).setChecked(true);
    f.dialog().checkBox(kNaturalPoint).setChecked(false);
    f.dialog().comboBox(kLedBits).setCurSel(0);
    // updateData(false) pushes the stored values into the controls; like the setters above it, it
    // must run no handler.
    f.dialog().updateData(false);
    EXPECT_EQ(f.logLines(), before);
    // The entry's iterations stay 0 and the covariance stays at 0.0025, although the slider was
    // moved to 500.
    EXPECT_EQ(entry->core->maxIterations, 0);
    EXPECT_EQ(f.dialog().localSettings()->minCovariance, 0.0025);
}

// ---- Link and client notifications ----

using Endpoint = boost::asio::ip::tcp::endpoint;
const Endpoint kController{boost::asio::ip::make_address_v4("10.1.2.3"), 12000};

// One notification: raise calls the handler, lines are exactly the log lines it must add, and the
// last three fields give the expected Connect button and link status.
struct NotificationRow {
    const char* name;
    std::function<void(PontelDialog&)> raise;
    std::vector<std::string> lines;
    const char* buttonText;  // nullptr: unchanged
    int buttonEnabled;       // -1 unchanged
    const char* status;      // nullptr: unchanged
};

TEST(TrackerFrame, NotificationLinesButtonStatusAndTray) {
    const auto refused = boost::asio::error::make_error_code(boost::asio::error::connection_refused);
    const auto notFound = boost::asio::error::make_error_code(boost::asio::error::host_not_found);
    // The rows run in order on one dialog, so an "unchanged" field is compared with whatever the
    // rows before it left. For example, the "resolving" row disables Connect and "resolve error"
    // enables it again.
    const std::vector<NotificationRow> rows = {
        {"disconnecting",
         [](auto& d) { d.onDisconnecting(); },
         {"Closing Controller connection..."},
         nullptr,
         -1,
         nullptr},
        {"resolving",
         [](auto& d) { d.onResolving(4, "show-ctl"); },
         {"[Lookup session: 4]   Resolving... show-ctl"},
         nullptr,
         0,
         nullptr},
        {"resolve error",
         [&](auto& d) { d.onResolveError(4, notFound); },
         {"[Lookup session: 4]   Error: " + notFound.message()},
         nullptr,
         1,
         nullptr},
        {"resolved",
         [](auto& d) { d.onResolved(4, kController); },
         {"[Lookup session: 4]   10.1.2.3:12000"},
         nullptr,
         -1,
         nullptr},
        {"connect error", [&](auto& d) { d.onConnectError(refused); }, {refused.message()}, nullptr, -1, nullptr},
        {"connected",
         [](auto& d) { d.onConnected(kController); },
         {"Connected to Controller: 10.1.2.3:12000"},
         "Disconnect",
         1,
         "Connected to Controller"},
        {"write error",
         [&](auto& d) { d.onWriteError(refused); },
         {"Error writing to Controller. Connection will be closed: " + refused.message()},
         nullptr,
         -1,
         nullptr},
        {"written", [](auto& d) { d.onWritten(42); }, {"==> Message to controller. Size[42] "}, nullptr, -1, nullptr},
        {"read error",
         [&](auto& d) { d.onReadError(refused); },
         {"Error reading Controller. Connection will be closed: " + refused.message()},
         nullptr,
         -1,
         nullptr},
        {"received, no data log", [](auto& d) { d.onReceived(std::vector<char>(9)); }, {}, nullptr, -1, nullptr},
        {"received, data log",
         [](auto& d) {
             // With display-log-data set, an incoming message logs a "[DATA]" line; the row before
             // shows that it logs none otherwise.
             d.displayLogData = 1;
             d.onReceived(std::vector<char>(9));
         },
         {"[DATA]: <== Message from controller. Size[9] "},
         nullptr,
         -1,
         nullptr},
        {"close error", [&](auto& d) { d.onCloseError(refused); }, {refused.message()}, nullptr, -1, nullptr},
        {"disconnected",
         [](auto& d) { d.onDisconnected(kController); },
         {"Disconnected from Controller: 10.1.2.3:12000"},
         "Connect",
         1,
         "Disconnected"},
        {"text", [](auto& d) { d.onText("hello there"); }, {"hello there"}, nullptr, -1, nullptr},
        {"hello", [](auto& d) { d.onHelloSent(); }, {"Hello Message sent to Controller"}, nullptr, -1, nullptr},
        {"settings",
         [](auto& d) { d.onSettingsRequested(1, "Pontel"); },
         {"Controller requests settings"},
         nullptr,
         -1,
         nullptr},
        {"config",
         [](auto& d) { d.onConfigReceived(nullptr); },
         {"Received configuration message"},
         nullptr,
         -1,
         nullptr},
        {"chapter", [](auto& d) { d.onChapterReceived(nullptr); }, {"Received Chapter message"}, nullptr, -1, nullptr},
    };
    DialogFixture f;
    PontelDialog& d = f.dialog();
    // Each row is traced by name, and the button and status values it starts with are recorded so
    // that "unchanged" can be checked.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = f.logLines().size();
        const std::string text = d.button(kConnect).text();
        const bool enabled = d.button(kConnect).isEnabled();
        const std::string status = d.staticText(kLinkStatus).text();
        row.raise(d);
        // Takes up to ten new lines, so a handler that logs more or fewer lines than listed fails
        // the comparison.
        EXPECT_EQ(linesFrom(f.logLines(), before, 10), row.lines);
        EXPECT_EQ(d.button(kConnect).text(), row.buttonText ? row.buttonText : text);
        EXPECT_EQ(d.button(kConnect).isEnabled(), row.buttonEnabled < 0 ? enabled : row.buttonEnabled == 1);
        EXPECT_EQ(d.staticText(kLinkStatus).text(), row.status ? row.status : status);
    }
}

// A controller command changes the link only if it would change the link's state: connect while
// inactive, or disconnect while active.
TEST(TrackerFrame, CommandsToggleTheLinkOnlyWhenTheyChangeIt) {
    using vexmark::protocol::CommandMessage;
    struct Row {
        CommandMessage::Command command;
        bool active;
        bool toggles;
    };
    for (const Row& row :
         {Row{CommandMessage::CommandConnect, false, true}, Row{CommandMessage::CommandConnect, true, false},
          Row{CommandMessage::CommandDisconnect, true, true}, Row{CommandMessage::CommandDisconnect, false, false}}) {
        DialogFixture f;
        // Fakes the link state directly, so the test does not need a real connection.
        f.dialog().model().active = row.active ? 1 : 0;
        const std::size_t ops = f.tcp->ops.size();
        // boost::make_shared, because the handler takes a boost shared pointer to the message.
        auto message = boost::make_shared<CommandMessage>();
        message->command = row.command;
        f.dialog().onCommandReceived(message);
        // The receipt line is logged for all four cases, including those that do nothing.
        EXPECT_TRUE(f.hasLine("Received Controller command"));
        // Connecting resolves, disconnecting closes: either is one engine operation.
        EXPECT_EQ(f.tcp->ops.size() - ops, row.toggles ? 1u : 0u) << row.command << " active " << row.active;
    }
}

// ---- Tray ----

std::vector<std::string> menuTexts(const platform::PopupMenu& menu) {
    // Flattens the tray menu into texts: separators become "-", and disabled entries get " (grey)"
    // so their state shows in the comparison.
    std::vector<std::string> texts;
    for (const auto& item : menu.items())
        texts.push_back(item.separator ? "-" : item.text + (item.enabled ? "" : " (grey)"));
    return texts;
}

// Each row puts a fresh dialog into a starting tray state, raises one event, then checks the new
// state and the menu's middle entry, which names the action or the pending step.
TEST(TrackerTray, StateMachine) {
    struct Row {
        const char* name;
        int start;
        std::function<void(DialogFixture&)> event;
        int state;
        const char* entry;
    };
    const auto notFound = boost::asio::error::make_error_code(boost::asio::error::host_not_found);
    // The middle entry's texts, including "Diconnecting...", are compared exactly as the menu
    // shows them.
    const std::vector<Row> rows = {
        {"tray connect", pontel::kTrayIdle, [](auto& f) { f.dialog().command(pontel::kTrayIdle); },
         pontel::kTrayConnecting, "Connecting... (grey)"},
        {"connected", pontel::kTrayConnecting, [](auto& f) { f.dialog().onConnected(kController); },
         pontel::kTrayConnected, "Disconnect"},
        {"tray disconnect", pontel::kTrayConnected,
         [](auto& f) {
             // The link is marked active before the tray command, in the same way as the setup for
             // the closing state below.
             f.dialog().model().active = 1;
             f.dialog().command(pontel::kTrayConnected);
         },
         pontel::kTrayClosing, "Diconnecting... (grey)"},
        {"disconnected", pontel::kTrayClosing, [](auto& f) { f.dialog().onDisconnected(kController); },
         pontel::kTrayIdle, "Connect"},
        {"lookup fails after tray connect", pontel::kTrayIdle,
         [&](auto& f) {
             f.dialog().command(pontel::kTrayIdle);
             // A failed lookup after a tray connect returns the tray to idle.
             f.dialog().onResolveError(2, notFound);
         },
         pontel::kTrayIdle, "Connect"},
        {"exchange fails on tray connect", pontel::kTrayIdle,
         [](auto& f) {
             // The single queued answer acknowledges the prompt raised by the dialog's data
             // exchange, which stops the tray connect with the tray left idle.
             f.boxes.answers = {MbAnswer::Ok};
             f.dialog().edit(kControllerPort).setText("12");
             f.dialog().command(pontel::kTrayIdle);
         },
         pontel::kTrayIdle, "Connect"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DialogFixture f;
        // Starts every row with the link inactive, so the state set below is the only state in
        // play.
        f.dialog().model().active = 0;
        // Reaches the starting state through the same tray calls a user would trigger, closing
        // passing through connected.
        if (row.start == pontel::kTrayConnecting)
            f.dialog().trayConnect();
        else if (row.start == pontel::kTrayConnected)
            f.dialog().setTrayConnected();
        else if (row.start == pontel::kTrayClosing) {
            f.dialog().setTrayConnected();
            f.dialog().model().active = 1;
            f.dialog().trayDisconnect();
        }
        ASSERT_EQ(f.dialog().trayLinkState(), row.start);
        row.event(f);
        EXPECT_EQ(f.dialog().trayLinkState(), row.state);
        // The menu is always five items, and only the middle one depends on the state.
        const std::vector<std::string> menu = {"Maximize", "-", row.entry, "-", "Exit"};
        EXPECT_EQ(menuTexts(f.dialog().trayMenu()), menu);
    }
}

// ---- Own handlers ----

TEST(TrackerHandlers, TrackbarScalesBothWays) {
    struct Row {
        double value;
        int min, max;
        double scale;
        int position;
    };
    // With range 0 to 1000, the position is value / scale * 1000: 0.0025 / 0.2 * 1000 = 12.5 gives
    // 12, and 4.0 / 5.0 gives 800. Results outside the range stick to its ends, and NaN goes to
    // the minimum.
    for (const Row& r : {Row{0.0025, 0, 1000, 0.2, 12}, Row{4.0, 0, 1000, 5.0, 800}, Row{0.2, 0, 1000, 0.2, 1000},
                         Row{0.0, 0, 1000, 5.0, 0}, Row{1e9, 0, 1000, 5.0, 1000}, Row{-1e7, 0, 1000, 0.2, 0},
                         Row{1e308, 10, 500, 5.0, 500}, Row{-1e308, 10, 500, 5.0, 10},
                         Row{std::numeric_limits<double>::quiet_NaN(), 10, 500, 5.0, 10}})
        EXPECT_EQ(pontel::trackbarPosition(r.value, r.min, r.max, r.scale), r.position) << r.value;
    // The reverse, 12 / 1000 * 0.2, gives 0.0024, so a value of 0.0025 passes through the slider
    // and comes back as 0.0024.
    EXPECT_DOUBLE_EQ(pontel::trackbarValue(12, 0, 1000, 0.2), 0.0024);
    EXPECT_DOUBLE_EQ(pontel::trackbarValue(800, 0, 1000, 5.0), 4.0);

    DialogFixture f;
    PontelDialog& d = f.dialog();
    auto entry = d.filterPool().addEntry(1);
    struct Move {
        int id, position;
        double covariance, zScore;
        int iterations;
    };
    // The moves run in sequence on one dialog, each changing only its own slider's setting. The
    // z-score move to 800 also turns the covariance into the slider's 0.0024, and iterations are
    // taken as the position (10 and 500 are kept).
    for (const Move& m : {Move{kMaxZScore, 800, 0.0024, 4.0, 150}, Move{kMaxIterations, 10, 0.0024, 4.0, 10},
                          Move{kMaxIterations, 500, 0.0024, 4.0, 500}, Move{kMinCovariance, 1000, 0.2, 4.0, 500},
                          Move{kMaxZScore, 100, 0.2, 0.5, 500}}) {
        d.slider(m.id).setPosition(m.position);
        // Called explicitly because setting the position from code runs no handler.
        d.onTrackbarScroll(m.id);
        EXPECT_DOUBLE_EQ(d.localSettings()->minCovariance, m.covariance);
        EXPECT_DOUBLE_EQ(d.localSettings()->maxZScore, m.zScore);
        EXPECT_EQ(d.localSettings()->maxIterations, m.iterations);
        // The new values reach the settings, the filter entry's core and the entry's own z-score
        // copy.
        EXPECT_DOUBLE_EQ(entry->core->minCovariance, m.covariance);
        EXPECT_DOUBLE_EQ(entry->core->maxZScoreSquared, m.zScore);
        EXPECT_DOUBLE_EQ(entry->maxZScoreSquared, m.zScore);
        EXPECT_EQ(entry->core->maxIterations, m.iterations);
        EXPECT_EQ(d.staticText(kMaxIterationsValue).text(), std::to_string(m.iterations));
    }
}

// The file's filter values are taken as they are, however far; the sliders
// stop at their ends and the value texts show the file's numbers.
TEST(TrackerHandlers, FarFilterValuesFromTheFileSitAtTheSliderEnds) {
    struct Row {
        double covariance, zScore;
        int iterations;
        int covariancePosition, zScorePosition, iterationsPosition;
        const char *covarianceText, *zScoreText;
    };
    // Iterations far out of range put the slider at 500 or 10, its ends, while the settings and
    // the value text keep the file's number.
    for (const Row& r :
         {Row{1e6, 4.0, 150, 1000, 800, 150, "1000000", "4"}, Row{-1e7, 4.0, 150, 0, 800, 150, "-10000000", "4"},
          Row{1e308, 4.0, 150, 1000, 800, 150, "1e+308", "4"},
          Row{0.0025, 1e9, 150, 12, 1000, 150, "0.0025", "1000000000"},
          Row{0.0025, -1e308, 150, 12, 0, 150, "0.0025", "-1e+308"},
          Row{-1e-300, 5.0, 2147483647, 0, 1000, 500, "-1e-300", "5"},
          Row{0.2, 0.0, -2147483647 - 1, 1000, 0, 10, "0.2", "0"}}) {
        SCOPED_TRACE(r.covarianceText);
        LocalSettings s = DialogFixture::ownPortSettings();
        s.minCovariance = r.covariance;
        s.maxZScore = r.zScore;
        s.maxIterations = r.iterations;
        DialogFixture f(&s);
        PontelDialog& d = f.dialog();
        EXPECT_EQ(d.slider(kMinCovariance).position(), r.covariancePosition);
        EXPECT_EQ(d.slider(kMaxZScore).position(), r.zScorePosition);
        EXPECT_EQ(d.slider(kMaxIterations).position(), r.iterationsPosition);
        EXPECT_EQ(d.localSettings()->minCovariance, r.covariance);
        EXPECT_EQ(d.localSettings()->maxZScore, r.zScore);
        EXPECT_EQ(d.localSettings()->maxIterations, r.iterations);
        EXPECT_EQ(d.staticText(kMinCovarianceValue).text(), r.covarianceText);
        EXPECT_EQ(d.staticText(kMaxZScoreValue).text(), r.zScoreText);
        EXPECT_EQ(d.staticText(kMaxIterationsValue).text(), std::to_string(r.iterations));
    }
}

TEST(TrackerHandlers, ForAdapterSavesAndRestoresTheByteOrderFlags) {
    LocalSettings s = DialogFixture::ownPortSettings();
    s.forAdapter = 0;
    s.screenPosition = 1;
    s.integerNetworkOrder = false;
    s.floatNetworkOrder = true;
    // With the box off at start the saved copies come back over the flags.
    s.savedScreenPosition = 1;
    s.savedIntegerNetworkOrder = false;
    s.savedFloatNetworkOrder = true;
    DialogFixture f(&s);
    PontelDialog& d = f.dialog();
    struct Step {
        bool tick;
        int screen;
        bool integer, floating;
        int savedScreen;
        bool savedInteger, savedFloat;
        bool visible;
    };
    for (const Step& st :
         {Step{true, 0, false, false, 1, false, true, false}, Step{false, 1, false, true, 1, false, true, true}}) {
        d.checkBox(kForAdapter).setChecked(st.tick);
        // Called directly because setChecked runs no handler.
        d.onForAdapterClicked();
        const auto& now = *d.localSettings();
        EXPECT_EQ(now.screenPosition, st.screen);
        EXPECT_EQ(now.integerNetworkOrder, st.integer);
        EXPECT_EQ(now.floatNetworkOrder, st.floating);
        EXPECT_EQ(now.savedScreenPosition, st.savedScreen);
        EXPECT_EQ(now.savedIntegerNetworkOrder, st.savedInteger);
        EXPECT_EQ(now.savedFloatNetworkOrder, st.savedFloat);
        for (int id : {kIntegerNetworkOrder, kFloatNetworkOrder, kScreenPosition})
            EXPECT_EQ(d.checkBox(id).isVisible(), st.visible) << id;
        EXPECT_EQ(d.checkBox(kFloatNetworkOrder).isChecked(), st.floating);
    }
}

// The fault: when another control was refused, the LED-bits handler stopped
// with the drop-down showing the new width and the old set in use; the next
// exchange that succeeded stored the new index, which the exit then saved.
// Now the drop-down and the setting go back to the set in use.
TEST(TrackerHandlers, RefusedExchangeLeavesTheLedBitsOnTheSetInUse) {
    // spoil makes a control the data exchange refuses, and mend puts it right again.
    struct Case {
        const char* name;
        std::function<void(PontelDialog&)> spoil, mend;  // a control before or after the drop-down
    };
    const Case cases[] = {
        {"a port box holding abc", [](PontelDialog& d) { d.edit(kCameraPort).setText("abc"); },
         [](PontelDialog& d) { d.edit(kCameraPort).setText("1511"); }},
        {"no beacon-list mode selected", [](PontelDialog& d) { d.comboBox(kBeaconListMode).setCurSel(-1); },
         [](PontelDialog& d) { d.comboBox(kBeaconListMode).setCurSel(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f;
        PontelDialog& d = f.dialog();
        ASSERT_EQ(d.ledBitCount(), 12);
        c.spoil(d);
        // Index 3 is 16 bits.
        d.comboBox(kLedBits).setCurSel(3);  // 16 bits
        d.onLedBitsChanged();
        // Exactly one prompt, from the refused exchange; the 16-bit set is not loaded.
        EXPECT_EQ(f.boxes.asked.size(), 1u);  // the framework's prompt
        EXPECT_FALSE(f.hasLine("Loaded 16 bit LED pattern set"));
        // Index 1, the 12-bit set still in use.
        EXPECT_EQ(d.comboBox(kLedBits).curSel(), 1);
        EXPECT_EQ(d.localSettings()->ledBitsIndex, 1);

        // The next exchange that succeeds keeps the 12-bit set's index.
        c.mend(d);
        // A control handler whose exchange now succeeds, to show that the stored index stays 1.
        d.onControlChanged();
        EXPECT_EQ(d.localSettings()->ledBitsIndex, 1);
        EXPECT_EQ(d.ledBitCount(), 12);
        EXPECT_EQ(d.ledCodeSet().bits(), 12);

        // Picking the width again once the form is sound loads it.
        d.comboBox(kLedBits).setCurSel(3);
        d.onLedBitsChanged();
        EXPECT_EQ(d.ledCodeSet().bits(), 16);
        EXPECT_EQ(d.localSettings()->ledBitsIndex, 3);
        EXPECT_TRUE(f.hasLine("Loaded 16 bit LED pattern set"));
    }
}

TEST(TrackerHandlers, ResetSettingsThenExitWritesTheDefaults) {
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset);
        LocalSettings s = DialogFixture::ownPortSettings();
        s.uniqueName = "Stage Left";
        DialogFixture f(&s);
        // The first answer goes to the reset question. After a Yes the dialog asks to restart,
        // which the queued Cancel answers.
        f.boxes.answers = {reset ? MbAnswer::Yes : MbAnswer::No};
        if (reset)
            f.boxes.answers.push_back(MbAnswer::Cancel);  // not used
        f.dialog().onResetSettings();
        // Yes to the exit question, so onCancel ends the dialog and writes the settings.
        f.boxes.answers = {MbAnswer::Yes};
        f.dialog().onCancel();
        EXPECT_TRUE(f.dialog().isEnded());
        const auto saved = LocalSettingsFile(f.file(localSettingsFileName)).read();
        if (reset) {
            // After the reset the file holds default-constructed settings; without it the file
            // keeps the unique name and ports.
            EXPECT_EQ(*saved, LocalSettings());
            EXPECT_EQ(f.boxes.asked[1].text, "Please restart this application now");
        } else {
            EXPECT_EQ(saved->uniqueName, "Stage Left");
            EXPECT_EQ(saved->cameraPort, s.cameraPort);
        }
        EXPECT_EQ(f.boxes.asked[0].text, "Do you want to reset all settings?");
    }
}

TEST(TrackerHandlers, ExitAskedByEscapeAndCloseBoxAndTray) {
    DialogFixture f;
    PontelDialog& d = f.dialog();
    QWidget* w = d.widget();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Enter asks nothing, since no button is the default.
    QApplication::sendEvent(w, &enter);
    EXPECT_TRUE(f.boxes.asked.empty());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &escape);
    w->close();
    d.command(pontel::kTrayExit);
    // Escape, the close box and the tray's exit each ask once.
    ASSERT_EQ(f.boxes.asked.size(), 3u);
    for (const auto& asked : f.boxes.asked) {
        EXPECT_EQ(asked.text, "Do you want to exit?");
        EXPECT_EQ(asked.defaultAnswer, MbAnswer::No);
    }
    // With no Yes queued, none of the three questions ends the dialog, and no settings file is
    // written.
    EXPECT_FALSE(d.isEnded());
    EXPECT_FALSE(std::filesystem::exists(f.file(localSettingsFileName)));
}

TEST(TrackerHandlers, TimerDropsStaleBeaconsOnlyInAutoUpdate) {
    for (int mode : {pontel::NeverRemove, pontel::AutoUpdate, pontel::Lock}) {
        SCOPED_TRACE(mode);
        DialogFixture f;
        PontelDialog& d = f.dialog();
        d.comboBox(kBeaconListMode).setCurSel(mode);
        // The combo's selection is applied through the control handler, since setCurSel alone runs
        // none.
        d.onControlChanged();
        auto& table = d.beaconTable();
        // With the clock at 1000 s (1000'000'000'000 ns), beacon 3 was last seen 15 s ago and
        // beacon 5 16 s ago. Only beacon 5 is old enough to be dropped, and only in Auto Update.
        table.createBeacon(3, {1, 2, 3}, 0)->lastSeen = 1000 - 15;
        table.createBeacon(5, {4, 5, 6}, 0)->lastSeen = 1000 - 16;
        f.services.nanoseconds = 1000'000'000'000;
        d.fireTimer(pontel::kStaleBeaconTimer);
        EXPECT_EQ(table.beacons().count(3), 1u);
        EXPECT_EQ(table.beacons().count(5), mode == pontel::AutoUpdate ? 0u : 1u);
    }
}

TEST(TrackerHandlers, DeleteRemovesTheSelectedRows) {
    DialogFixture f;
    PontelDialog& d = f.dialog();
    // Beacons 3, 5, 8 and 9, each with three distinct LED ids.
    for (std::uint16_t id : {3, 5, 8, 9})
        d.beaconTable().createBeacon(id, {id * 3, id * 3 + 1, id * 3 + 2}, 0);
    d.refreshBeaconList();
    // With nothing selected, delete only logs a hint.
    d.deleteBeacons();
    EXPECT_TRUE(f.hasLine("Select an row for deleting"));
    // Rows 1 and 2, beacons 5 and 8, are selected; 3 and 9 remain, with 9 moving up to row 1.
    d.listView(kBeaconList).setRowSelected(1, true);
    d.listView(kBeaconList).setRowSelected(2, true);
    d.deleteBeacons();
    std::vector<int> left;
    for (const auto& [id, beacon] : d.beaconTable().beacons())
        left.push_back(id);
    EXPECT_EQ(left, (std::vector<int>{3, 9}));
    EXPECT_EQ(d.listView(kBeaconList).rowCount(), 2);
    EXPECT_EQ(d.listView(kBeaconList).itemText(1, 0), "9");
}

TEST(TrackerHandlers, BeaconListButtonsSaveAndLoad) {
    DialogFixture f;
    PontelDialog& d = f.dialog();
    // LED -1 is kept so that the reload shows how an absent LED is listed.
    d.beaconTable().createBeacon(4, {1, -1, 3}, 190);
    d.saveBeaconList();
    EXPECT_TRUE(f.hasLine("Beacon list saved"));
    // The saved file must equal beaconListText of the table, which checks the file's format.
    EXPECT_EQ(readFile(f.file("beacon_list.conf")), pontel::beaconListText(d.beaconTable().beacons()));
    d.onResetBeacons();
    EXPECT_TRUE(d.beaconTable().beacons().empty());
    d.loadBeaconList();
    ASSERT_EQ(d.beaconTable().beacons().size(), 1u);
    EXPECT_EQ(d.beaconTable().beacons().at(4)->battery, 190);
    // Column 2 holds the second LED, the -1 one.
    EXPECT_EQ(d.listView(kBeaconList).itemText(0, 2), " -1[---]");
}

TEST(TrackerHandlers, RecordTrackingRecordsEvenRejectedHubPackets) {
    DialogFixture f;
    PontelDialog& d = f.dialog();
    d.checkBox(kRecordTracking).setChecked(true);
    d.onRecordTrackingClicked();
    EXPECT_TRUE(f.hasLine("Recoder status changed"));
    // Forty bytes that no hub parser would accept; the recorder must still write them.
    const std::vector<std::uint8_t> junk(40, 0xEE);
    d.onHubPacket(junk);
    const auto file = d.recorder().currentFile(pontel::kHubChannel);
    ASSERT_FALSE(file.empty());
    d.checkBox(kRecordTracking).setChecked(false);
    d.onRecordTrackingClicked();
    // Unticking closes the file, so its full contents can be read below.
    EXPECT_TRUE(d.recorder().currentFile(pontel::kHubChannel).empty());
    const std::string bytes = readFile(file);
    // The file is the header, then one record of 12 bytes followed by the 40 packet bytes.
    ASSERT_EQ(bytes.size(), pontel::kRecordingHeaderBytes + 12 + 40);
    EXPECT_EQ(bytes.substr(0, 10), std::string("VXRECV001R"));
    // The four bytes at offset 136 are 0x00000028, which is 40, the packet's size, most
    // significant byte first.
    EXPECT_EQ(bytes.substr(128 + 8, 4), std::string("\0\0\0\x28", 4));
}

TEST(TrackerHandlers, UnwritableRunTimeFolderDisablesTheRecorder) {
    DialogFixture f;
    PontelDialog& d = f.dialog();
    // A file where the folder should be: nothing can be created in it.
    std::ofstream(f.services.runTime) << "x";
    d.writeToFile = 1;  // the failure line goes to the list whatever this says
    d.checkBox(kRecordTracking).setChecked(true);
    d.recordTracking = 1;
    // The first camera frame with recording on tries to open the record file and fails.
    d.onCameraFrame(std::vector<std::uint8_t>(8, 0));
    // Reset so the file log is not tried again after this test's check.
    d.writeToFile = 0;
    EXPECT_TRUE(f.hasLine("Failed opening record file. Recorder disabled. Reboot application to enable again"));
    EXPECT_FALSE(d.recorder().enabled());
}

// ---- Log ----

TEST(TrackerLog, WriteToFileFromSettingsStartsTheFileWithTheWorkingFolder) {
    LocalSettings s = DialogFixture::ownPortSettings();
    s.writeToFile = true;
    DialogFixture f(&s);
    const auto path = f.dialog().logFilePath();
    ASSERT_FALSE(path.empty());
    // Day before month: 2016-03-04 gives 20160403.
    EXPECT_EQ(path.filename().string(), "Tracker20160403 0915 4242.log");
    EXPECT_EQ(path.parent_path(), f.services.runTime);
    const std::string text = readFile(path);
    // rfind at position 0 checks that the file starts with this line, which begins with a newline
    // and the fixture clock's time.
    EXPECT_EQ(text.rfind("\n[2016-Mar-04 09:15:30] Working folder: " + f.services.folder + "\n", 0), 0u) << text;
    // Only the settings-read line, which came before the box was set.
    EXPECT_EQ(f.logLines(), std::vector<std::string>{});
}

TEST(TrackerLog, UnwritableLogFolderFallsBackToTheList) {
    DialogFixture f;
    PontelDialog& d = f.dialog();
    // Breaks the run-time folder, so the log file that the click below asks for cannot be created.
    std::ofstream(f.services.runTime) << "x";
    d.checkBox(kWriteToFile).setChecked(true);
    // A real mouse click, so the box's handler runs; setChecked alone would not run it.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(d.checkBox(kWriteToFile).widget()), Qt::LeftButton, {},
                      QPoint(2, 2));
    (void)0;
    EXPECT_TRUE(f.hasLine("Dashboard output re-directed"));
    d.print("after the switch");
    EXPECT_TRUE(f.hasLine("after the switch"));
    // The failure unticks the box and clears the flag, so later lines go to the list.
    EXPECT_EQ(d.writeToFile, 0);
    EXPECT_FALSE(d.checkBox(kWriteToFile).isChecked());
}

// A camera frame with beacon 3's first LED (LED id 1) in view.
std::vector<std::uint8_t> frameOfBeacon3(PontelDialog& d, std::uint32_t number) {
    pontel::CameraFrameBuilder frame;
    // Uses the code that the current LED code set gives LED id 1, so the frame matches beacon 3's
    // first LED.
    frame.frameNumber(number).addLabeledMarker({d.ledCodeSet().findById(1)->code, 0.5f, 1.0f, 0.0f, 100.0f});
    return frame.build();
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Restarts one character after each match, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

void clickBox(PontelDialog& d, int id) {
    // Clicks near the top-left corner, so the box toggles and its handler runs as it would for a
    // user.
    QTest::mouseClick(qobject_cast<QAbstractButton*>(d.checkBox(id).widget()), Qt::LeftButton, {}, QPoint(2, 2));
}

// The fault: the per-frame data lines followed the saved "Write to File",
// which the box reaches only at exit, so ticking it while running never
// brought them, and unticking it (or a failed log file) sent them to the
// list at camera rate.
TEST(TrackerLog, FrameDataLinesFollowWriteToFileAsTheBoxShows) {
    // The start of the per-frame position line that frames of a known beacon produce.
    const std::string dataLine = "\t position 1 : pos = [";
    struct Case {
        const char* name;
        bool savedTicked;      // "Write to File" and "Display Log Data" saved ticked
        bool logFolderBroken;  // a file where the run-time folder should be
        std::function<void(PontelDialog&)> change;
        bool boxAfter;
    };
    const Case cases[] = {
        {"ticked while running", false, false,
         [](PontelDialog& d) {
             clickBox(d, kDisplayLogData);
             clickBox(d, kWriteToFile);
         },
         true},
        {"unticked while running", true, false, [](PontelDialog& d) { clickBox(d, kWriteToFile); }, false},
        {"unticked by a log file that failed", true, true, [](PontelDialog&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalSettings s = DialogFixture::ownPortSettings();
        // Both boxes start as saved, so the data lines have somewhere to go at start.
        s.writeToFile = s.displayLogData = c.savedTicked;
        // initDialog is deferred so that the run-time folder can be broken before start-up opens
        // the log file.
        DialogFixture f(&s, false);
        if (c.logFolderBroken)
            std::ofstream(f.services.runTime) << "x";
        PontelDialog& d = f.dialog();
        d.initDialog();
        d.beaconTable().createBeacon(3, {1, 2, 3}, 0);
        std::uint32_t number = 100;
        // A baseline: with the boxes saved ticked and a working folder, one frame puts exactly one
        // data line in the file.
        if (c.savedTicked && !c.logFolderBroken) {
            d.onCameraFrame(frameOfBeacon3(d, ++number));
            ASSERT_EQ(countOf(readFile(d.logFilePath()), dataLine), 1u);
        }

        c.change(d);
        ASSERT_EQ(d.checkBox(kWriteToFile).isChecked(), c.boxAfter);
        // Read again after the change, since the log file may only have been opened by it.
        const std::string fileBefore = d.logFilePath().empty() ? "" : readFile(d.logFilePath());
        for (int i = 0; i < 3; ++i)
            d.onCameraFrame(frameOfBeacon3(d, ++number));
        const std::string fileAfter = d.logFilePath().empty() ? "" : readFile(d.logFilePath());
        std::string list;
        for (const std::string& line : f.logLines())
            list += line + "\n";
        // Three frames add three data lines to the file when the box ends ticked, and none
        // otherwise.
        EXPECT_EQ(countOf(fileAfter, dataLine) - countOf(fileBefore, dataLine), c.boxAfter ? 3u : 0u);
        // The data lines never reach the on-screen list, whatever the box shows.
        EXPECT_EQ(countOf(list, dataLine), 0u) << list;
    }
}

TEST(TrackerLog, ListKeepsTheLatestLines) {
    DialogFixture f;
    // Five lines more than the list keeps.
    for (int i = 0; i < pontel::kMaxLogLines + 5; ++i)
        f.dialog().print("line " + std::to_string(i));
    const auto lines = f.logLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(pontel::kMaxLogLines));
    // The oldest five are dropped, so the last line is number kMaxLogLines + 4.
    EXPECT_EQ(lines.back(), "line " + std::to_string(pontel::kMaxLogLines + 4));
}

}  // namespace
