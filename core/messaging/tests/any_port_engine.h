#pragma once
// A real UDP engine whose listeners always bind port 0, for code under test
// whose settings cannot name port 0: the system picks a free port, and the
// messenger records it in the listener's record (boundPort) before its Ready.
// Everything else, and every log line of the code under test, is as asked.

#include "core/messaging/udp_messenger.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace messaging_test {

class AnyPortEngine : public udp_comm::Engine {
public:
    explicit AnyPortEngine(std::unique_ptr<udp_comm::Engine> engine) : engine_(std::move(engine)) {}

    void resolve(const std::string& host, std::uint16_t port, int requestId) override {
        engine_->resolve(host, port, requestId);
    }
    void connectSender(const boost::asio::ip::address& interfaceAddress,
                       const boost::asio::ip::udp::endpoint& destination, int socketId) override {
        engine_->connectSender(interfaceAddress, destination, socketId);
    }
    void bindReceiver(int socketId, const boost::asio::ip::udp::endpoint& local) override {
        engine_->bindReceiver(socketId, {local.address(), 0});
    }
    void bindMulticastReceiver(const boost::asio::ip::address& group, int socketId,
                               const boost::asio::ip::udp::endpoint& local) override {
        engine_->bindMulticastReceiver(group, socketId, {local.address(), 0});
    }
    void send(int socketId, std::vector<unsigned char> datagram, int tag) override {
        engine_->send(socketId, std::move(datagram), tag);
    }
    void close(int socketId) override { engine_->close(socketId); }

private:
    std::unique_ptr<udp_comm::Engine> engine_;
};

// `factory`'s engines (the production one by default) with every listener on port 0.
inline udp_comm::EngineFactory anyPortListeners(udp_comm::EngineFactory factory = udp_comm::makeBaseComm) {
    return [factory = std::move(factory)](udp_comm::Messenger& messenger) {
        return std::make_unique<AnyPortEngine>(factory(messenger));
    };
}

}  // namespace messaging_test
