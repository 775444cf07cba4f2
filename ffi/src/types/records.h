#pragma once
// The interface records. `Trust` is only ever decoded, so its keys are views into the argument
// bytes and live as long as the call; `Report` is only ever encoded, so it owns its fields.

#include <cstdint>
#include <optional>
#include <span>

#include "bytes/view.h"
#include "file/report.h"
#include "types/enums.h"

namespace orsena::ffi::types {

// Keys the verifier trusts. Lengths are not checked here; verify_wav runs key32 on them.
struct Trust {
  std::optional<core::bytes::View> circle_key;  // the circle secret (32 bytes), if any
  std::uint32_t circle_key_id = 0;              // identifier expected on circle-mode manifests
  std::optional<core::bytes::View> pinned_public_key;  // Ed25519 public key pinned for this contact
};

// What the verifier knows about the claimed speaker: the trust policy's own record.
using Contact = core::policy::Contact;

// The outcome of verifying a file, fields in wire order. Verification fills it, so the core's
// type is the one definition; the encoder writes its reason and mode as their names.
using Report = core::file::Report;

}  // namespace orsena::ffi::types
