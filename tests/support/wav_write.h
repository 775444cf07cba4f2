#pragma once
// A sealed file in a fresh vector: the library's sizing and writing in one call.

#include <cstdint>
#include <expected>
#include <vector>

#include "wav/wav.h"

namespace orsena::test {

// Every chunk of `input` except a seal chunk, in file order with pad bytes as 0x00, then a new
// seal chunk with `seal_body`. Fails only with TooLarge, as sealed_size() does, before anything
// is allocated or read.
[[nodiscard]] inline std::expected<std::vector<std::uint8_t>, core::wav::WavError> write_sealed(
    const core::wav::ParsedWav& input, core::bytes::View seal_body) {
  const auto size = core::wav::sealed_size(input, seal_body.size());
  if (!size) return std::unexpected(size.error());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(*size));
  core::wav::write_sealed_into(input, seal_body, out);
  return out;
}

}  // namespace orsena::test
