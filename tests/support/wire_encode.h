#pragma once
// The wire form of a result or error in a fresh vector: the library's sizing and writing in one
// call, as the boundary does into a buffer.

#include <cstdint>
#include <expected>
#include <vector>

#include "bytes/writer.h"
#include "wire/encode.h"

namespace orsena::test {

template <class T>
[[nodiscard]] std::expected<std::vector<std::uint8_t>, ffi::wire::Error> encode(const T& value) {
  auto size = ffi::wire::encoded_size(value);
  if (!size) return std::unexpected(size.error());
  std::vector<std::uint8_t> out(*size);
  core::bytes::Writer w(out);
  ffi::wire::write(w, value);
  return out;
}

}  // namespace orsena::test
