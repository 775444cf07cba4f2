#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orsena::core::crypto {

using Key32 = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// The RFC 8032 Ed25519 public key of a 32-byte seed. Every seed is valid.
[[nodiscard]] PublicKey ed25519_public(const Key32& seed) noexcept;

// Plain Ed25519 (no context, no prehash) signature of `message` under `seed`. Deterministic.
[[nodiscard]] Signature ed25519_sign(const Key32& seed, std::span<const std::uint8_t> message) noexcept;

// Strict verification: refuses a non-canonical S, an R or public key that is not a valid
// encoding or is of small order, and anything but the cofactorless equation on encodings.
[[nodiscard]] bool ed25519_verify(const PublicKey& public_key, const Signature& signature,
                                  std::span<const std::uint8_t> message) noexcept;

}  // namespace orsena::core::crypto
