#include "platform/application.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/single_instance.h"

namespace {

// The main window until the main dialog is built: shows the program's name
// and asks before it exits.
class TrackerWindow final : public platform::Dialog {
public:
    TrackerWindow() {
        setTitle("tracker");
        // Also inside the window: a virtual display has no title bars.
        addStatic(0, "tracker", {7, 7, 120, 10});
        setClientSize(720, 391);
    }

    void onCancel() override {
        if (platform::messageBox("Do you want to exit?", platform::MbButtons::YesNo, platform::MbIcon::Information,
                                 platform::MbAnswer::No) == platform::MbAnswer::Yes)
            endDialog(0);
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::Application app(argc, argv, "tracker");
    // One copy per user: a second start asks the running one to show itself and ends.
    platform::SingleInstance instance("_VX_PONTEL_ONNMESSAGE");
    if (!instance.acquire())
        return 0;
    TrackerWindow window;
    instance.onRestoreRequest([&window] { window.onRestoreRequest(); });
    return app.run(window);
}
