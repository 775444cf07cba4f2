#pragma once
// Growing a byte vector field by field, for fixtures that write what the library's encoders
// never would. Integers go through the library's store helpers, so byte order means the same.

#include <cstdint>
#include <span>
#include <vector>

#include "bytes/writer.h"

namespace orsena::test {

template <typename T>
void append_be(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t tmp[sizeof(T)];
  core::bytes::store_be(tmp, value);
  out.insert(out.end(), tmp, tmp + sizeof(T));
}

template <typename T>
void append_le(std::vector<std::uint8_t>& out, T value) {
  std::uint8_t tmp[sizeof(T)];
  core::bytes::store_le(tmp, value);
  out.insert(out.end(), tmp, tmp + sizeof(T));
}

inline void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> b) {
  out.insert(out.end(), b.begin(), b.end());
}

}  // namespace orsena::test
