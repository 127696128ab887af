/*
 * Sets up the application object, window icon, name, version and a 10-point default font, then
 * builds the main window, runs startUp before showing it, and returns the event loop's exit code.
 */
#include "relay/app/quorvane.h"

#include "platform/application.h"

#include <QApplication>
#include <QFont>
#include <QIcon>

#include <memory>

int main(int argc, char** argv) {
    platform::Application app(argc, argv, "Quorvane");
    QApplication::setWindowIcon(QIcon(":/Resources/dev.png"));
    QApplication::setApplicationName("Quorvane");
    QApplication::setApplicationVersion("1.1.0.0");
    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);

    auto window = std::make_unique<relay::Quorvane>();
    window->startUp();
    window->show();
    const int code = app.exec();
    // Before the application object goes: stops the messenger, closes the log file.
    window.reset();
    return code;
}
