#pragma once
// The key operations of the interface: each checks its argument's length, then derives the
// public key or the identifier with the core's own functions (crypto/key_id.h).

#include <cstdint>
#include <expected>
#include <span>

#include "crypto/ed25519.h"
#include "types/error.h"

namespace orsena::ffi::keys {

// The operations: each checks its argument with key32 first, and can fail in no other way.
[[nodiscard]] std::expected<core::crypto::PublicKey, types::OrsenaError> public_key(
    std::span<const std::uint8_t> seed);
[[nodiscard]] std::expected<std::uint32_t, types::OrsenaError> public_key_id(
    std::span<const std::uint8_t> public_key);
[[nodiscard]] std::expected<std::uint32_t, types::OrsenaError> circle_key_id(
    std::span<const std::uint8_t> key);

}  // namespace orsena::ffi::keys
