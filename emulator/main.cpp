#include "emulator/app/simulator_dialog.h"
#include "platform/application.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
    platform::Application app(argc, argv, "sorvint");
    // One copy per user: a second start asks the running one to show itself and ends.
    platform::SingleInstance instance("_VX_MOTION_SORVINT_ONNMESSAGE");
    if (!instance.acquire())
        return 0;
    sorvint::SimulatorDlg dialog;
    instance.onRestoreRequest([&dialog] { dialog.onRestoreRequest(); });
    dialog.initDialog();
    return app.run(dialog);
}
