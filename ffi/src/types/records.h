#pragma once
// The interface records. `Trust` is only ever decoded, so its keys are views into the argument
// bytes and live as long as the call; `Report` is only ever encoded, so it owns its fields.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "types/enums.h"

namespace orsena::ffi::types {

using ByteView = std::span<const std::uint8_t>;

// Keys the verifier trusts. Lengths are not checked here; verify_wav runs key32 on them.
struct Trust {
  std::optional<ByteView> circle_key;         // the circle secret (32 bytes), if any
  std::uint32_t circle_key_id = 0;            // identifier expected on circle-mode manifests
  std::optional<ByteView> pinned_public_key;  // Ed25519 public key pinned for this contact
};

// What the verifier knows about the claimed speaker.
struct Contact {
  bool always_seals = false;  // a missing seal from this contact is suspicious
  bool strict = false;        // ...and an alert rather than a warning

  friend bool operator==(const Contact&, const Contact&) = default;
};

// The outcome of verifying a file. Fields are in wire order.
struct Report {
  SealCheck check = SealCheck::Absent;
  std::string reason;                         // stable lower-case name: "none", "modified"...
  std::optional<std::string> mode;            // "circle" or "public", if a manifest was readable
  std::optional<std::uint32_t> key_id;        // declared by the manifest
  std::optional<std::uint64_t> created_unix;  // declared; authenticated only if `authenticated`
  std::optional<std::uint32_t> counter;       // declared; authenticated only if `authenticated`
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t n_frames = 0;
  std::optional<std::uint32_t> chunk_frames;   // declared by the manifest
  std::optional<std::uint32_t> n_chunks;       // declared by the manifest
  bool authenticated = false;                  // the authenticator verified under a trusted key
  bool authenticator_valid = false;            // the authenticator is genuine, trusted or not
  bool content_matches = false;                // format and every chunk match the manifest
  std::vector<std::uint32_t> modified_chunks;  // indexes of chunks changed after sealing
  std::optional<std::vector<std::uint8_t>> embedded_public_key;  // public-mode manifests only

  friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace orsena::ffi::types
