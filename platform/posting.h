#pragma once
// Hand-over from I/O threads to the GUI thread: every posted task becomes a
// posted Qt event to one receiver object, run first in first out on the
// receiver's thread and deleted after it runs. Posting after the receiver is
// gone frees the task without running it.

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// A unit of work carried to the GUI thread; owns whatever it carries.
class PostedTask {
public:
    virtual ~PostedTask() = default;
    virtual void run() = 0;
};

template <class F>
class CallableTask final : public PostedTask {
public:
    explicit CallableTask(F f) : f_(std::move(f)) {}
    void run() override { f_(); }

private:
    F f_;
};

template <class F>
std::unique_ptr<PostedTask> makeTask(F f) {
    return std::make_unique<CallableTask<F>>(std::move(f));
}

// Event types: the UDP completion carriers and the TCP events of the dialog
// programs (WM_APP+101, WM_APP+100) and the relay's event type 1101.
constexpr QEvent::Type kUdpCarrierEvent = static_cast<QEvent::Type>(QEvent::User + 101);
constexpr QEvent::Type kTcpEvent = static_cast<QEvent::Type>(QEvent::User + 100);

class PostReceiver;

// Thread-safe, copyable handle to a receiver; stays valid after the receiver is destroyed.
class Poster {
public:
    Poster() = default;

    // Returns false (and frees the task) when there is no receiver any more.
    bool post(std::unique_ptr<PostedTask> task, QEvent::Type type = kUdpCarrierEvent) const;

    template <class F>
    bool postCall(F f, QEvent::Type type = kUdpCarrierEvent) const {
        return post(makeTask(std::move(f)), type);
    }

    explicit operator bool() const { return static_cast<bool>(link_); }

private:
    friend class PostReceiver;
    struct Link {
        std::mutex mutex;
        QObject* target = nullptr;
    };
    explicit Poster(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    std::shared_ptr<Link> link_;
};

// Lives on the GUI thread and runs what is posted to it.
class PostReceiver : public QObject {
public:
    explicit PostReceiver(QObject* parent = nullptr);
    ~PostReceiver() override;

    Poster poster() const { return Poster(link_); }

protected:
    bool event(QEvent* e) override;

private:
    std::shared_ptr<Poster::Link> link_;
};

// A one-shot timer on the context's thread: runs the task once, `delayNs`
// from now, unless the context is destroyed first.
using SingleShot = std::function<void(std::int64_t delayNs, std::function<void()> task)>;
SingleShot singleShotScheduler(QObject* context);

}  // namespace platform
