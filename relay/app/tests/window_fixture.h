#pragma once
// A relay window on a recording socket engine, started in a private working
// folder, with every log line it emits recorded.

#include "relay/app/quorvane.h"
#include "relay/app/system_log.h"
#include "relay/app/tests/test_app.h"

#include "core/messaging/tests/udp_fakes.h"

#include <QString>

#include <memory>
#include <vector>

namespace relay_test {

struct LogLine {
    relay::LogLevel level;
    QString text;
};

class WindowFixture {
public:
    // Builds the window; `start` runs its start-up too.
    explicit WindowFixture(bool start = true) {
        window =
            std::make_unique<relay::Quorvane>(nullptr, Qt::WindowFlags{}, messaging_test::fakeEngineFactory(engine));
        QObject::connect(window.get(), &relay::Quorvane::systemLogEntryAdd,
                         [this](relay::LogLevel level, const QString& text) {
                             lines.push_back({level, text});
                         });
        if (start)
            window->startUp();
    }

    std::vector<QString> texts() const {
        std::vector<QString> out;
        for (const auto& l : lines)
            out.push_back(l.text);
        return out;
    }

    // The rows of the system-log table, oldest first.
    std::vector<QString> tableTexts() const {
        std::vector<QString> out;
        auto* model = window->form().widget->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out.push_back(model->data(model->index(row, 2)).toString());
        return out;
    }

    InTempFolder folder;
    std::shared_ptr<messaging_test::EngineLog> engine = std::make_shared<messaging_test::EngineLog>();
    std::unique_ptr<relay::Quorvane> window;
    std::vector<LogLine> lines;
};

}  // namespace relay_test
