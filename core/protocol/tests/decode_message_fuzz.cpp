// decodeMessage on arbitrary payloads: never crashes, never returns null.

#include "core/protocol/messages/codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// A null result calls std::abort so that the fuzzer reports it as a crash; returning 0 is
// libFuzzer's normal result for an input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<char> payload(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    const std::unique_ptr<vexmark::protocol::AbstractMessage> message = vexmark::protocol::decodeMessage(payload);
    if (!message)
        std::abort();
    return 0;
}
