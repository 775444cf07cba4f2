#pragma once
// The wire primitives, read through the library's one byte cursor. Each primitive checks the
// bytes it needs against what is left before it reads, and reports a shortfall with both
// numbers, as the caller's generated code expects to see them.

#include <cstdint>
#include <expected>
#include <span>

#include "bytes/reader.h"
#include "wire/error.h"

namespace orsena::ffi::wire {

using ByteView = std::span<const std::uint8_t>;

class Decoder {
 public:
  explicit Decoder(ByteView bytes) noexcept : reader_(bytes) {}

  [[nodiscard]] std::expected<std::uint8_t, Error> u8() noexcept;
  [[nodiscard]] std::expected<std::uint32_t, Error> u32() noexcept;
  [[nodiscard]] std::expected<std::int32_t, Error> i32() noexcept;
  [[nodiscard]] std::expected<bool, Error> boolean() noexcept;
  // True when a value follows the tag.
  [[nodiscard]] std::expected<bool, Error> option_tag() noexcept;
  // A counted byte string, as a view into the input.
  [[nodiscard]] std::expected<ByteView, Error> byte_string() noexcept;
  // An enumeration index, checked to lie in 1..count; `fault` names the enumeration.
  [[nodiscard]] std::expected<std::int32_t, Error> enum_index(std::int32_t count,
                                                              Fault fault) noexcept;
  // Succeeds only when every byte has been read.
  [[nodiscard]] std::expected<void, Error> finish() const noexcept;

 private:
  core::bytes::Reader reader_;
};

}  // namespace orsena::ffi::wire
