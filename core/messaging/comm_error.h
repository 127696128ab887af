#pragma once
// Error values of the socket engines. The UDP and the TCP engine each have
// their own category instance with the same name, so codes of the two never
// compare equal.

#include <boost/system/error_code.hpp>

namespace comm_errors {

enum CommError {
    IdInUse = 1,               // an open asked for an id that is already in use
    QueueMismatch = 4,         // a send completed with an empty queue or another tag
    BadFrameHeader = 6,        // a controller frame header failed its checks (TCP)
    OpenFailed = 7,            // a listener's open, address reuse, bind or group join failed
    MulticastSetupFailed = 8,  // a sender's multicast options could not be set
    WriteQueueFull = 9,        // frames waiting to be written passed their bound: the peer does not read (TCP)
};

class BaseCommErrorCategory : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "Base Comm"; }
    std::string message(int value) const override {
        return value == WriteQueueFull ? "Write queue full: the peer does not read" : "Base Comm Error";
    }
};

}  // namespace comm_errors

namespace udp_comm {

using comm_errors::CommError;

class CommErrorCategory final : public comm_errors::BaseCommErrorCategory {
public:
    static const CommErrorCategory& instance();
};

boost::system::error_code makeError(CommError e);

}  // namespace udp_comm

namespace vexmark::comm {

using comm_errors::CommError;

class CommErrorCategory final : public comm_errors::BaseCommErrorCategory {
public:
    static const CommErrorCategory& instance();
};

boost::system::error_code makeError(CommError e);

}  // namespace vexmark::comm
