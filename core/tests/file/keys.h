#pragma once
// Keys shared by the seal and verification tests.

#include <algorithm>

#include "crypto/ed25519.h"
#include "crypto/secret_key.h"
#include "file/verify.h"
#include "wav_fixture.h"

namespace orsena::test {

inline core::crypto::PublicKey key32_of(std::string_view hex_text) {
  core::crypto::PublicKey k{};
  const ByteVec b = hex(hex_text);
  std::copy(b.begin(), b.end(), k.begin());
  return k;
}

inline core::crypto::SecretKey secret_of(std::string_view hex_text) {
  return core::crypto::SecretKey(key32_of(hex_text));
}

// Another SecretKey with the same bytes, for tables that hold their own.
inline core::crypto::SecretKey copy_of(const core::crypto::SecretKey& key) {
  return core::crypto::SecretKey(key.bytes());
}

// RFC 8032, section 7.1, TEST 1: secret key (seed) and public key.
inline const core::crypto::SecretKey kSeed =
    secret_of("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
inline const core::crypto::PublicKey kPublicKey =
    key32_of("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
// RFC 8032, section 7.1, TEST 2: a second, unrelated key pair.
inline const core::crypto::SecretKey kOtherSeed =
    secret_of("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
inline const core::crypto::PublicKey kOtherPublicKey =
    key32_of("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");

// Circle secrets.
inline const core::crypto::SecretKey kCircleKey =
    secret_of("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
inline const core::crypto::SecretKey kOtherCircleKey =
    secret_of("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");

// The sealer's key for a mode: the circle secret, or the seed.
inline const core::crypto::SecretKey& key_for(core::file::SealMode mode) {
  return mode == core::file::SealMode::Circle ? kCircleKey : kSeed;
}

}  // namespace orsena::test
