/*
 * Compares two 32-byte arrays through libsodium's crypto_verify_32, which returns 0 when they
 * match.
 */
#include <sodium.h>

#include "crypto/mac.h"

namespace orsena::core::crypto {

bool equal_ct(const std::array<std::uint8_t, 32>& a,
              const std::array<std::uint8_t, 32>& b) noexcept {
  ensure_sodium();
  return crypto_verify_32(a.data(), b.data()) == 0;
}

}  // namespace orsena::core::crypto
