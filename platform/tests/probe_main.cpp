// A stand-in program for the tests: takes a single-instance guard and runs a
// dialog, saying on standard output what happens.
//   platform_probe <folder> <name>
// An empty folder takes the guard's default folder.
// Prints "first" or "second" (and exits 3), "restore" for each restore
// request, "asked" when the dialog's cancel handler runs, "ended" after the
// event loop.

#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/single_instance.h"

#include <cstdio>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

struct ProbeDialog : platform::Dialog {
    void onCancel() override { say("asked"); }
};

}  // namespace

int main(int argc, char** argv) {
    platform::Application app(argc, argv, "platform_probe");
    if (argc != 3)
        return 2;
    platform::SingleInstance guard =
        argv[1][0] ? platform::SingleInstance(argv[2], argv[1]) : platform::SingleInstance(argv[2]);
    if (!guard.acquire()) {
        say("second");
        return 3;
    }
    ProbeDialog dialog;
    dialog.setTitle("platform_probe");
    guard.onRestoreRequest([&dialog] {
        dialog.onRestoreRequest();
        say("restore");
    });
    say("first");
    int result = app.run(dialog);
    say("ended");
    return result;
}
