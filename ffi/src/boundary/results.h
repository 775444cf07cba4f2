#pragma once
// Turning results into fresh buffers, allocated once at their exact wire size.

#include <cstddef>
#include <span>

#include "boundary/buffer.h"
#include "boundary/failure.h"
#include "bytes/writer.h"
#include "wire/encode.h"

namespace orsena::ffi::boundary {

// The wire form of a result or error in a fresh buffer. A string, byte string or list too long
// to count is an internal failure.
template <class T>
[[nodiscard]] OwnedBuffer encode_result(const T& value) {
  auto size = wire::encoded_size(value);
  if (!size) raise(wire::message(size.error()));
  OwnedBuffer out = OwnedBuffer::uninitialized(*size);
  core::bytes::Writer w(out.writable());
  wire::write(w, value);
  if (!w.ok() || w.written() != *size) {
    raise("encoder wrote " + std::to_string(w.written()) + " of " + std::to_string(*size) +
          " bytes");
  }
  return out;
}

// A byte-string result of `body_len` bytes with its count already written: the operation
// writes the body in place, into byte_string_body(), and returns the buffer, so a large result
// (a sealed file) is never copied.
[[nodiscard]] OwnedBuffer byte_string_buffer(std::size_t body_len);
[[nodiscard]] std::span<std::uint8_t> byte_string_body(OwnedBuffer& buffer) noexcept;

// The storage of a byte-string argument (its count, then its bytes) made into a byte-string
// result of `body_len` bytes, no fewer than it holds: the count is rewritten and the storage
// grown, with the argument's bytes kept at the start of byte_string_body(). An operation whose
// result extends its argument finishes it there, and the bytes are never copied.
[[nodiscard]] OwnedBuffer reuse_byte_string(OwnedBuffer storage, std::size_t body_len);

}  // namespace orsena::ffi::boundary
