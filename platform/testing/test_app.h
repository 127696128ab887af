#pragma once
// The one Qt application of the test program, and a bounded wait.

#include <QApplication>
#include <QTest>

namespace platform::testing {

// Made on the first call, offscreen unless QT_QPA_PLATFORM says otherwise,
// with message boxes that fail the test: a test that expects boxes installs
// its own (AnsweringBoxes) after this first call.
QApplication& app();

// Processes events until `condition` holds or `ms` pass; returns the condition.
template <class Condition>
bool waitFor(Condition condition, int ms = 5000) {
    app();
    return QTest::qWaitFor(condition, ms);
}

}  // namespace platform::testing
