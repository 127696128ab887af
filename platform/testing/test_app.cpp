#include "platform/testing/test_app.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>

namespace platform::testing {

namespace {

struct UnexpectedBoxes : platform::MessageBoxes {
    platform::MbAnswer show(const platform::MessageBoxRequest& request) override {
        ADD_FAILURE() << "unexpected message box: " << request.text;
        return request.defaultAnswer;
    }
};

}  // namespace

QApplication& app() {
    static int argc = 1;
    static char arg0[] = "tests";
    static char* argv[] = {arg0, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit Qt's own globals are gone before a static one would be.
    static QApplication* a = [] {
        auto* created = new QApplication(argc, argv);
        // A real box would wait for a user who never comes; tests answer their own.
        static UnexpectedBoxes unexpected;
        platform::setMessageBoxes(&unexpected);
        return created;
    }();
    return *a;
}

}  // namespace platform::testing

// Qt keeps its font caches (FreeType, HarfBuzz, fontconfig) to the end of the
// process; the leak checker must not count them against our code.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\n"
           "leak:libfreetype.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libfontconfig.so\n";
}
