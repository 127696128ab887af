#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pontel {

// A datagram laid out in place: the writer makes room for a piece, writes it
// through a pointer and moves the end past it. The storage only grows (to the
// largest datagram so far), so a warm buffer neither allocates nor clears.
class ByteBuffer {
public:
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    std::uint8_t* data() { return storage_.data(); }
    std::span<const std::uint8_t> bytes() const { return {storage_.data(), size_}; }

    // Room for at least `n` more bytes; returns where they go. Pointers into
    // the buffer are only valid until the next call.
    std::uint8_t* room(std::size_t n) {
        if (storage_.size() - size_ < n)
            grow(n);
        return storage_.data() + size_;
    }
    // The bytes up to `end` (inside the room made last) are written.
    void setEnd(const std::uint8_t* end) { size_ = static_cast<std::size_t>(end - storage_.data()); }

private:
    void grow(std::size_t n);  // out of line: warm buffers never get here

    std::vector<std::uint8_t> storage_;
    std::size_t size_ = 0;
};

}  // namespace pontel
