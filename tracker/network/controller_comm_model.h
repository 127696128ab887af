#pragma once

#include "core/messaging/tcp_messenger.h"
#include "tracker/network/observer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <string>
#include <vector>

// What the controller link tells its views; every operation defaults to nothing.
class ControllerCommViewInterface : public BaseObserverInterface {
public:
    using Endpoint = boost::asio::ip::tcp::endpoint;
    using ErrorCode = boost::system::error_code;

    virtual void onNotice() {}
    virtual void onDisconnecting() {}
    virtual void onResolving(const int& /*session*/, const std::string& /*host*/) {}
    virtual void onResolveError(const int& /*requestId*/, const ErrorCode& /*error*/) {}
    virtual void onResolved(const int& /*requestId*/, const Endpoint& /*endpoint*/) {}
    virtual void onConnectError(const ErrorCode& /*error*/) {}
    virtual void onConnected(const Endpoint& /*endpoint*/) {}
    virtual void onWriteError(const ErrorCode& /*error*/) {}
    virtual void onWritten(const int& /*payloadBytes*/) {}
    virtual void onReadError(const ErrorCode& /*error*/) {}
    virtual void onReceived(const std::vector<char>& /*payload*/) {}
    virtual void onCloseError(const ErrorCode& /*error*/) {}
    virtual void onDisconnected(const Endpoint& /*endpoint*/) {}
};

// The state of the one TCP link to the show controller. Sink of the TCP
// messenger's events (GUI thread); never reconnects by itself.
class ControllerCommModel : public BaseSubject, public vexmark::comm::MessengerEventInterface {
public:
    // The link always uses this connection id.
    static constexpr int kConnectionId = 1;

    // A toggle: while active it closes the link, otherwise it starts a lookup.
    void connect(const std::string& hostName, int portNumber);

    void onResolve(const vexmark::comm::Messenger::EventResolve& event) override;
    void onConnect(const vexmark::comm::Messenger::EventConnect& event) override;
    void onConnectError(const vexmark::comm::Messenger::EventBase& event) override;
    void onWrite(const vexmark::comm::Messenger::EventWrite& event) override;
    void onReceive(const vexmark::comm::Messenger::EventReceive& event) override;
    void onCloseConnection(const vexmark::comm::Messenger::EventCloseConnection& event) override;
    void onWriteError(const vexmark::comm::Messenger::EventBase& event) override;
    void onReadError(const vexmark::comm::Messenger::EventBase& event) override;

    std::string host;
    int port = 80;
    int active = 0;
    int lookupSession = 0;
    int connected = 0;
    boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::address_v4::any(), 0};
    int writeCount = 0;
    int readCount = 0;
    int sendTag = 0;  // the client increments it before each send
    int lastWriteTag = 0;
    int lastReadSequence = 0;
    // Set by the dialog; not owned.
    vexmark::comm::Messenger* messenger = nullptr;
};
