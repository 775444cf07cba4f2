#include <sodium.h>

#include "crypto/ed25519.h"
#include "crypto/sha256.h"

namespace orsena::core::crypto {

Signature ed25519_sign(const SecretKey& seed, std::span<const std::uint8_t> message) noexcept {
  ensure_sodium();
  // libsodium signs with the expanded key seed || public key; it is as secret as the seed.
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed.bytes().data());
  Signature sig{};
  // An empty span may carry a null pointer; hand libsodium a real address whatever the length.
  static constexpr unsigned char kNothing = 0;
  const unsigned char* msg = message.empty() ? &kNothing : message.data();
  crypto_sign_detached(sig.data(), nullptr, msg, message.size(), sk);
  sodium_memzero(sk, sizeof sk);
  return sig;
}

}  // namespace orsena::core::crypto
