#pragma once

#include <list>

// Observers are kept as plain pointers: they live as long as the dialog that
// registers them.
class BaseObserverInterface {
public:
    virtual ~BaseObserverInterface() = default;
};

class BaseSubject {
public:
    virtual ~BaseSubject() = default;

    // Appended at the end and never removed; notified in list order.
    void attach(BaseObserverInterface* observer) {
        if (observer)
            observers_.push_back(observer);
    }
    const std::list<BaseObserverInterface*>& observers() const { return observers_; }

protected:
    // Calls `f` on every observer of interface I, in list order.
    template <class I, class F>
    void notify(F f) const {
        for (auto* observer : observers_)
            if (auto* typed = dynamic_cast<I*>(observer))
                f(*typed);
    }

private:
    std::list<BaseObserverInterface*> observers_;
};
