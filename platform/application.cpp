/*
 * Sets up the Qt application with the C locale for numbers and times. Closing windows does not
 * quit it, and a paint pacer filters its events. SignalWatch turns SIGTERM and SIGINT into a byte
 * on a non-blocking self-pipe; a socket notifier reads that byte on the event loop, sets
 * terminatingFlag and exits the loop. After that, exec returns 0 without starting a new loop.
 */
#include "platform/application.h"

#include "platform/dialog.h"
#include "platform/paint_pacer.h"

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>

namespace platform {

namespace {

// Both ends are -1 whenever the pipe is not open.
int signalPipe[2] = {-1, -1};
std::atomic<bool> terminatingFlag{false};

extern "C" void onTerminateSignal(int) {
    // errno is restored because write may change it under the interrupted code. If the pipe is
    // full, the write fails, but the bytes already queued still wake the notifier.
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

// Turns SIGTERM and SIGINT into a quit of the event loop through a pipe,
// the only thing a signal handler may safely do.
class Application::SignalWatch {
public:
    SignalWatch() {
        // If the pipe cannot be made, no handlers are installed, and the signals keep their
        // previous action.
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
            char buffer[16];
            // The pipe is drained fully, so several signals before the wake-up give a single exit.
            while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            terminatingFlag = true;
            QCoreApplication::exit(0);
        });
        struct sigaction action {};
        action.sa_handler = onTerminateSignal;
        sigemptyset(&action.sa_mask);
        // With SA_RESTART, interrupted system calls resume instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, &oldTerm_);
        ::sigaction(SIGINT, &action, &oldInt_);
        installed_ = true;
    }
    ~SignalWatch() {
        // The old handlers are restored before the pipe is closed, so a late signal never writes
        // to a closed descriptor.
        if (installed_) {
            ::sigaction(SIGTERM, &oldTerm_, nullptr);
            ::sigaction(SIGINT, &oldInt_, nullptr);
        }
        notifier_.reset();
        for (int& fd : signalPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
    bool installed_ = false;
};

Application::Application(int& argc, char** argv, const std::string& name)
    : app_(std::make_unique<QApplication>(argc, argv)) {
    // Qt takes the user's locale for everything; numbers and month names must not follow it.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C");
    QApplication::setApplicationName(QString::fromStdString(name));
    QApplication::setQuitOnLastWindowClosed(false);
    app_->installEventFilter(new PaintPacer(PaintPacer::kDefaultIntervalMs, app_.get()));
    // The notifier needs the QApplication, so the watch is created after it.
    signals_ = std::make_unique<SignalWatch>();
}

Application::~Application() = default;

int Application::run(Dialog& mainDialog) {
    mainDialog.onEnded([](int result) { QCoreApplication::exit(result); });
    mainDialog.show();
    return exec();
}

int Application::exec() {
    // A signal handled during an earlier loop keeps any later loop from starting.
    if (terminatingFlag)
        return 0;
    return QApplication::exec();
}

void Application::quit(int code) { QCoreApplication::exit(code); }

bool Application::terminating() { return terminatingFlag; }

}  // namespace platform
