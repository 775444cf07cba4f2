#pragma once
// The trust policy: what the verifier found and what the app knows about the claimed speaker,
// turned into the one verdict the app shows.

#include <optional>

#include "types/enums.h"
#include "types/records.h"

namespace orsena::ffi::policy {

// Pass no contact when the speaker is not a known contact; that behaves like a contact with
// both flags false. Never fails.
[[nodiscard]] types::Verdict decide(types::SealCheck check,
                                    const std::optional<types::Contact>& contact) noexcept;

}  // namespace orsena::ffi::policy
