/*
 * Checks key arguments, runs the core's sealing or verification on a WAV file and converts a core
 * refusal into an OrsenaError that carries the same message. Keys are held in local copies, and
 * those holding secrets are put under a WipeOnExit guard as soon as they exist. Verification
 * passes the core pointers to these locals, so they have to stay alive until the report is back.
 */
#include "seal/operations.h"

#include <string>
#include <utility>

#include "boundary/results.h"
#include "file/seal.h"
#include "file/verify.h"
#include "keys/key32.h"

namespace orsena::ffi::seal {
namespace {

namespace file = core::file;

// Circle maps to Circle, and any other value becomes Public.
file::SealMode core_mode(types::SealMode mode) noexcept {
  return mode == types::SealMode::Circle ? file::SealMode::Circle : file::SealMode::Public;
}

types::OrsenaError file_error(const file::FileError& e) {
  return types::OrsenaError::file(std::string(file::message(e)));
}

}  // namespace

std::expected<boundary::OwnedBuffer, types::OrsenaError> seal_wav(
    boundary::ConsumableBytes& wav, types::SealMode mode, ByteView key, std::uint32_t key_id,
    std::uint64_t created_unix, std::uint32_t counter, std::uint32_t chunk_frames) {
  auto checked = keys::key32(key, "key");
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Set up before the first step that can fail after the key check, so the guard covers the error
  // returns as well as both successful ones.
  keys::WipeOnExit wipe(*checked);

  auto prepared = file::prepare_seal(wav.bytes(), core_mode(mode), *checked, key_id, created_unix,
                                     counter, chunk_frames);
  if (!prepared) return std::unexpected(file_error(prepared.error()));
  // When the file can't be sealed in place, the result goes into a new buffer of the prepared size
  // and `wav` keeps its storage.
  if (!prepared->can_write_in_place()) {
    boundary::OwnedBuffer out = boundary::byte_string_buffer(prepared->size());
    prepared->write_into(boundary::byte_string_body(out));
    return out;
  }
  // The argument's storage already holds the count and the input file: grown, it becomes the
  // result, and the audio never moves.
  boundary::OwnedBuffer out = boundary::reuse_byte_string(wav.take(), prepared->size());
  prepared->write_in_place(boundary::byte_string_body(out));
  return out;
}

std::expected<types::Report, types::OrsenaError> verify_wav(ByteView wav,
                                                            const types::Trust& trust) {
  // Both key lengths are checked before the file is looked at, whatever it turns out to hold.
  keys::Key32 circle_key{};
  // Guards the outer copy from the start, so it is also covered when the pinned key's check
  // returns early.
  keys::WipeOnExit wipe(circle_key);
  keys::Key32 pinned_public_key{};
  file::TrustedKeys trusted{.circle_key_id = trust.circle_key_id};
  if (trust.circle_key) {
    auto checked = keys::key32(*trust.circle_key, "circle_key");
    if (!checked) return std::unexpected(std::move(checked.error()));
    // `checked` is a second copy of the secret with a shorter life, so it needs its own guard
    // within this block.
    keys::WipeOnExit wipe_copy(*checked);
    circle_key = *checked;
    trusted.circle_key = &circle_key;
  }
  // No guard here, since a public key is not a secret. The pointer in `trusted` is set only when a
  // key was given, and stays unset otherwise.
  if (trust.pinned_public_key) {
    auto checked = keys::key32(*trust.pinned_public_key, "pinned_public_key");
    if (!checked) return std::unexpected(std::move(checked.error()));
    pinned_public_key = *checked;
    trusted.pinned_public_key = &pinned_public_key;
  }

  auto report = file::verify_wav(wav, trusted);
  if (!report) return std::unexpected(file_error(report.error()));
  return *std::move(report);
}

}  // namespace orsena::ffi::seal
