#pragma once
// Public keys of seeds and the 32-bit key identifiers that manifests carry. An identifier is
// the first four bytes of a SHA-256 digest, read big-endian: it selects a key, it proves
// nothing.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "crypto/ed25519.h"
#include "types/error.h"

namespace orsena::ffi::keys {

// Hashed in front of a circle key, without a terminating zero, so that a circle key and a
// public key with the same bytes get different identifiers.
inline constexpr std::string_view kKeyIdLabel = "orsena/0/key-id";

// Identifier of a public key: SHA-256 of its 32 bytes alone. Any 32 bytes have one.
[[nodiscard]] std::uint32_t public_key_id_of(const core::crypto::PublicKey& public_key) noexcept;
// Identifier of a circle key: SHA-256 of the label, then the key.
[[nodiscard]] std::uint32_t circle_key_id_of(const core::crypto::Key32& key) noexcept;

// The operations: each checks its argument with key32 first, and can fail in no other way.
[[nodiscard]] std::expected<core::crypto::PublicKey, types::OrsenaError> public_key(
    std::span<const std::uint8_t> seed);
[[nodiscard]] std::expected<std::uint32_t, types::OrsenaError> public_key_id(
    std::span<const std::uint8_t> public_key);
[[nodiscard]] std::expected<std::uint32_t, types::OrsenaError> circle_key_id(
    std::span<const std::uint8_t> key);

}  // namespace orsena::ffi::keys
