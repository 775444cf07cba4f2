#pragma once

// Loading the published test vectors under tests/data for the crypto tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orsena::core::crypto::test {

// Parses tests/data/<relative_path>; throws if the file is missing or is not JSON.
[[nodiscard]] nlohmann::json load_vectors(std::string_view relative_path);

// Decodes lower- or upper-case hex; throws on an odd length or a non-hex digit.
[[nodiscard]] std::vector<std::uint8_t> unhex(std::string_view hex);

// Decodes hex that must be exactly N bytes long.
template <std::size_t N>
[[nodiscard]] std::array<std::uint8_t, N> unhex_array(std::string_view hex) {
  const std::vector<std::uint8_t> v = unhex(hex);
  if (v.size() != N) {
    throw std::invalid_argument("expected " + std::to_string(N) + " bytes of hex, got " +
                                std::to_string(v.size()));
  }
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = v[i];
  return out;
}

}  // namespace orsena::core::crypto::test
