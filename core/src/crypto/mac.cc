#include "crypto/mac.h"

#include <sodium.h>

namespace orsena::core::crypto {

Tag mac(const SecretKey& key, std::span<const bytes::View> parts) noexcept {
  ensure_sodium();
  crypto_auth_hmacsha256_state st;
  // A 32-byte key is shorter than the SHA-256 block, so libsodium pads it with zeros and never
  // hashes it first: plain RFC 2104.
  crypto_auth_hmacsha256_init(&st, key.bytes().data(), key.bytes().size());
  for (bytes::View p : parts) {
    if (!p.empty()) crypto_auth_hmacsha256_update(&st, p.data(), p.size());
  }
  Tag out{};
  crypto_auth_hmacsha256_final(&st, out.data());
  // The state holds the padded key; it must not outlive the call.
  sodium_memzero(&st, sizeof st);
  return out;
}

}  // namespace orsena::core::crypto
