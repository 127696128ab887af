#pragma once
// A call asked for many times before the event loop comes round runs once:
// a burst of changes is handled at its end, not once per change.

#include <QObject>

#include <functional>

namespace platform {

class CoalescedCall {
public:
    // `context` owns this object; the call runs on its thread, `delayMs` after
    // the first request of a burst.
    CoalescedCall(QObject* context, int delayMs, std::function<void()> call);

    void request();
    // Runs a requested call now instead of later.
    void flush();

private:
    QObject* context_;
    int delayMs_;
    std::function<void()> call_;
    bool pending_ = false;
};

}  // namespace platform
