#pragma once
// Byte buffers on the library's side: the state rules a caller's buffer must pass, and the
// owner of storage while a call holds it. The storage itself comes and goes through storage.h.

#include <cstdint>
#include <span>
#include <utility>

#include "boundary/storage.h"
#include "bytes/view.h"
#include "orsena_ffi.h"

namespace orsena::ffi::boundary {

// The largest capacity a buffer may have: lengths must also fit a signed 64-bit integer.
inline constexpr std::uint64_t kMaxCapacity = 0x7FFF'FFFF'FFFF'FFFF;

// Secret storage (keys, seeds) is wiped before it is released.
enum class Secrecy : bool { Public, Secret };

// The empty buffer the library hands out: owns nothing, `data` is the placeholder address 1.
[[nodiscard]] inline ByteBuffer empty_buffer() noexcept {
  return ByteBuffer{0, 0, reinterpret_cast<std::uint8_t*>(std::uintptr_t{1})};
}

// Storage owned by the library for the moment. Released (wiped first if secret) when it goes
// out of scope, unless handed to the caller with release(). The frame runs the small members
// on every buffer of every call, so they are defined here, where they inline.
class OwnedBuffer {
 public:
  OwnedBuffer() noexcept : buf_(empty_buffer()) {}
  OwnedBuffer(OwnedBuffer&& other) noexcept
      : buf_(std::exchange(other.buf_, empty_buffer())), secrecy_(other.secrecy_) {}
  OwnedBuffer& operator=(OwnedBuffer&& other) noexcept;
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() { reset(); }

  // `size` zero bytes; "capacity overflow" from 2^63 on.
  [[nodiscard]] static OwnedBuffer zeroed(std::uint64_t size);
  // `size` bytes for the library to write before it hands the buffer out.
  [[nodiscard]] static OwnedBuffer uninitialized(std::uint64_t size);
  [[nodiscard]] static OwnedBuffer copy_of(core::bytes::View bytes);
  // Takes over a buffer the caller passed in. An invalid one raises an internal failure and is
  // not released: nothing can be known about the storage it describes. The null buffer becomes
  // the empty one.
  [[nodiscard]] static OwnedBuffer take_over(const ByteBuffer& buf,
                                             Secrecy secrecy = Secrecy::Public);

  // The length fits a size_t: it is at most the capacity, and storage holds no more than that.
  [[nodiscard]] core::bytes::View bytes() const noexcept {
    return buf_.capacity == 0 ? core::bytes::View()
                              : core::bytes::View(buf_.data, static_cast<std::size_t>(buf_.len));
  }
  [[nodiscard]] std::span<std::uint8_t> writable() noexcept {
    return buf_.capacity == 0 ? std::span<std::uint8_t>()
                              : std::span(buf_.data, static_cast<std::size_t>(buf_.len));
  }
  [[nodiscard]] const ByteBuffer& raw() const noexcept { return buf_; }

  // Makes room for `additional` more bytes after `len`: unchanged if there is room already,
  // else grown to the largest of twice the capacity, what is needed, and 8. Storage that moves
  // leaves no copy of its bytes behind.
  void reserve(std::uint64_t additional);
  // Sets the length to `len`, growing the storage to exactly `len` if it has less. The first
  // bytes are kept; bytes past the old length are undefined until the library writes them.
  // A large block grows by remapping its pages, not by copying them.
  void resize_uninitialized(std::uint64_t len);

  // Hands the buffer to the caller; this object is left empty.
  [[nodiscard]] ByteBuffer release() noexcept { return std::exchange(buf_, empty_buffer()); }

 private:
  OwnedBuffer(ByteBuffer buf, Secrecy secrecy) noexcept : buf_(buf), secrecy_(secrecy) {}
  // `size` bytes of new storage, as zeroed() and uninitialized() promise.
  static OwnedBuffer fresh(std::uint64_t size, storage::Fill fill);
  // The sizes fresh() does not allocate for: 0, and those that overflow.
  static OwnedBuffer unallocated(std::uint64_t size);
  // take_over() of the null buffer or an invalid one.
  static OwnedBuffer take_over_null_or_invalid(const ByteBuffer& buf);
  void reset() noexcept {
    if (buf_.capacity != 0) storage::give_back(buf_.data, secrecy_ == Secrecy::Secret);
    buf_ = empty_buffer();
  }
  // Moves the storage to `new_cap` bytes (more than the capacity), keeping the first `len`.
  void reallocate(std::uint64_t new_cap);

  ByteBuffer buf_;
  Secrecy secrecy_ = Secrecy::Public;
};

inline OwnedBuffer& OwnedBuffer::operator=(OwnedBuffer&& other) noexcept {
  if (this != &other) {
    reset();
    buf_ = std::exchange(other.buf_, empty_buffer());
    secrecy_ = other.secrecy_;
  }
  return *this;
}

inline OwnedBuffer OwnedBuffer::zeroed(std::uint64_t size) {
  return fresh(size, storage::Fill::Zeroed);
}

inline OwnedBuffer OwnedBuffer::uninitialized(std::uint64_t size) {
  return fresh(size, storage::Fill::Uninitialized);
}

inline OwnedBuffer OwnedBuffer::fresh(std::uint64_t size, storage::Fill fill) {
  // 0 wraps round to the top, so one test sends both it and the overflowing sizes aside.
  if (size - 1 >= kMaxCapacity) return unallocated(size);
  return OwnedBuffer(ByteBuffer{size, size, storage::obtain(size, fill)}, Secrecy::Public);
}

inline OwnedBuffer OwnedBuffer::take_over(const ByteBuffer& buf, Secrecy secrecy) {
  if (buf.data == nullptr || buf.len > buf.capacity) return take_over_null_or_invalid(buf);
  return OwnedBuffer(buf, secrecy);
}

// Releases a buffer that a call was given but never took over (an earlier argument failed).
// An invalid buffer is left alone, silently: the first failure is the one reported.
void release_quietly(const ByteBuffer& buf, Secrecy secrecy) noexcept;

// What ffi_orsena_ffi_buffer_from_bytes does: a copy, after the checks on `bytes`.
[[nodiscard]] OwnedBuffer from_borrowed(BorrowedBytes bytes);

}  // namespace orsena::ffi::boundary
