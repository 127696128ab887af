#pragma once
// What the relay window tests add to the shared ones of platform/testing
// (the Qt application, bounded waits, answered boxes, files): a private
// working folder per test, current while the test runs, with the services
// pinned as the relay's expected lines have them.

#include "platform/services.h"
#include "platform/testing/answering_boxes.h"
#include "platform/testing/fake_services.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/test_app.h"

#include <QString>

#include <filesystem>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace relay_test {

using platform::testing::AnsweringBoxes;
using platform::testing::app;
using platform::testing::FakeServices;
using platform::testing::readFile;
using platform::testing::waitFor;
using platform::testing::writeFile;

// Runs the test inside a fresh temporary folder with pinned services: clock
// 1000 s, 2015-06-25 14:03:07, process 5124, run-time folder "run_time".
class InTempFolder {
public:
    InTempFolder();
    ~InTempFolder();
    const std::filesystem::path& path() const { return dir_.path(); }
    FakeServices services;

private:
    platform::testing::TempFolder dir_{"relay_app"};
    std::filesystem::path previous_;
    platform::ScopedServices scoped_;
};

}  // namespace relay_test
