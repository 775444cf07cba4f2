#pragma once
// The authenticators over the manifest bytes, each behind the domain label of its mode so that
// a tag or signature made for one purpose can never pass for another.

#include <array>
#include <cstdint>
#include <span>

#include "crypto/ed25519.h"
#include "crypto/mac.h"
#include "crypto/secret_key.h"

namespace orsena::core::file {

// "orsena/0/file-circle" and "orsena/0/file-public", each with its terminating zero byte.
inline constexpr std::array<std::uint8_t, 21> kCircleLabel{'o', 'r', 's', 'e', 'n', 'a', '/',
                                                           '0', '/', 'f', 'i', 'l', 'e', '-',
                                                           'c', 'i', 'r', 'c', 'l', 'e', 0};
inline constexpr std::array<std::uint8_t, 21> kPublicLabel{'o', 'r', 's', 'e', 'n', 'a', '/',
                                                           '0', '/', 'f', 'i', 'l', 'e', '-',
                                                           'p', 'u', 'b', 'l', 'i', 'c', 0};

// HMAC-SHA-256 under the circle key of the circle label and the manifest bytes.
[[nodiscard]] crypto::Tag circle_tag(const crypto::SecretKey& circle_key,
                                     bytes::View manifest_bytes) noexcept;

// Whether `stored` is the circle tag of the manifest bytes; compared in constant time.
[[nodiscard]] bool circle_tag_matches(const crypto::SecretKey& circle_key,
                                      bytes::View manifest_bytes,
                                      const crypto::Tag& stored) noexcept;

// Ed25519 signature under the seed of the public label and the manifest bytes.
[[nodiscard]] crypto::Signature public_signature(const crypto::SecretKey& seed,
                                                 bytes::View manifest_bytes);

// Strict Ed25519 verification of `signature` over the public label and the manifest bytes
// under `public_key`. An invalid or small-order key is refused like a bad signature.
[[nodiscard]] bool public_signature_valid(const crypto::PublicKey& public_key,
                                          const crypto::Signature& signature,
                                          bytes::View manifest_bytes);

}  // namespace orsena::core::file
