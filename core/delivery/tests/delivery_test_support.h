#pragma once
// Shared helpers of the delivery tests: the Qt application whose event loop
// carries the results to the GUI thread, and a bounded wait that runs it.

#include "core/messaging/tests/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace delivery_test {

inline QCoreApplication& app() {
    static int argc = 1;
    static char arg0[] = "core_delivery_tests";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// Processes Qt events until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    app();
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace delivery_test
