#pragma once
// The outcome of verification. Every finding about a seal, good or bad, is a Report; only a
// file the container refuses is an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/ed25519.h"
#include "file/types.h"
#include "text/rows.h"

namespace orsena::core::file {

// The summary finding, in the interface's order of its variants.
enum class SealCheck : std::uint8_t {
  Valid,       // a seal that verifies under a trusted key
  Invalid,     // a broken seal, or audio that no longer matches it
  UnknownKey,  // a well-formed seal under a key the verifier does not trust
  Absent,      // no seal
};

// Why the check came out as it did, in the fixed order of the reason names.
enum class Reason : std::uint8_t {
  None,
  NoManifest,
  Malformed,
  UnsupportedVersion,
  BadAuthenticator,
  BadSignature,
  UntrustedKey,
  FormatChanged,
  Modified,
};

// The names the interface gives them, one {code, name} row a code: checks as its variants are
// named, reasons as the stable lower-case names reported, modes as the manifest's modes.
inline constexpr text::Row<SealCheck> kCheckNames[] = {
    {SealCheck::Valid, "Valid"},
    {SealCheck::Invalid, "Invalid"},
    {SealCheck::UnknownKey, "UnknownKey"},
    {SealCheck::Absent, "Absent"},
};
inline constexpr text::Row<Reason> kReasonNames[] = {
    {Reason::None, "none"},
    {Reason::NoManifest, "no_manifest"},
    {Reason::Malformed, "malformed"},
    {Reason::UnsupportedVersion, "unsupported_version"},
    {Reason::BadAuthenticator, "bad_authenticator"},
    {Reason::BadSignature, "bad_signature"},
    {Reason::UntrustedKey, "untrusted_key"},
    {Reason::FormatChanged, "format_changed"},
    {Reason::Modified, "modified"},
};
inline constexpr text::Row<SealMode> kModeNames[] = {
    {SealMode::Circle, "circle"},
    {SealMode::Public, "public"},
};

// "Valid", "Invalid", "UnknownKey" or "Absent".
[[nodiscard]] std::string_view check_name(SealCheck check) noexcept;

// "none", "no_manifest", "malformed", ... as reported.
[[nodiscard]] std::string_view reason_name(Reason reason) noexcept;

// "circle" or "public".
[[nodiscard]] std::string_view mode_name(SealMode mode) noexcept;

struct Report {
  SealCheck check = SealCheck::Absent;
  Reason reason = Reason::NoManifest;
  // As declared; all six present exactly when the manifest decoded.
  std::optional<SealMode> mode;
  std::optional<std::uint32_t> key_id;
  std::optional<std::uint64_t> created_unix;
  std::optional<std::uint32_t> counter;
  // Of the file itself, always filled.
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t n_frames = 0;
  std::optional<std::uint32_t> chunk_frames;
  std::optional<std::uint32_t> n_chunks;
  bool authenticated = false;        // genuine under a key the verifier trusts
  bool authenticator_valid = false;  // genuine, trusted or not
  bool content_matches = false;      // format and every chunk match; false if not examined
  std::vector<std::uint32_t> modified_chunks;            // ascending; empty if not compared
  std::optional<crypto::PublicKey> embedded_public_key;  // public mode, once decoded

  friend bool operator==(const Report&, const Report&) = default;
};

// A run of consecutive modified chunks, and the frames it spans: from the first frame of its first
// chunk to the end of its last chunk or of the audio, whichever comes first.
struct ModifiedRange {
  std::uint32_t first_chunk = 0;
  std::uint32_t last_chunk = 0;
  std::uint64_t start_frame = 0;
  std::uint64_t end_frame = 0;

  friend bool operator==(const ModifiedRange&, const ModifiedRange&) = default;
};

// The runs of `report.modified_chunks`, in order; none without a declared chunk length.
[[nodiscard]] std::vector<ModifiedRange> modified_ranges(const Report& report);

// `frames` at a sample rate other than 0, in milliseconds rounded to the nearest, half up: every
// time shown of a report, as text or as JSON, is this many milliseconds.
[[nodiscard]] std::uint64_t milliseconds(std::uint64_t frames, std::uint32_t sample_rate) noexcept;

// `frames` at a sample rate other than 0 as seconds with three decimals ("1.500"), rounded to the
// millisecond as every time of a report is.
[[nodiscard]] std::string seconds_decimal(std::uint64_t frames, std::uint32_t sample_rate);

// The same with its unit, as a length is shown ("1.500 s"): the tool's, the page's.
[[nodiscard]] std::string seconds_text(std::uint64_t frames, std::uint32_t sample_rate);

// The same as a time on a clock, "m:ss.mmm", or "h:mm:ss.mmm" past an hour: where a range or an
// excerpt lies, as the tool and the page show it.
[[nodiscard]] std::string clock_text(std::uint64_t frames, std::uint32_t sample_rate);

// A declared creation time as a date, "2023-11-14 22:13:20 UTC", or the number as declared, with
// "(not a date)", past year 9999, which is no date a person can read.
[[nodiscard]] std::string date_text(std::uint64_t unix_seconds);

}  // namespace orsena::core::file
