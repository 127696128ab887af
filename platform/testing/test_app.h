#pragma once
// The one Qt application of the test program, and a bounded wait.

#include <QApplication>
#include <QTest>

namespace platform::testing {

QApplication& app();

// Processes events until `condition` holds or `ms` pass; returns the condition.
template <class Condition>
bool waitFor(Condition condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
}

}  // namespace platform::testing
