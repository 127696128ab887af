/*
 * Tracks the single TCP link to the controller for the GUI and announces each change to
 * ControllerCommViewInterface observers. connect either starts a lookup or asks the messenger to
 * close. The messenger's events move the state along: onResolve starts the connection, onConnect
 * marks it up, and onCloseConnection clears every field. The error handlers for connect, write and
 * read do nothing, so the state changes only when a close event arrives.
 */
#include "tracker/network/controller_comm_model.h"

using vexmark::comm::Messenger;

void ControllerCommModel::connect(const std::string& hostName, int portNumber) {
    // While active, connect only requests a close; the state is reset later, in onCloseConnection.
    if (active) {
        // A lookup still pending has no connection to close yet: it still connects.
        if (messenger)
            messenger->close(kConnectionId);
        notify<ControllerCommViewInterface>([](auto& v) { v.onDisconnecting(); });
        return;
    }
    host = hostName;
    // The session tags this lookup; onResolve sets it back to 0.
    ++lookupSession;
    active = 1;
    port = portNumber;
    if (messenger)
        messenger->resolve(host, static_cast<std::uint16_t>(port), lookupSession);
    notify<ControllerCommViewInterface>([this](auto& v) { v.onResolving(lookupSession, host); });
}

void ControllerCommModel::onResolve(const Messenger::EventResolve& event) {
    lookupSession = 0;
    if (event.error) {
        // A failed lookup clears active, so the next connect starts a fresh lookup.
        active = 0;
        notify<ControllerCommViewInterface>([&](auto& v) { v.onResolveError(event.id, event.error); });
        return;
    }
    endpoint = event.endpoint;
    if (messenger)
        messenger->connect(endpoint, kConnectionId);
    notify<ControllerCommViewInterface>([&](auto& v) { v.onResolved(event.id, endpoint); });
}

void ControllerCommModel::onConnect(const Messenger::EventConnect&) {
    connected = 1;
    notify<ControllerCommViewInterface>([this](auto& v) { v.onConnected(endpoint); });
}

void ControllerCommModel::onConnectError(const Messenger::EventBase&) {}

void ControllerCommModel::onWrite(const Messenger::EventWrite& event) {
    ++writeCount;
    lastWriteTag = event.tag;
    notify<ControllerCommViewInterface>([&](auto& v) { v.onWritten(event.payloadBytes); });
}

void ControllerCommModel::onReceive(const Messenger::EventReceive& event) {
    ++readCount;
    lastReadSequence = event.readSequence;
    notify<ControllerCommViewInterface>([&](auto& v) { v.onReceived(event.payload); });
}

void ControllerCommModel::onCloseConnection(const Messenger::EventCloseConnection& event) {
    if (event.error)
        notify<ControllerCommViewInterface>([&](auto& v) { v.onCloseError(event.error); });
    // Counters and tags go back to zero, so a new link starts counting from the beginning.
    active = 0;
    connected = 0;
    writeCount = 0;
    readCount = 0;
    sendTag = 0;
    lastWriteTag = 0;
    lastReadSequence = 0;
    notify<ControllerCommViewInterface>([this](auto& v) { v.onDisconnected(endpoint); });
}

void ControllerCommModel::onWriteError(const Messenger::EventBase&) {}

void ControllerCommModel::onReadError(const Messenger::EventBase&) {}
