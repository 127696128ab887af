/*
 * Supports the relay engine tests with captured log lines, a time source the test sets, and input
 * packets built byte by byte. LogRecorder and ManualClock hand out lambdas that capture this, so
 * each must outlive every sink or clock taken from it, and a copy of either still feeds the
 * original. InputPacket writes bytes in call order: construct it, then for each module call
 * module, its sub-module calls and endModule, and finally finish, which writes the total size.
 */
#pragma once
// Helpers of the relay engine tests: a recorder of log lines, a hand-moved
// clock and a builder of little-endian input packets as the tracker sends
// them; hex text and private folders are the shared ones.

#include "core/testing/hex_bytes.h"
#include "platform/testing/temp_folder.h"
#include "relay/engine/engine_types.h"

#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace relay_test {

using core_testing::Bytes;
using core_testing::hex;
using core_testing::hexText;
using platform::testing::readFile;
using platform::testing::TempFolder;
using platform::testing::writeFile;

struct LogRecorder {
    std::vector<std::pair<std::string, relay::LogLevel>> lines;
    relay::LogSink sink() {
        return [this](const std::string& text, relay::LogLevel level) { lines.emplace_back(text, level); };
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            out.push_back(l.first);
        return out;
    }
};

// A clock the test moves by hand.
struct ManualClock {
    std::int64_t now = 0;
    relay::NanosecondClock clock() {
        return [this] { return now; };
    }
    // Values of s beyond about 9.2 billion overflow the 64-bit nanosecond count.
    void setSeconds(std::int64_t s) { now = s * 1'000'000'000; }
};

// Little-endian packet writer for inputs, independent of the code under test.
class InputPacket {
public:
    // The packet starts with eleven fixed bytes, then a 16-bit size at offset 11, the 32-bit
    // context at 13 and a one-byte module count at 17. The default context -1 is written as four
    // 0xFF bytes.
    explicit InputPacket(std::int32_t context = -1) {
        bytes_ = hex("54 41 34 43 00 02 00 00 00 00 00");
        put16(0);  // packet size, patched by finish
        put32(static_cast<std::uint32_t>(context));
        bytes_.push_back(0);  // module count
    }

    // Starts a trackable module; sub-modules follow until endModule.
    InputPacket& module(const std::string& name, std::uint32_t timeStamp, std::uint8_t type = 0x51) {
        // The name length takes one byte, and the timestamp is written only for type 0x51.
        // countAt_ points at this module's sub-module count, which sub() bumps; bytes_[17] is the
        // packet's module count.
        moduleStart_ = bytes_.size();
        bytes_.push_back(type);
        put16(0);
        bytes_.push_back(static_cast<std::uint8_t>(name.size()));
        bytes_.insert(bytes_.end(), name.begin(), name.end());
        if (type == 0x51)
            put32(timeStamp);
        countAt_ = bytes_.size();
        bytes_.push_back(0);
        ++bytes_[17];
        return *this;
    }
    InputPacket& centroid(double x, double y, double z, std::uint16_t latency = 7) {
        // Each size passed to sub is the number of bytes its call writes. A 5-byte header plus
        // three doubles (24 bytes) gives 29; the LED index makes 30, a fourth double makes 37, and
        // euler's extra 16-bit value makes 31.
        sub(0x02, 29, latency);
        putTriple(x, y, z);
        return *this;
    }
    InputPacket& led(double x, double y, double z, std::uint8_t index, std::uint16_t latency = 7) {
        sub(0x06, 30, latency);
        putTriple(x, y, z);
        bytes_.push_back(index);
        return *this;
    }
    InputPacket& quaternion(double qx, double qy, double qz, double qw, std::uint16_t latency = 7) {
        sub(0x03, 37, latency);
        putTriple(qx, qy, qz);
        putDouble(qw);
        return *this;
    }
    InputPacket& euler(double a0, double a1, double a2) {
        sub(0x04, 31, 1);
        put16(0x0123);
        putTriple(a0, a1, a2);
        return *this;
    }
    // The bytes are appended as given; no count or size changes.
    InputPacket& raw(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // Closes the current module, writing its size.
    InputPacket& endModule() {
        // The size runs from the module's type byte to the current end. Call this after the
        // module's last sub-module and before the next module(), which moves moduleStart_.
        patch16(moduleStart_ + 1, static_cast<std::uint16_t>(bytes_.size() - moduleStart_));
        return *this;
    }
    Bytes finish() {
        // endModule is not called here. A copy is returned, so more bytes may follow and finish
        // may be called again.
        patch16(11, static_cast<std::uint16_t>(bytes_.size()));
        return bytes_;
    }

private:
    // A sub-module written before any module() bumps byte 0, since countAt_ starts there.
    void sub(std::uint8_t type, std::uint16_t size, std::uint16_t latency) {
        bytes_.push_back(type);
        put16(size);
        put16(latency);
        ++bytes_[countAt_];
    }
    void put16(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void put32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Writes the IEEE bits low byte first, as put16 and put32 do.
    void putDouble(double d) {
        const auto bits = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void putTriple(double x, double y, double z) {
        putDouble(x);
        putDouble(y);
        putDouble(z);
    }
    void patch16(std::size_t at, std::uint16_t v) {
        bytes_[at] = static_cast<std::uint8_t>(v);
        bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }

    Bytes bytes_;
    std::size_t moduleStart_ = 0;
    std::size_t countAt_ = 0;
};

}  // namespace relay_test
