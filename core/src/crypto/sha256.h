#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace orsena::core::crypto {

using Digest = std::array<std::uint8_t, 32>;
using Bytes = std::span<const std::uint8_t>;

// SHA-256 of the concatenation of `parts`, hashed in order as one message.
[[nodiscard]] Digest sha256(std::span<const Bytes> parts) noexcept;
[[nodiscard]] inline Digest sha256(std::initializer_list<Bytes> parts) noexcept {
  return sha256(std::span<const Bytes>(parts.begin(), parts.size()));
}

// libsodium wants sodium_init() before first use; the library has no start-up call, so every
// entry into libsodium goes through this once-only guard.
void ensure_sodium() noexcept;

}  // namespace orsena::core::crypto
