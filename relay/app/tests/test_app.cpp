#include "relay/app/tests/test_app.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace relay_test {

namespace {

struct UnexpectedBoxes : platform::MessageBoxes {
    platform::MbAnswer show(const platform::MessageBoxRequest& request) override {
        ADD_FAILURE() << "unexpected message box: " << request.text;
        return platform::MbAnswer::Cancel;
    }
};

}  // namespace

QApplication& app() {
    static int argc = 1;
    static char arg0[] = "relay_app_tests";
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

std::tm FixedServices::makeTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

InTempFolder::InTempFolder() : previous_(std::filesystem::current_path()), scoped_(services) {
    app();
    services.runTime = path() / "run_time";
    std::filesystem::current_path(path());
}

InTempFolder::~InTempFolder() { std::filesystem::current_path(previous_); }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace relay_test

// Qt keeps its font caches to the end of the process; the leak checker must
// not count them against our code.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\n"
           "leak:libfreetype.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libfontconfig.so\n";
}
