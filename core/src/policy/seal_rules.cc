/*
 * Fills in what the sealer left open and refuses what cannot be sealed, then hands the work to the
 * file layer. There are two ways in: seal_step works from pieces and may ask for more bytes,
 * seal_recording has the whole file at hand. Both read the layout first, then look for a seal
 * already there, and only then build the options through options_for, since the default chunk
 * depends on the sample rate found in the layout. Failures come back as text ready to show, but an
 * existing seal that is kept is a normal result and not an error.
 */
#include "policy/seal_rules.h"

#include <cmath>
#include <limits>

#include "crypto/key_id.h"
#include "file/report.h"
#include "file/seal.h"
#include "wav/wav.h"
#include "keys/key_file.h"

namespace orsena::core::policy {

std::expected<std::uint32_t, std::string> chunk_frames_for_seconds(std::string_view text,
                                                                   double seconds,
                                                                   std::uint32_t sample_rate) {
  constexpr auto kMost = std::numeric_limits<std::uint32_t>::max();
  // Rounding comes before both checks, so the limits apply to whole frames: at 48000 Hz, 0.00002 s
  // is 0.96 and becomes 1 frame, while 0.00001 s is 0.48, becomes 0 and is refused.
  const double frames = std::round(seconds * sample_rate);
  std::string shown(text);
  // Tested before the cast below, as converting a double that does not fit the integer is
  // undefined. The seconds in the message are rounded down: at 48000 Hz the most is 89478 s.
  if (frames > kMost) {
    std::string out = "a chunk of ";
    out.append(shown)
        .append(" s is too large: a chunk holds at most ")
        .append(std::to_string(kMost))
        .append(" frames, ")
        .append(std::to_string(sample_rate == 0 ? 0 : kMost / sample_rate))
        .append(" s at ")
        .append(std::to_string(sample_rate))
        .append(" Hz");
    return std::unexpected(std::move(out));
  }
  // Written as a negation so that NaN, for which every comparison is false, is refused here too. A
  // sample rate of 0 also ends here.
  if (!(frames >= 1)) {
    std::string out = "a chunk of ";
    out.append(shown)
        .append(" s is shorter than one frame at ")
        .append(std::to_string(sample_rate))
        .append(" Hz");
    return std::unexpected(std::move(out));
  }
  return static_cast<std::uint32_t>(frames);
}

std::expected<std::uint32_t, std::string> default_chunk_frames(std::uint32_t sample_rate) {
  // The text serves only the error message and 1.0 the calculation, so the two must be changed
  // together. At 44100 Hz this gives 44100 frames.
  return chunk_frames_for_seconds(kDefaultChunkSeconds, 1.0, sample_rate);
}

std::uint32_t default_key_id(const crypto::SecretKey& circle_key) noexcept {
  return crypto::circle_key_id(circle_key);
}

ExistingSeal existing_seal(bytes::View seal_body) {
  auto manifest = file::decode_manifest(seal_body);
  if (manifest) {
    return {.mode = manifest->header.mode, .key_id = manifest->header.key_id, .refusal = {}};
  }
  return {.mode = std::nullopt, .key_id = std::nullopt, .refusal = manifest.error()};
}

std::string already_sealed_text(const ExistingSeal& seal) {
  // existing_seal sets both or neither, so a seal that could be read always takes this branch.
  if (seal.mode && seal.key_id) {
    std::string out = "already sealed, ";
    out.append(file::mode_name(*seal.mode)).append(" mode, key id ").append(
        keys::key_id_text(*seal.key_id));
    return out;
  }
  return seal.refusal == file::ManifestRefusal::UnsupportedVersion
             ? "already carries a seal of an unsupported version"
             : "already carries a seal chunk that is malformed";
}

namespace {

// The options of sealing the file of `layout` as `choice` says, the defaults filled in.
std::expected<file::SealOptions, std::string> options_for(const wav::Layout& layout,
                                                          const SealChoice& choice) {
  // Refused rather than ignored, so that a sealer is not left thinking the id they gave was used.
  if (choice.mode == file::SealMode::Public && choice.key_id) {
    return std::unexpected(
        "a key id goes with a circle key only; a public seal declares the key id of its public "
        "key");
  }
  std::uint32_t frames = 0;
  if (choice.chunk_frames) {
    frames = *choice.chunk_frames;
  } else {
    auto chosen = default_chunk_frames(layout.format.sample_rate);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    frames = *chosen;
  }
  return file::SealOptions{
      .mode = choice.mode,
      .key = choice.key,
      .key_id = choice.mode == file::SealMode::Circle
                    ? choice.key_id.value_or(default_key_id(choice.key))
                    : 0,  // the public key's own, written by the seal
      .created_unix = choice.created_unix,
      .counter = choice.counter,
      .chunk_frames = frames,
      .signer = nullptr};
}

}  // namespace

std::expected<ChosenSealStep, std::string> seal_step(std::uint64_t file_size,
                                                     std::span<const file::Piece> pieces,
                                                     bytes::View digests,
                                                     const SealChoice& choice) {
  ChosenSealStep out{.step = {}, .existing = std::nullopt};
  auto found = file::layout_from_pieces(file_size, pieces);
  if (!found) return std::unexpected(std::string(file::seal_refusal(found.error())));
  // The layout is used only once nothing more is needed. The caller fetches the bytes asked for
  // and calls again; this function keeps nothing between calls.
  if (found->need) {
    out.step.status = file::SealStep::Status::NeedBytes;
    out.step.need = *found->need;
    return out;
  }
  if (found->seal_body) {
    out.existing = existing_seal(*found->seal_body);
    if (!choice.replace) {
      out.step.status = file::SealStep::Status::AlreadySealed;
      return out;
    }
  }
  // Built after the check for a seal, so a sealed file that is to be kept reports AlreadySealed
  // even when the choice itself would be refused.
  auto options = options_for(found->layout, choice);
  if (!options) return std::unexpected(std::move(options.error()));
  auto step = file::seal_pieces(file_size, pieces, found->layout, digests, *options);
  if (!step) return std::unexpected(std::string(file::seal_refusal(step.error())));
  // Replaces only the step, so the seal noted in `existing` above is still returned.
  out.step = *std::move(step);
  return out;
}

std::expected<ChosenSeal, std::string> seal_recording(bytes::View wav, const SealChoice& choice) {
  auto parsed = wav::parse(wav);
  if (!parsed) {
    return std::unexpected(std::string(file::seal_refusal(file::FileError::from(parsed.error()))));
  }
  // With `replace` set the old seal is passed over without being reported, unlike in seal_step.
  if (parsed->seal && !choice.replace) {
    return ChosenSeal{.sealed = {}, .refused = existing_seal(*parsed->seal)};
  }
  auto options = options_for(parsed->layout, choice);
  if (!options) return std::unexpected(std::move(options.error()));
  auto sealed = file::seal_wav(wav, *options);
  if (!sealed) return std::unexpected(std::string(file::seal_refusal(sealed.error())));
  return ChosenSeal{.sealed = *std::move(sealed), .refused = std::nullopt};
}

}  // namespace orsena::core::policy
