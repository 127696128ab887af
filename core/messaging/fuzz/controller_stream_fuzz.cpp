// The controller frame header over a byte stream cut into arbitrary chunks, as
// the TCP engine meets it: a header of 24 bytes, its payload, the next header.
// Whatever the cut, the same frames come out and the stream stops at the same
// byte; every accepted header is the one the sender would have built.

#include "core/messaging/controller_frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

namespace frame = vexmark::comm::frame;

// What the engine's read loop does, fed chunk by chunk.
class Reassembler {
public:
    // False once a header was refused: the engine closes the link there.
    bool feed(std::span<const unsigned char> chunk) {
        for (unsigned char byte : chunk) {
            if (failed_)
                return false;
            ++consumed_;
            if (inHeader_) {
                header_[headerFill_++] = byte;
                if (headerFill_ == frame::kHeaderSize)
                    endHeader();
            } else {
                payload_.push_back(byte);
                if (payload_.size() == expected_)
                    endPayload();
            }
        }
        return !failed_;
    }

    const std::vector<std::vector<unsigned char>>& frames() const { return frames_; }
    bool failed() const { return failed_; }
    int failure() const { return failure_; }
    std::size_t consumed() const { return consumed_; }

private:
    void endHeader() {
        headerFill_ = 0;
        std::uint32_t length = 0;
        failure_ = frame::parseHeader(header_, &length);
        if (failure_ != frame::HeaderValid) {
            failed_ = true;
            return;
        }
        // A valid header is exactly the one built for its length, reserved bytes aside.
        const frame::Header built = frame::buildHeader(length);
        if (!std::equal(built.begin(), built.begin() + 15, header_.begin()) || length > frame::kMaxPayload)
            std::abort();
        expected_ = length;
        inHeader_ = false;
        payload_.clear();
        if (expected_ == 0)
            endPayload();
    }

    void endPayload() {
        frames_.push_back(payload_);
        payload_.clear();
        inHeader_ = true;
    }

    frame::Header header_{};
    std::size_t headerFill_ = 0;
    bool inHeader_ = true;
    std::size_t expected_ = 0;
    std::vector<unsigned char> payload_;
    std::vector<std::vector<unsigned char>> frames_;
    bool failed_ = false;
    int failure_ = frame::HeaderValid;
    std::size_t consumed_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte seeds the cut points; the rest is the stream.
    std::uint32_t cut = data[0] * 2654435761u + 1;
    const std::span<const unsigned char> stream(data + 1, size - 1);

    Reassembler whole;
    whole.feed(stream);

    Reassembler chunked;
    std::size_t at = 0;
    while (at < stream.size()) {
        cut = cut * 1103515245u + 12345u;
        const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + (cut >> 16) % 40);
        if (!chunked.feed(stream.subspan(at, n)))
            break;
        at += n;
    }
    if (whole.frames() != chunked.frames() || whole.failed() != chunked.failed() ||
        whole.failure() != chunked.failure() || whole.consumed() != chunked.consumed())
        std::abort();

    // Wrong sizes never pass, and the parser reads no byte beyond the span.
    for (std::size_t n : {std::size_t{0}, frame::kHeaderSize - 1, frame::kHeaderSize + 1}) {
        std::vector<unsigned char> bytes(stream.begin(), stream.begin() + std::min(n, stream.size()));
        bytes.resize(n);
        if (frame::parseHeader(bytes) != frame::HeaderWrongSize)
            std::abort();
    }
    return 0;
}
