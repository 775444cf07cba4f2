/*
 * Checks buffers that cross the boundary, and sizes, copies and releases the storage behind them.
 * In a valid buffer the capacity, not the pointer, tells whether there is storage: at zero the
 * address may be a mere placeholder, so it is neither read nor freed. Sizes are tested against
 * kMaxCapacity before storage is grown.
 */
#include "boundary/buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "boundary/failure.h"
#include "boundary/storage.h"

namespace orsena::ffi::boundary {
namespace {

enum class State { Null, Empty, Owning, NullWithCapacity, NullWithLength, LengthOverCapacity };

// The order of the tests decides which fault a doubly broken buffer reports.
State state_of(const ByteBuffer& b) noexcept {
  if (b.data != nullptr) {
    if (b.len > b.capacity) return State::LengthOverCapacity;
    return b.capacity == 0 ? State::Empty : State::Owning;
  }
  // A null buffer with capacity 4 and length 2 is reported for its capacity.
  if (b.capacity != 0) return State::NullWithCapacity;
  if (b.len != 0) return State::NullWithLength;
  return State::Null;
}

}  // namespace

OwnedBuffer OwnedBuffer::unallocated(std::uint64_t size) {
  if (size > kMaxCapacity) raise("capacity overflow");
  // Only a size of 0 gets this far, since fresh() sends here just 0 and sizes above the maximum.
  return OwnedBuffer();
}

OwnedBuffer OwnedBuffer::copy_of(core::bytes::View bytes) {
  OwnedBuffer out = uninitialized(bytes.size());
  if (!bytes.empty()) std::memcpy(out.buf_.data, bytes.data(), bytes.size());
  return out;
}

OwnedBuffer OwnedBuffer::take_over_null_or_invalid(const ByteBuffer& buf) {
  switch (state_of(buf)) {
    case State::LengthOverCapacity:
      raise("buffer length exceeds its capacity (len " + std::to_string(buf.len) + ", capacity " +
            std::to_string(buf.capacity) + ")");
    case State::NullWithCapacity:
      raise("null buffer has a non-zero capacity (" + std::to_string(buf.capacity) + ")");
    case State::NullWithLength:
      raise("null buffer has a non-zero length (" + std::to_string(buf.len) + ")");
    case State::Null:
    case State::Empty:
    case State::Owning:
      break;
  }
  return OwnedBuffer();
}

void OwnedBuffer::reserve(std::uint64_t additional) {
  const std::uint64_t cap = buf_.capacity;
  const std::uint64_t len = buf_.len;
  // Subtracting cannot wrap, because the length stays within the capacity, whereas len +
  // additional could.
  if (cap - len >= additional) return;
  if (additional > std::numeric_limits<std::uint64_t>::max() - len) raise("capacity overflow");
  const std::uint64_t required = len + additional;
  // A capacity too large to double saturates, so the limit check below raises instead of seeing a
  // wrapped value. With capacity and length 10, 3 more bytes give 20; from an empty buffer they
  // give 8.
  const std::uint64_t doubled =
      cap > kMaxCapacity ? std::numeric_limits<std::uint64_t>::max() : 2 * cap;
  const std::uint64_t new_cap = std::max({doubled, required, std::uint64_t{8}});
  if (new_cap > kMaxCapacity) raise("capacity overflow");
  reallocate(new_cap);
}

void OwnedBuffer::resize_uninitialized(std::uint64_t len) {
  if (len > buf_.capacity) {
    if (len > kMaxCapacity) raise("capacity overflow");
    reallocate(len);
  }
  buf_.len = len;
}

void OwnedBuffer::reallocate(std::uint64_t new_cap) {
  // Without capacity there is no block to grow, only an address that storage did not provide, so a
  // new block is obtained.
  std::uint8_t* moved = buf_.capacity == 0 ? storage::obtain(new_cap, storage::Fill::Uninitialized)
                                           : storage::grow(buf_.data, buf_.len, new_cap);
  buf_ = ByteBuffer{new_cap, buf_.len, moved};
}

void release_quietly(const ByteBuffer& buf, Secrecy secrecy) noexcept {
  if (state_of(buf) == State::Owning) storage::give_back(buf.data, secrecy == Secrecy::Secret);
}

OwnedBuffer from_borrowed(BorrowedBytes bytes) {
  if (bytes.data == nullptr) {
    if (bytes.len != 0) {
      raise("null borrowed bytes have a non-zero length (" + std::to_string(bytes.len) + ")");
    }
    return OwnedBuffer();
  }
  // Tested while still signed: the cast below would turn -1 into a huge size.
  if (bytes.len < 0) {
    raise("bytes length negative or overflowed: cannot convert " + std::to_string(bytes.len) +
          " to an unsigned length");
  }
  return OwnedBuffer::copy_of(core::bytes::View(bytes.data, static_cast<std::size_t>(bytes.len)));
}

}  // namespace orsena::ffi::boundary
