/*
 * Supplies the test doubles for the controller link. FakeTcpEngine stands in for the messenger's
 * engine: instead of touching the network, it appends each resolve, connect, send and close call
 * to a shared TcpLog. RecordingDialog plays the dialog the client reports to, and turns each
 * callback into a text line. fakeTcpFactory gives the messenger a factory whose engines all write
 * to one log, so a test can hold that log and read it after the messenger has built its engine.
 * decodeAs turns a recorded payload back into a typed message so a test can check its fields.
 */
#pragma once
// Fakes and helpers of the network tests: a recording dialog and a TCP
// engine that records what is posted to it.

#include "core/messaging/tcp_messenger.h"
#include "core/protocol/messages/codec.h"
#include "tracker/network/vx_client.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace network_test {

// Every posted operation as text; sent payloads kept whole.
struct TcpLog {
    // ops gets one line per engine call, in call order. payloads and tags grow only on send, so
    // their indexes match each other but not ops.
    std::vector<std::string> ops;
    std::vector<std::vector<char>> payloads;
    std::vector<int> tags;
};

class FakeTcpEngine : public vexmark::comm::Engine {
public:
    explicit FakeTcpEngine(std::shared_ptr<TcpLog> log) : log_(std::move(log)) {}
    void resolve(const std::string& host, std::uint16_t port, int requestId) override {
        log_->ops.push_back("resolve " + host + ":" + std::to_string(port) + " #" + std::to_string(requestId));
    }
    void connect(const boost::asio::ip::tcp::endpoint& e, int id) override {
        log_->ops.push_back("connect " + e.address().to_string() + ":" + std::to_string(e.port()) + " #" +
                            std::to_string(id));
    }
    // The payload is taken by value and moved into the log, so the log keeps exactly the bytes the
    // caller handed over.
    void send(std::vector<char> payload, int id, int tag) override {
        log_->ops.push_back("send #" + std::to_string(id) + " tag " + std::to_string(tag));
        log_->payloads.push_back(std::move(payload));
        log_->tags.push_back(tag);
    }
    void close(int id) override { log_->ops.push_back("close #" + std::to_string(id)); }

private:
    std::shared_ptr<TcpLog> log_;
};

inline vexmark::comm::EngineFactory fakeTcpFactory(std::shared_ptr<TcpLog> log) {
    // The lambda captures the shared_ptr by value, so the log lives as long as the factory and
    // every engine it makes. The messenger argument is ignored.
    return [log](vexmark::comm::Messenger&) { return std::make_unique<FakeTcpEngine>(log); };
}

// The main dialog as the client sees it: records every call as a line.
class RecordingDialog : public PontelDialogInterface {
public:
    // model_ is held by reference, so the model must outlive the dialog. name defaults to
    // "Pontel", which uniqueName returns and the hello tests expect as the client name.
    explicit RecordingDialog(ControllerCommModel& model, std::string name = "Pontel") : model_(model), name_(name) {}

    void print(const std::string& text) override { lines.push_back(text); }
    void printData(const std::string& text) override { lines.push_back("[DATA]: " + text); }
    void onChapterChanged(int chapter) override { calls.push_back("onChapterChanged " + std::to_string(chapter)); }
    // A fixed client type of 1, which the hello tests expect both as clientType and in
    // "onSettingsRequested 1 Pontel".
    int clientType() const override { return 1; }
    std::string uniqueName() const override { return name_; }
    ControllerCommModel& commModel() override { return model_; }
    void sendDeviceSettings() override {
        // The call is recorded before the hook runs, so anything the hook appends to calls comes
        // after "sendDeviceSettings".
        calls.push_back("sendDeviceSettings");
        if (onSendDeviceSettings)
            onSendDeviceSettings();
    }

    void onText(const std::string& text) override { calls.push_back("onText " + text); }
    void onHelloSent() override { calls.push_back("onHelloSent"); }
    void onSettingsRequested(const int& type, const std::string& name) override {
        calls.push_back("onSettingsRequested " + std::to_string(type) + " " + name);
    }
    void onConfigReceived(const boost::shared_ptr<vexmark::protocol::ConfigMessage>&) override {
        calls.push_back("onConfigReceived");
    }
    void onCommandReceived(const boost::shared_ptr<vexmark::protocol::CommandMessage>& m) override {
        // The command enum is cast to int, so CommandDisconnect shows as "onCommandReceived 1" in
        // the dispatch table.
        calls.push_back("onCommandReceived " + std::to_string(static_cast<int>(m->command)));
        if (onCommand)
            onCommand(*m);
    }
    void onChapterReceived(const boost::shared_ptr<vexmark::protocol::ChapterMessage>&) override {
        calls.push_back("onChapterReceived");
    }

    std::vector<std::string> lines;
    std::vector<std::string> calls;
    // The optional hooks are empty by default; when they are empty, the callbacks only record.
    std::function<void()> onSendDeviceSettings;
    std::function<void(const vexmark::protocol::CommandMessage&)> onCommand;

private:
    ControllerCommModel& model_;
    std::string name_;
};

// Keeps the decoded message only if it is of type M. release moves ownership from the base pointer
// to the typed pointer, so the object is deleted only once. On a type mismatch, or a null decode,
// the dynamic_cast yields null, m frees whatever it holds, and nullptr is returned.
template <class M>
std::unique_ptr<M> decodeAs(const std::vector<char>& payload) {
    std::unique_ptr<vexmark::protocol::AbstractMessage> m = vexmark::protocol::decodeMessage(payload);
    if (auto* typed = dynamic_cast<M*>(m.get())) {
        m.release();
        return std::unique_ptr<M>(typed);
    }
    return nullptr;
}

}  // namespace network_test
