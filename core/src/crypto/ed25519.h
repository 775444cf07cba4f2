#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "crypto/secret_key.h"

namespace orsena::core::crypto {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

// The RFC 8032 Ed25519 public key of a 32-byte seed. Every seed is valid.
[[nodiscard]] PublicKey ed25519_public(const SecretKey& seed) noexcept;

// Plain Ed25519 (no context, no prehash) signature of `message` under `seed`, R then S.
// Deterministic. The expanded secret key is wiped before returning; the seed stays the caller's.
[[nodiscard]] Signature ed25519_sign(const SecretKey& seed,
                                     std::span<const std::uint8_t> message) noexcept;

// Strict verification: refuses a non-canonical S (not below L), an R or public key that is not a
// valid encoding or is of small order, and anything but the cofactorless equation compared on
// encodings. A public key that is not a point is simply one more refusal. Points of mixed order
// (a torsion part, but not small) are accepted when the equation holds.
[[nodiscard]] bool ed25519_verify(const PublicKey& public_key, const Signature& signature,
                                  std::span<const std::uint8_t> message) noexcept;

}  // namespace orsena::core::crypto
