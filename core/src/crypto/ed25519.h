#pragma once

#include <array>
#include <cstdint>

namespace orsena::core::crypto {

using Key32 = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;

// The RFC 8032 Ed25519 public key of a 32-byte seed. Every seed is valid.
[[nodiscard]] PublicKey ed25519_public(const Key32& seed) noexcept;

}  // namespace orsena::core::crypto
