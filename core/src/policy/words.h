#pragma once
// What a reason means, in the words shown to a person: one row per reason, and per seal mode or
// pin where the words depend on them. The tool, the bindings and the page all show these rows
// (orsena_ext exports them), so a reason reads the same wherever a file is checked.

#include <optional>
#include <span>
#include <string_view>

#include "file/report.h"
#include "file/types.h"

namespace orsena::core::policy {

struct ReasonWords {
  file::Reason reason;
  // The mode of the seal the row is for; none: any.
  std::optional<file::SealMode> mode;
  // For an untrusted public key: whether the verifier pinned some key; none: either.
  std::optional<bool> pinned;
  std::string_view text;
};

inline constexpr ReasonWords kReasonWords[] = {
    {file::Reason::None, file::SealMode::Circle, std::nullopt,
     "sealed by the circle, unchanged since"},
    {file::Reason::None, std::nullopt, std::nullopt, "signed by the pinned speaker, unchanged since"},
    {file::Reason::NoManifest, std::nullopt, std::nullopt, "the file carries no seal"},
    {file::Reason::Malformed, std::nullopt, std::nullopt, "the seal chunk is damaged or forged"},
    {file::Reason::UnsupportedVersion, std::nullopt, std::nullopt,
     "the seal was made by a newer version of the format"},
    {file::Reason::BadAuthenticator, std::nullopt, std::nullopt,
     "the circle's tag does not match: not sealed with this circle key, or altered"},
    {file::Reason::BadSignature, std::nullopt, std::nullopt,
     "the signature does not verify: the seal was altered or forged"},
    {file::Reason::UntrustedKey, file::SealMode::Circle, std::nullopt,
     "sealed under a circle key you do not hold"},
    {file::Reason::UntrustedKey, std::nullopt, true,
     "signed by a key other than the one you pinned"},
    {file::Reason::UntrustedKey, std::nullopt, false, "signed by a key you have not pinned"},
    {file::Reason::FormatChanged, std::nullopt, std::nullopt,
     "the recording was re-encoded or cut since it was sealed"},
    {file::Reason::Modified, std::nullopt, std::nullopt, "some of the audio changed after sealing"},
};

// The first row that fits: the words for `reason` on a seal of `mode` (none when no manifest
// could be read), `pinned` saying whether the verifier pinned any public key.
[[nodiscard]] std::string_view reason_words(file::Reason reason, std::optional<file::SealMode> mode,
                                            bool pinned) noexcept;

}  // namespace orsena::core::policy
