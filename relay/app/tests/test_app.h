#pragma once
// Shared pieces of the relay window tests: the Qt application, bounded
// waits, pinned system services, answered message boxes and a private
// working folder per test.

#include "platform/message_box.h"
#include "platform/services.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace relay_test {

QApplication& app();

template <class Condition>
bool waitFor(Condition condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
}

// Clock, local time and process id as the test sets them.
class FixedServices : public platform::RealSystemServices {
public:
    std::int64_t monotonicNanoseconds() override { return nanoseconds; }
    std::tm localTime() override { return time; }
    long processId() override { return pid; }
    std::filesystem::path runTimeFolder() override { return runTime; }

    std::int64_t nanoseconds = 1'000'000'000'000;
    std::tm time = makeTime(2015, 6, 25, 14, 3, 7);
    long pid = 5124;
    std::filesystem::path runTime;

    static std::tm makeTime(int year, int month, int day, int hour, int minute, int second);
};

// Answers every message box with `answer` and keeps the questions.
class AnsweringBoxes : public platform::MessageBoxes {
public:
    explicit AnsweringBoxes(platform::MbAnswer a) : answer(a) {}
    platform::MbAnswer show(const platform::MessageBoxRequest& request) override {
        asked.push_back(request);
        return answer;
    }
    platform::MbAnswer answer;
    std::vector<platform::MessageBoxRequest> asked;
};

// Runs the test inside a fresh temporary folder with pinned services.
class InTempFolder {
public:
    InTempFolder();
    ~InTempFolder();
    std::filesystem::path path() const { return dir_.path().toStdString(); }
    FixedServices services;

private:
    QTemporaryDir dir_;
    std::filesystem::path previous_;
    platform::ScopedServices scoped_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);

}  // namespace relay_test
