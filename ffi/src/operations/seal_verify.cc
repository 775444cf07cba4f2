/*
 * Seals a WAV file or verifies one on behalf of the boundary layer. Both operations first turn the
 * raw key bytes into fixed-size keys with key32, and only then hand the file to the core. A
 * failure at either stage comes back as an OrsenaError, with the core's own message when the core
 * refused the file. Sealing also picks where the result is built: in the argument's storage or in
 * a fresh buffer.
 */
#include "operations/seal_verify.h"

#include <optional>
#include <string>
#include <utility>

#include "boundary/results.h"
#include "file/seal.h"
#include "file/verify.h"
#include "key_args/key32.h"

namespace orsena::ffi::seal {
namespace {

namespace crypto = core::crypto;
namespace file = core::file;

types::OrsenaError file_error(const file::FileError& e) {
  return types::OrsenaError::file(std::string(file::message(e)));
}

}  // namespace

std::expected<boundary::OwnedBuffer, types::OrsenaError> seal_wav(
    boundary::ConsumableBytes& wav, types::SealMode mode, core::bytes::View key,
    std::uint32_t key_id, std::uint64_t created_unix, std::uint32_t counter,
    std::uint32_t chunk_frames) {
  auto checked = keys::key32<crypto::SecretKey>(key, "key");
  if (!checked) return std::unexpected(std::move(checked.error()));

  // Preparation only reads the argument's bytes, so a refusal here leaves `wav` still holding its
  // storage.
  auto prepared = file::prepare_seal(wav.bytes(), {.mode = mode,
                                                   .key = *checked,
                                                   .key_id = key_id,
                                                   .created_unix = created_unix,
                                                   .counter = counter,
                                                   .chunk_frames = chunk_frames});
  if (!prepared) return std::unexpected(file_error(prepared.error()));
  // The size is known before anything is written, so the fresh buffer is allocated once at its
  // full length. `wav` is not taken on this path.
  if (!prepared->can_write_in_place()) {
    boundary::OwnedBuffer out = boundary::byte_string_buffer(prepared->size());
    prepared->write_into(boundary::byte_string_body(out));
    return out;
  }
  // The argument's storage already holds the count and the input file: grown, it becomes the
  // result, and the audio never moves.
  boundary::OwnedBuffer out = boundary::reuse_byte_string(wav.take(), prepared->size());
  // Writes through the body of `out`, not the old view of `wav`, because the storage changed owner
  // and may have moved while growing.
  prepared->write_in_place(boundary::byte_string_body(out));
  return out;
}

std::expected<types::Report, types::OrsenaError> verify_wav(core::bytes::View wav,
                                                            const types::Trust& trust) {
  // Both key lengths are checked before the file is looked at, whatever it turns out to hold.
  // The record carries at most one key of each kind.
  std::optional<file::CircleKey> circle;
  // The key id counts only together with a key: without one, `circle` stays empty and
  // `circle_key_id` is ignored.
  if (trust.circle_key) {
    auto checked = keys::key32<crypto::SecretKey>(*trust.circle_key, "circle_key");
    if (!checked) return std::unexpected(std::move(checked.error()));
    circle.emplace(std::move(*checked), trust.circle_key_id);
  }
  std::optional<crypto::PublicKey> pinned;
  if (trust.pinned_public_key) {
    auto checked = keys::key32<crypto::PublicKey>(*trust.pinned_public_key, "pinned_public_key");
    if (!checked) return std::unexpected(std::move(checked.error()));
    pinned = *checked;
  }
  // The spans point into `circle` and `pinned`, which is why those are declared outside the blocks
  // that fill them and must outlive the call below. An absent key gives an empty span, a present
  // one a span of length 1.
  const file::TrustedKeys trusted{
      .circle_keys = circle ? std::span<const file::CircleKey>(&*circle, 1)
                            : std::span<const file::CircleKey>(),
      .pinned_public_keys = pinned ? std::span<const crypto::PublicKey>(&*pinned, 1)
                                   : std::span<const crypto::PublicKey>(),
  };

  auto report = file::verify_wav(wav, trusted);
  if (!report) return std::unexpected(file_error(report.error()));
  return *std::move(report);
}

}  // namespace orsena::ffi::seal
