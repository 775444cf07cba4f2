#include "policy/decide.h"

namespace orsena::core::policy {

using file::SealCheck;

std::string_view verdict_name(Verdict verdict) noexcept {
  return text::lookup<Verdict>(kVerdictNames, verdict, "?");
}

Verdict decide(SealCheck check, const std::optional<Contact>& contact) noexcept {
  const bool always_seals = contact && contact->always_seals;
  // `strict` only sharpens the "always seals" case.
  const bool strict = always_seals && contact->strict;
  switch (check) {
    case SealCheck::Valid:
      return Verdict::Verified;
    case SealCheck::Invalid:
      return Verdict::Alert;
    case SealCheck::UnknownKey:
      // An untrusted key from someone who may not seal is no worse than no seal at all.
      return always_seals ? Verdict::Alert : Verdict::Unsealed;
    case SealCheck::Absent:
      if (strict) return Verdict::Alert;
      return always_seals ? Verdict::Warning : Verdict::Unsealed;
  }
  return Verdict::Alert;  // unreachable: every SealCheck is handled above
}

}  // namespace orsena::core::policy
