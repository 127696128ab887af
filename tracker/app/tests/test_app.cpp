#include "tracker/app/tests/test_app.h"

#include "core/messaging/tests/any_port_engine.h"
#include "core/messaging/tests/test_support.h"
#include "tracker/app/pontel_layout.h"
#include "tracker/settings/local_settings_file.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tracker_app_test {

namespace {

struct UnexpectedBoxes : platform::MessageBoxes {
    platform::MbAnswer show(const platform::MessageBoxRequest& request) override {
        ADD_FAILURE() << "unexpected message box: " << request.text;
        return request.defaultAnswer;
    }
};

class RecordingTcpEngine : public vexmark::comm::Engine {
public:
    explicit RecordingTcpEngine(std::shared_ptr<TcpOps> ops) : ops_(std::move(ops)) {}
    void resolve(const std::string& host, std::uint16_t port, int id) override {
        ops_->ops.push_back("resolve " + host + ":" + std::to_string(port) + " #" + std::to_string(id));
    }
    void connect(const boost::asio::ip::tcp::endpoint& e, int id) override {
        ops_->ops.push_back("connect " + e.address().to_string() + ":" + std::to_string(e.port()) + " #" +
                            std::to_string(id));
    }
    void send(std::vector<char>, int id, int tag) override {
        ops_->ops.push_back("send #" + std::to_string(id) + " tag " + std::to_string(tag));
    }
    void close(int id) override { ops_->ops.push_back("close #" + std::to_string(id)); }

private:
    std::shared_ptr<TcpOps> ops_;
};

}  // namespace

QApplication& app() {
    static int argc = 1;
    static char arg0[] = "tracker_app_tests";
    static char* argv[] = {arg0, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's own globals are gone before a static one would be.
    static QApplication* a = [] {
        auto* created = new QApplication(argc, argv);
        static UnexpectedBoxes unexpected;
        platform::setMessageBoxes(&unexpected);
        return created;
    }();
    return *a;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tracker_app_XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

platform::MbAnswer AnsweringBoxes::show(const platform::MessageBoxRequest& request) {
    asked.push_back(request);
    if (answers.empty())
        return platform::MbAnswer::No;
    const auto answer = answers.front();
    answers.pop_front();
    return answer;
}

vexmark::comm::EngineFactory recordingTcp(std::shared_ptr<TcpOps> ops) {
    return [ops](vexmark::comm::Messenger&) { return std::make_unique<RecordingTcpEngine>(ops); };
}

LocalSettings DialogFixture::ownPortSettings() {
    static messaging_test::UnreadUdpPort unread;
    LocalSettings s;
    s.internalPort = s.zelpomPort = s.hubCommandPort = unread.endpoint().port();
    return s;
}

DialogFixture::DialogFixture(const LocalSettings* settings, bool init)
    : scopedServices_(services), scopedBoxes_(boxes) {
    services.folder = folder_.path().string();
    services.runTime = folder_.path() / "vx_run_time";
    services.nanoseconds = 1'000'000'000'000;
    if (settings) {
        auto copy = boost::make_shared<LocalSettings>(*settings);
        EXPECT_TRUE(LocalSettingsFile(folder_.path() / localSettingsFileName).write(copy));
    }
    PontelDialog::Options options;
    options.tcpEngines = recordingTcp(tcp);
    options.udpEngines = messaging_test::anyPortListeners();
    options.alternativeListenerPort = 0;
    dialog_ = std::make_unique<PontelDialog>(options);
    if (init)
        dialog_->initDialog();
}

DialogFixture::~DialogFixture() { dialog_.reset(); }

std::vector<std::string> DialogFixture::logLines() const {
    std::vector<std::string> lines;
    const auto& list = dialog_->listBox(pontel::ctl::kLogList);
    for (int i = 0; i < list.count(); ++i)
        lines.push_back(list.line(i));
    return lines;
}

bool DialogFixture::hasLine(const std::string& line) const {
    const auto lines = logLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace tracker_app_test

// Qt keeps its font caches to the end of the process; the leak checker must
// not count them against our code.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\n"
           "leak:libfreetype.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libfontconfig.so\n";
}
