/*
 * Derives an Ed25519 public key from its seed.
 */
#include "crypto/ed25519.h"

#include <sodium.h>

#include "crypto/sha256.h"

namespace orsena::core::crypto {

PublicKey ed25519_public(const SecretKey& seed) noexcept {
  ensure_sodium();
  PublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk.data(), sk, seed.bytes().data());
  // libsodium's secret key contains the seed, so this stack copy must not linger.
  sodium_memzero(sk, sizeof sk);
  return pk;
}

}  // namespace orsena::core::crypto
