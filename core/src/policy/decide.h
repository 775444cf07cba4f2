#pragma once
// The trust policy: what the verifier found and what the app knows about the claimed speaker,
// turned into the one verdict the app shows.

#include <cstdint>
#include <optional>
#include <string_view>

#include "file/report.h"
#include "text/rows.h"

namespace orsena::core::policy {

// What to show the user, in the interface's order of its variants.
enum class Verdict : std::uint8_t {
  Verified,  // a valid seal from a trusted key
  Unsealed,  // no seal you can check, from someone who never seals; neutral, never "fake"
  Warning,   // no seal from a contact who always seals
  Alert,     // a broken seal, a different key for a pinned contact, or a missing seal in strict
             // mode
};

// The interface's names of the verdicts, one {code, name} row a code.
inline constexpr text::Row<Verdict> kVerdictNames[] = {
    {Verdict::Verified, "Verified"},
    {Verdict::Unsealed, "Unsealed"},
    {Verdict::Warning, "Warning"},
    {Verdict::Alert, "Alert"},
};

// "Verified", "Unsealed", "Warning" or "Alert".
[[nodiscard]] std::string_view verdict_name(Verdict verdict) noexcept;

// What the verifier knows about the claimed speaker.
struct Contact {
  bool always_seals = false;  // a missing seal from this contact is suspicious
  bool strict = false;        // ...and an alert rather than a warning

  friend bool operator==(const Contact&, const Contact&) = default;
};

// Pass no contact when the speaker is not a known contact; that behaves like a contact with
// both flags false. Never fails.
[[nodiscard]] Verdict decide(file::SealCheck check, const std::optional<Contact>& contact) noexcept;

}  // namespace orsena::core::policy
