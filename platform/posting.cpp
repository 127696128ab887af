#include "platform/posting.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace platform {

namespace {

class TaskEvent final : public QEvent {
public:
    TaskEvent(QEvent::Type type, std::unique_ptr<PostedTask> task) : QEvent(type), task_(std::move(task)) {}
    void run() { task_->run(); }  // post() makes none without a task

private:
    std::unique_ptr<PostedTask> task_;
};

}  // namespace

bool Poster::post(std::unique_ptr<PostedTask> task, QEvent::Type type) const {
    if (!link_ || !task)
        return false;
    std::lock_guard lock(link_->mutex);
    if (!link_->target)
        return false;  // receiver gone: the task is freed here
    QCoreApplication::postEvent(link_->target, new TaskEvent(type, std::move(task)));
    return true;
}

PostReceiver::PostReceiver(QObject* parent) : QObject(parent), link_(std::make_shared<Poster::Link>()) {
    link_->target = this;
}

PostReceiver::~PostReceiver() {
    {
        std::lock_guard lock(link_->mutex);
        link_->target = nullptr;
    }
    // Events still queued for this object are deleted (not run) by Qt.
    QCoreApplication::removePostedEvents(this);
}

bool PostReceiver::event(QEvent* e) {
    if (e->type() == kUdpCarrierEvent || e->type() == kTcpEvent) {
        // Anyone may post an event of these types; only our own tasks run,
        // anything else is ignored (and deleted by Qt), never cast blindly.
        if (auto* task = dynamic_cast<TaskEvent*>(e))
            task->run();
        return true;
    }
    return QObject::event(e);
}

SingleShot singleShotScheduler(QObject* context) {
    return [context](std::int64_t delayNs, std::function<void()> task) {
        constexpr std::int64_t kNsPerMs = 1'000'000;
        const std::int64_t ms = delayNs <= 0 ? 0 : (delayNs + kNsPerMs - 1) / kNsPerMs;
        QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, context, std::move(task));
    };
}

}  // namespace platform
