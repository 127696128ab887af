/*
 * Grows the datagram storage to at least double its size, keeping repeated small pieces amortized.
 */
#include "tracker/frame/byte_buffer.h"

#include <algorithm>

namespace pontel {

void ByteBuffer::grow(std::size_t n) { storage_.resize(std::max(storage_.size() * 2, size_ + n)); }

}  // namespace pontel
