#pragma once
// The program's application object: the Qt application, numbers and dates in
// the C locale, closing or hiding windows never ends the program by itself,
// and SIGTERM or SIGINT end the event loop cleanly, without asking.

#include <memory>
#include <string>

class QApplication;

namespace platform {

class Dialog;

class Application {
public:
    // One per process; `name` is the program's name (message-box captions).
    Application(int& argc, char** argv, const std::string& name);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Shows `mainDialog` and runs the event loop until the dialog ends (its
    // result is returned) or quit() is called.
    int run(Dialog& mainDialog);
    // Runs the event loop until quit().
    int exec();
    // Ends the event loop (every nested one too).
    static void quit(int code = 0);
    // True once SIGTERM or SIGINT arrived.
    static bool terminating();

private:
    std::unique_ptr<QApplication> app_;
    class SignalWatch;
    std::unique_ptr<SignalWatch> signals_;  // declared after app_: goes before it
};

}  // namespace platform
