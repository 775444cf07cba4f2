#pragma once
// Verification: find the seal, decode it, check its authenticator under the verifier's keys,
// then compare the format and the audio, chunk by chunk.

#include <cstdint>
#include <expected>

#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "file/error.h"
#include "file/report.h"

namespace orsena::core::file {

// The keys the verifier trusts, already checked to be 32 bytes. Borrowed: the caller owns the
// circle secret and wipes it.
struct TrustedKeys {
  const crypto::Key32* circle_key = nullptr;
  std::uint32_t circle_key_id = 0;  // tried only on a circle manifest declaring this identifier
  const crypto::PublicKey* pinned_public_key = nullptr;
};

// Fails only when the container refuses the file (FileErrorKind::Wav); every finding about the
// seal is in the report. The audio is digested in place, never copied.
[[nodiscard]] std::expected<Report, FileError> verify_wav(crypto::Bytes wav,
                                                          const TrustedKeys& trust);

}  // namespace orsena::core::file
