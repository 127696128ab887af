#pragma once
// The main dialog under test with a private working folder, pinned services,
// answered message boxes, a TCP engine that records what it is asked and UDP
// listeners on ports the system picks; the Qt application, bounded waits,
// folders and boxes are the shared ones of platform/testing.

#include "platform/message_box.h"
#include "platform/services.h"
#include "platform/testing/answering_boxes.h"
#include "platform/testing/fake_services.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/test_app.h"
#include "tracker/app/pontel_dialog.h"
#include "tracker/network/tests/network_test_support.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tracker_app_test {

using platform::testing::app;
using platform::testing::readFile;
using platform::testing::TempFolder;
using platform::testing::waitFor;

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
    TempFolder folder_{"tracker_app"};
    platform::testing::FakeServices services;
    // A box with no answer queued gets No.
    platform::testing::AnsweringBoxes boxes{platform::MbAnswer::No};
    // The TCP operations as text.
    std::shared_ptr<network_test::TcpLog> tcp = std::make_shared<network_test::TcpLog>();

private:
    platform::ScopedServices scopedServices_;
    platform::ScopedMessageBoxes scopedBoxes_;
    std::unique_ptr<PontelDialog> dialog_;
};

}  // namespace tracker_app_test
