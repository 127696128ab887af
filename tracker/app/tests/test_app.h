#pragma once
// The one Qt application of the tracker window tests, bounded waits, and the
// main dialog under test with a private working folder, pinned services,
// answered message boxes and a TCP engine that records what it is asked.

#include "core/messaging/tcp_messenger.h"
#include "platform/message_box.h"
#include "platform/services.h"
#include "platform/testing/fake_services.h"
#include "tracker/app/pontel_dialog.h"

#include <QApplication>
#include <QTest>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tracker_app_test {

QApplication& app();

template <class Condition>
bool waitFor(Condition condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
}

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Answers boxes from a queue (default No) and remembers every question.
struct AnsweringBoxes : platform::MessageBoxes {
    std::deque<platform::MbAnswer> answers;
    std::vector<platform::MessageBoxRequest> asked;
    platform::MbAnswer show(const platform::MessageBoxRequest& request) override;
};

// TCP operations as text.
struct TcpOps {
    std::vector<std::string> ops;
};
vexmark::comm::EngineFactory recordingTcp(std::shared_ptr<TcpOps> ops);

// The dialog in a fresh folder; the settings file is written first when given.
// Its UDP listeners bind port 0 whatever the settings say (the system picks;
// endpoints().boundPort tells).
class DialogFixture {
public:
    explicit DialogFixture(const LocalSettings* settings = nullptr, bool init = true);
    ~DialogFixture();

    PontelDialog& dialog() { return *dialog_; }
    std::vector<std::string> logLines() const;
    bool hasLine(const std::string& line) const;
    std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }
    // Local settings whose senders aim at a port of 127.0.0.1 that this
    // program holds and never reads.
    static LocalSettings ownPortSettings();

    // First: the application installs its own message-box service, which the fixture's must replace.
    struct AppFirst {
        AppFirst() { app(); }
    } appFirst_;
    TempFolder folder_;
    platform::testing::FakeServices services;
    AnsweringBoxes boxes;
    std::shared_ptr<TcpOps> tcp = std::make_shared<TcpOps>();

private:
    platform::ScopedServices scopedServices_;
    platform::ScopedMessageBoxes scopedBoxes_;
    std::unique_ptr<PontelDialog> dialog_;
};

}  // namespace tracker_app_test
