#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "crypto/secret_key.h"
#include "crypto/sha256.h"

namespace orsena::core::crypto {

using Tag = std::array<std::uint8_t, 32>;

// HMAC-SHA-256 under a 32-byte key of the concatenation of `parts`, absorbed in order as one
// message. The HMAC state, which holds the padded key, is wiped; the key stays the caller's.
[[nodiscard]] Tag mac(const SecretKey& key, std::span<const bytes::View> parts) noexcept;
[[nodiscard]] inline Tag mac(const SecretKey& key,
                             std::initializer_list<bytes::View> parts) noexcept {
  return mac(key, std::span<const bytes::View>(parts.begin(), parts.size()));
}

// Compares two 32-byte strings, reading all of both, in time that does not depend on where they
// differ. For secret-dependent values such as tags; public data may be compared plainly.
[[nodiscard]] bool equal_ct(const std::array<std::uint8_t, 32>& a,
                            const std::array<std::uint8_t, 32>& b) noexcept;

}  // namespace orsena::core::crypto
