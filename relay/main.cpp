#include "platform/application.h"
#include "platform/message_box.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>

namespace {

// The main window until the relay's window is built: shows the program's
// name and asks before it closes.
class QuorvaneWindow final : public QMainWindow {
public:
    QuorvaneWindow() {
        setWindowTitle("quorvane");
        // Also inside the window: a virtual display has no title bars.
        auto* name = new QLabel("quorvane");
        name->setContentsMargins(12, 12, 12, 12);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setCentralWidget(name);
        resize(1024, 500);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (platform::messageBox("Are you sure that you want to close application?", platform::MbButtons::YesCancel,
                                 platform::MbIcon::Question, platform::MbAnswer::Yes) != platform::MbAnswer::Yes) {
            event->ignore();
            return;
        }
        event->accept();
        platform::Application::quit();
    }
};

}  // namespace

int main(int argc, char** argv) {
    platform::Application app(argc, argv, "Quorvane");
    QuorvaneWindow window;
    window.show();
    return app.exec();
}
