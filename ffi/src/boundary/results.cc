/*
 * Lays out byte-string results as a four-byte count followed by the body, checking that the length
 * can be counted before any storage is allocated or resized.
 */
#include "boundary/results.h"

namespace orsena::ffi::boundary {
namespace {
constexpr std::size_t kCountSize = 4;
}

OwnedBuffer byte_string_buffer(std::size_t body_len) {
  if (auto c = wire::count(body_len); !c) raise(wire::message(c.error()));
  OwnedBuffer out = OwnedBuffer::uninitialized(kCountSize + body_len);
  core::bytes::Writer w(out.writable());
  wire::write_count(w, body_len);
  return out;
}

OwnedBuffer reuse_byte_string(OwnedBuffer storage, std::size_t body_len) {
  if (auto c = wire::count(body_len); !c) raise(wire::message(c.error()));
  storage.resize_uninitialized(kCountSize + body_len);
  core::bytes::Writer w(storage.writable());
  wire::write_count(w, body_len);
  return storage;
}

std::span<std::uint8_t> byte_string_body(OwnedBuffer& buffer) noexcept {
  auto all = buffer.writable();
  // A buffer shorter than the count gives an empty span at its end; one of 10 bytes gives its last
  // 6.
  return all.size() < kCountSize ? all.subspan(all.size()) : all.subspan(kCountSize);
}

}  // namespace orsena::ffi::boundary
