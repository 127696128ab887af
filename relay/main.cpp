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
        setCentralWidget(new QLabel("quorvane"));
        centralWidget()->setContentsMargins(12, 12, 12, 12);
        static_cast<QLabel*>(centralWidget())->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        resize(1024, 500);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        platform::MessageBoxRequest request;
        request.text = "Are you sure that you want to close application?";
        request.buttons = platform::MbButtons::YesCancel;
        request.icon = platform::MbIcon::Question;
        request.defaultAnswer = platform::MbAnswer::Yes;
        if (platform::messageBox(request) != platform::MbAnswer::Yes) {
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
