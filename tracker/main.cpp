#include "platform/application.h"
#include "platform/single_instance.h"
#include "tracker/app/pontel_dialog.h"

int main(int argc, char** argv) {
    platform::Application app(argc, argv, "tracker");
    // One copy per user: a second start asks the running one to show itself and ends.
    platform::SingleInstance instance("_VX_PONTEL_ONNMESSAGE");
    if (!instance.acquire())
        return 0;
    PontelDialog dialog;
    instance.onRestoreRequest([&dialog] { dialog.onRestoreRequest(); });
    dialog.initDialog();
    return app.run(dialog);
}
