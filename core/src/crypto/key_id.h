#pragma once
// Key identifiers: the first four bytes of a SHA-256 digest, read big-endian. An identifier
// selects a key; it proves nothing. Sealing, verification and the key operations all derive
// them here, so the identifier a manifest carries is always the one the caller can compute.

#include <cstdint>

#include "crypto/ed25519.h"
#include "crypto/secret_key.h"

namespace orsena::core::crypto {

// Of a public key: SHA-256 of its 32 bytes alone. Any 32 bytes have one.
[[nodiscard]] std::uint32_t public_key_id(const PublicKey& public_key) noexcept;

// Of a circle key: SHA-256 of "orsena/0/key-id" (no terminating zero), then the key, so that a
// circle key and a public key with the same bytes get different identifiers.
[[nodiscard]] std::uint32_t circle_key_id(const SecretKey& key) noexcept;

}  // namespace orsena::core::crypto
