#pragma once
// The emulator's main dialog under test: a private working folder, pinned
// system services, answered message boxes and a UDP engine that records what
// would go on the wire instead of opening sockets.

#include "emulator/app/simulator_dialog.h"
#include "emulator/app/simulator_layout.h"
#include "platform/message_box.h"
#include "platform/services.h"
#include "platform/testing/answering_boxes.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/test_app.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sorvint_test {

using platform::testing::AnsweringBoxes;
using platform::testing::app;
using platform::testing::TempFolder;
using platform::testing::waitFor;

// Pinned clock, folder and random draws (0 unless queued).
class TestServices : public platform::SystemServices {
public:
    explicit TestServices(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::int64_t monotonicNanoseconds() override { return nowNs; }
    std::tm localTime() override {
        std::tm t{};
        t.tm_year = 116;
        t.tm_mon = 2;
        t.tm_mday = 4;
        t.tm_hour = 9;
        t.tm_min = 15;
        t.tm_sec = 30;
        return t;
    }
    long processId() override { return 4242; }
    std::string currentFolder() override { return folder_.string(); }
    std::filesystem::path runTimeFolder() override { return folder_ / "vx_run_time"; }
    unsigned processorCount() override { return 1; }
    void seedRandom(unsigned) override {}
    int random() override {
        if (draws.empty())
            return 0;
        int value = draws.front();
        draws.pop_front();
        return value;
    }

    std::int64_t nowNs = 1'000'000'000'000;
    std::deque<int> draws;

private:
    std::filesystem::path folder_;
};

// Records sends; lookups, opens and closes go nowhere, so every endpoint
// stays Resolving and the ticked switches let the traffic through.
class RecordingEngine : public udp_comm::Engine {
public:
    explicit RecordingEngine(std::vector<std::vector<unsigned char>>* sent) : sent_(sent) {}
    void resolve(const std::string&, std::uint16_t, int) override {}
    void connectSender(const boost::asio::ip::address&, const boost::asio::ip::udp::endpoint&, int) override {}
    void bindReceiver(int, const boost::asio::ip::udp::endpoint&) override {}
    void bindMulticastReceiver(const boost::asio::ip::address&, int, const boost::asio::ip::udp::endpoint&) override {}
    void send(int, std::vector<unsigned char> datagram, int) override { sent_->push_back(std::move(datagram)); }
    void close(int) override {}

private:
    std::vector<std::vector<unsigned char>>* sent_;
};

inline std::uint32_t readU32(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline float readFloat(const std::vector<unsigned char>& bytes, std::size_t at) {
    float value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline bool isCameraFrame(const std::vector<unsigned char>& d) { return d.size() >= 28 && d[0] == 107 && d[1] == 0; }

// Record type of a hub packet's first record; -1 for anything else.
inline int hubRecordType(const std::vector<unsigned char>& d) {
    return d.size() > 26 && readU32(d, 0) == 0x86F3A9CEu ? d[26] : -1;
}

// The dialog and what it talks to.
class Emulator {
public:
    Emulator() : services(folder.path()), scope(boxes) {}

    // Builds the dialog and runs its start; `config` is written first when given.
    // Unless `driveTicks` is false the timers are stopped: tests fire the ticks.
    void start(const sorvint::PersistentSet* config = nullptr, bool driveTicks = true) {
        if (config) {
            ASSERT_TRUE(sorvint::saveConfig(folder.path() / sorvint::kConfigFileName, *config, [](auto&&) {}));
        }
        dialog = std::make_unique<sorvint::SimulatorDlg>(
            services, [this](udp_comm::Messenger&) { return std::make_unique<RecordingEngine>(&sent); });
        dialog->initDialog();
        if (!driveTicks)
            return;
        dialog->killTimer(sorvint::kFrameTimer);
        dialog->killTimer(sorvint::kReportTimer);
    }

    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        auto& list = dialog->listBox(sorvint::ctl::kLogList);
        for (int i = 0; i < list.count(); ++i)
            lines.push_back(list.line(i));
        return lines;
    }
    std::string lastLogLine() const {
        auto lines = logLines();
        return lines.empty() ? std::string() : lines.back();
    }

    // What was sent since the last call, then forgotten.
    std::vector<std::vector<unsigned char>> takeSent() {
        auto taken = std::move(sent);
        sent.clear();
        return taken;
    }

    void setText(int id, const std::string& text) { dialog->edit(id).setText(text); }

    // Batch-creates `count` beacons through the form and forgets the announcement.
    void batchCreate(int count) {
        setText(sorvint::ctl::kBatchCount, std::to_string(count));
        dialog->onBatchCreate();
        takeSent();
    }

    // "Create" with this id and LED ids.
    void create(int id, unsigned led0 = 1, unsigned led1 = 2, unsigned led2 = 3) {
        setText(sorvint::ctl::kBeaconId, std::to_string(id));
        setText(sorvint::ctl::kLed0, std::to_string(led0));
        setText(sorvint::ctl::kLed1, std::to_string(led1));
        setText(sorvint::ctl::kLed2, std::to_string(led2));
        dialog->onCreateBeacon();
    }

    // The user's selection of these rows (ctrl-clicks), with its notification.
    void selectRows(const std::vector<int>& rows) {
        auto& list = dialog->listView(sorvint::ctl::kBeaconList);
        for (int row = 0; row < list.rowCount(); ++row)
            list.setRowSelected(row, false);
        for (int row : rows)
            list.setRowSelected(row, true);
        dialog->onBeaconSelectionChanged(!rows.empty());
    }

    // First: the application installs its own message boxes, which `scope` replaces.
    bool appReady = (app(), true);
    TempFolder folder{"sorvint_app"};
    TestServices services;
    AnsweringBoxes boxes;
    platform::ScopedMessageBoxes scope;
    std::vector<std::vector<unsigned char>> sent;
    std::unique_ptr<sorvint::SimulatorDlg> dialog;
};

class EmulatorTest : public ::testing::Test, public Emulator {};

}  // namespace sorvint_test
