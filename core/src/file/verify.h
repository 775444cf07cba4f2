#pragma once
// Verification: find the seal, decode it, check its authenticator under the verifier's keys,
// then compare the format and the audio, chunk by chunk.

#include <cstdint>
#include <expected>
#include <span>

#include "crypto/ed25519.h"
#include "crypto/secret_key.h"
#include "crypto/sha256.h"
#include "file/error.h"
#include "file/report.h"

namespace orsena::core::file {

// A circle the verifier belongs to: its secret, and the identifier its manifests carry.
struct CircleKey {
  crypto::SecretKey key;
  std::uint32_t key_id = 0;
};

// The keys the verifier trusts, borrowed for the call. A circle key is tried only on a circle
// manifest that declares its identifier; a public-mode seal is trusted when its embedded key is
// one of the pinned keys.
struct TrustedKeys {
  std::span<const CircleKey> circle_keys;
  std::span<const crypto::PublicKey> pinned_public_keys;
};

// Fails only when the container refuses the file (FileErrorKind::Wav); every finding about the
// seal is in the report. The audio is digested in place, never copied.
[[nodiscard]] std::expected<Report, FileError> verify_wav(crypto::Bytes wav,
                                                          const TrustedKeys& trust);

}  // namespace orsena::core::file
