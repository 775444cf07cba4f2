#include "crypto/sha256.h"

#include <sodium.h>

#include <cstdlib>

namespace orsena::core::crypto {

void ensure_sodium() noexcept {
  static const bool ready = [] {
    // sodium_init() returns 1 when already initialised, -1 only if it cannot run at all.
    if (sodium_init() < 0) std::abort();
    return true;
  }();
  (void)ready;
}

Digest sha256(std::span<const bytes::View> parts) noexcept {
  ensure_sodium();
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  for (bytes::View p : parts) {
    if (!p.empty()) crypto_hash_sha256_update(&st, p.data(), p.size());
  }
  Digest out{};
  crypto_hash_sha256_final(&st, out.data());
  return out;
}

}  // namespace orsena::core::crypto
