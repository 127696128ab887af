/*
 * Makes a private temporary folder current for each test with the fake services pinned to fixed
 * values, and restores the previous current folder on destruction.
 */
#include "relay/app/tests/test_app.h"

namespace relay_test {

InTempFolder::InTempFolder() : previous_(std::filesystem::current_path()), scoped_(services) {
    app();
    services.nanoseconds = 1'000'000'000'000;
    services.time = FakeServices::makeTime(2015, 6, 25, 14, 3, 7);
    services.pid = 5124;
    services.folder = path().string();
    services.runTime = path() / "run_time";
    std::filesystem::current_path(path());
}

InTempFolder::~InTempFolder() { std::filesystem::current_path(previous_); }

}  // namespace relay_test
