/*
 * Builds the dialog fixture. Services point at a private folder and a fixed clock, and an optional
 * settings file is written before the dialog is constructed. The dialog gets recording TCP and
 * any-port UDP engines. The log helpers copy the log list box line by line, so each check sees a
 * snapshot.
 */
#include "tracker/app/tests/test_app.h"

#include "core/messaging/tests/any_port_engine.h"
#include "core/messaging/tests/test_support.h"
#include "tracker/app/pontel_layout.h"
#include "tracker/settings/local_settings_file.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace tracker_app_test {

LocalSettings DialogFixture::ownPortSettings() {
    // This is static, so the port stays held for the whole test program and every call returns the
    // same port.
    static messaging_test::UnreadUdpPort unread;
    LocalSettings s;
    // All three ports share the one unread port, so whatever the dialog sends to them is never
    // read.
    s.internalPort = s.zelpomPort = s.hubCommandPort = unread.endpoint().port();
    return s;
}

DialogFixture::DialogFixture(const LocalSettings* settings, bool init)
    : scopedServices_(services), scopedBoxes_(boxes) {
    services.folder = folder_.path().string();
    services.runTime = folder_.path() / "vx_run_time";
    // Pins the clock to one value so that time-based output repeats from run to run.
    services.nanoseconds = 1'000'000'000'000;
    if (settings) {
        auto copy = boost::make_shared<LocalSettings>(*settings);
        // The file is written before the dialog exists, so the dialog reads these settings when it
        // is constructed.
        EXPECT_TRUE(LocalSettingsFile(folder_.path() / localSettingsFileName).write(copy));
    }
    PontelDialog::Options options;
    options.tcpEngines = network_test::fakeTcpFactory(tcp);
    options.udpEngines = messaging_test::anyPortListeners();
    options.alternativeListenerPort = 0;
    dialog_ = std::make_unique<PontelDialog>(options);
    if (init)
        dialog_->initDialog();
}

// Destroys the dialog while the scoped services and message boxes are still installed.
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
    // Matches whole lines exactly; a substring of a line does not count.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace tracker_app_test
