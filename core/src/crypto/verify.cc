#include <sodium.h>

#include "crypto/ed25519.h"
#include "crypto/sha256.h"

namespace orsena::core::crypto {

// libsodium's detached verification is already the strict form: it refuses S >= L, a public key
// whose y is not below p, a public key or R among the small-order encodings (sign bit ignored, so
// the non-canonical ones too), a key that is not on the curve, and compares encode([S]B - [k]A)
// with R byte for byte, which also refuses every R that is not a canonical encoding. The vector
// tests hold it to that on every published and crafted case.
bool ed25519_verify(const PublicKey& public_key, const Signature& signature,
                    std::span<const std::uint8_t> message) noexcept {
  ensure_sodium();
  static constexpr unsigned char kNothing = 0;
  const unsigned char* msg = message.empty() ? &kNothing : message.data();
  return crypto_sign_verify_detached(signature.data(), msg, message.size(), public_key.data()) == 0;
}

}  // namespace orsena::core::crypto
