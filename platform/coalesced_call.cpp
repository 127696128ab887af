/*
 * Merges any number of request() calls made before the timer fires into one call of the stored
 * function, delayMs_ later, in context_.
 */
#include "platform/coalesced_call.h"

#include <QTimer>

#include <utility>

namespace platform {

CoalescedCall::CoalescedCall(QObject* context, int delayMs, std::function<void()> call)
    : context_(context), delayMs_(delayMs), call_(std::move(call)) {}

void CoalescedCall::request() {
    if (pending_)
        return;
    pending_ = true;
    QTimer::singleShot(delayMs_, context_, [this] { flush(); });
}

void CoalescedCall::flush() {
    if (!pending_)
        return;
    pending_ = false;
    call_();
}

}  // namespace platform
