#pragma once
// The key identifier of a public key: the first four bytes of its SHA-256 digest, big-endian.

#include <cstdint>

#include "crypto/ed25519.h"

namespace orsena::core::file {

[[nodiscard]] std::uint32_t public_key_id(const crypto::PublicKey& public_key) noexcept;

}  // namespace orsena::core::file
