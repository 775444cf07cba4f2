#pragma once
// What sealing chooses when the sealer does not say, and when it refuses on its own: the tool, the
// library's interface and every binding seal with these, so that the same recording and key give
// the same sealed file and the same refusal everywhere.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <span>

#include "bytes/view.h"
#include "file/pieces.h"
#include "crypto/secret_key.h"
#include "file/manifest.h"
#include "file/types.h"

namespace orsena::core::policy {

// One second of frames per chunk unless the sealer says otherwise: changes are located to the
// second, and an hour's recording has 3600 digests.
inline constexpr std::string_view kDefaultChunkSeconds = "1";

// Frames per chunk for `seconds` (> 0, as given in `text`) at `sample_rate`, rounded to the
// nearest frame, or why there is no such chunk (shorter than a frame, longer than a chunk holds).
[[nodiscard]] std::expected<std::uint32_t, std::string> chunk_frames_for_seconds(
    std::string_view text, double seconds, std::uint32_t sample_rate);

// The default chunk: kDefaultChunkSeconds at `sample_rate`.
[[nodiscard]] std::expected<std::uint32_t, std::string> default_chunk_frames(
    std::uint32_t sample_rate);

// The key id a circle seal declares unless the sealer names another: the key's recommended id,
// the one verifiers holding the key look for first.
[[nodiscard]] std::uint32_t default_key_id(const crypto::SecretKey& circle_key) noexcept;

// What the seal chunk already in a file says about itself: its mode and key id, or why they
// cannot be read.
struct ExistingSeal {
  std::optional<file::SealMode> mode;
  std::optional<std::uint32_t> key_id;
  std::optional<file::ManifestRefusal> refusal;  // when mode and key id are absent
};
[[nodiscard]] ExistingSeal existing_seal(bytes::View seal_body);

// Sealing a sealed file again would drop the seal there, perhaps another speaker's: it is
// refused unless the sealer asks for the replacement. These are the words of that refusal,
// "already sealed, circle mode, key id 0x… (…)", to which each caller adds how its own sealer
// asks (the tool: "; --replace-seal replaces it").
[[nodiscard]] std::string already_sealed_text(const ExistingSeal& seal);

// What the sealer chose, the rest left to the defaults above.
struct SealChoice {
  file::SealMode mode = file::SealMode::Circle;
  // The circle secret or the seed, by mode. Borrowed for the call.
  const crypto::SecretKey& key;
  std::optional<std::uint32_t> key_id;  // circle mode only; default_key_id() when absent
  std::uint64_t created_unix = 0;
  std::uint32_t counter = 0;
  std::optional<std::uint32_t> chunk_frames;  // default_chunk_frames() when absent
  bool replace = false;  // a seal already there is replaced, not refused
};

// A step of sealing in pieces (file::layout_from_pieces, then file::seal_pieces) with the
// defaults and the already-sealed rule applied: AlreadySealed, with `existing`, as soon as the
// seal there is read. `existing` is also given when the seal there is replaced.
struct ChosenSealStep {
  file::SealStep step;
  std::optional<ExistingSeal> existing;
};

// Errors are the words to show: the file's refusal, a key id given for a public seal, a chunk
// default that does not fit the sample rate.
[[nodiscard]] std::expected<ChosenSealStep, std::string> seal_step(
    std::uint64_t file_size, std::span<const file::Piece> pieces, bytes::View digests,
    const SealChoice& choice);

// The whole recording in one buffer, the same rules: the sealed file, or AlreadySealed's words
// (with `existing`), or the refusal.
struct ChosenSeal {
  std::vector<std::uint8_t> sealed;
  std::optional<ExistingSeal> refused;  // sealed is empty: already sealed, and kept
};
[[nodiscard]] std::expected<ChosenSeal, std::string> seal_recording(bytes::View wav,
                                                                    const SealChoice& choice);

}  // namespace orsena::core::policy
