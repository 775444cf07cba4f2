#pragma once
// Sealing: digest the audio, build and authenticate the manifest, and write the file again with
// the seal chunk last.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "file/error.h"
#include "file/types.h"
#include "wav/wav.h"

namespace orsena::core::file {

// A seal that is ready to be written: the parsed input and the finished seal chunk body. It
// points into the input bytes, which write_into() reads and must outlive it.
class PreparedSeal {
 public:
  // Length of the sealed file.
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // The finished seal chunk body: manifest bytes, then the authenticator.
  [[nodiscard]] crypto::Bytes seal_body() const noexcept;
  // Writes the sealed file into `out`, which holds exactly size() bytes.
  void write_into(std::span<std::uint8_t> out) const noexcept;

  // Whether the sealed file is the input with a few bytes changed and the seal chunk appended:
  // true unless the input has a seal chunk, which would have to go from the middle.
  [[nodiscard]] bool can_write_in_place() const noexcept { return !input_.seal; }
  // Finishes the sealed file over the input itself, copying no audio: `file` holds exactly
  // size() bytes and starts with the input file, unchanged, wherever it lives now (its storage
  // may have grown and moved since prepare_seal). Only when can_write_in_place().
  void write_in_place(std::span<std::uint8_t> file) const noexcept;

 private:
  friend std::expected<PreparedSeal, FileError> prepare_seal(crypto::Bytes, SealMode,
                                                             const crypto::Key32&, std::uint32_t,
                                                             std::uint64_t, std::uint32_t,
                                                             std::uint32_t);
  wav::ParsedWav input_;
  // The label of the mode, then the seal chunk body, so that the signed message is a prefix.
  std::vector<std::uint8_t> buffer_;
  std::size_t size_ = 0;
};

// Every step of sealing but the writing of the output. `key` is the circle secret or the seed;
// `key_id` is written only in circle mode.
[[nodiscard]] std::expected<PreparedSeal, FileError> prepare_seal(
    crypto::Bytes wav, SealMode mode, const crypto::Key32& key, std::uint32_t key_id,
    std::uint64_t created_unix, std::uint32_t counter, std::uint32_t chunk_frames);

// Seals `wav` straight into memory from `allocate`, which is called once with the final size
// and returns a span of exactly that many bytes. The audio is copied once, into that span.
template <typename Allocate>
requires std::invocable<Allocate&, std::size_t>
[[nodiscard]] std::expected<std::span<std::uint8_t>, FileError> seal_wav_into(
    crypto::Bytes wav, SealMode mode, const crypto::Key32& key, std::uint32_t key_id,
    std::uint64_t created_unix, std::uint32_t counter, std::uint32_t chunk_frames,
    Allocate&& allocate) {
  auto prepared = prepare_seal(wav, mode, key, key_id, created_unix, counter, chunk_frames);
  if (!prepared) return std::unexpected(prepared.error());
  const std::span<std::uint8_t> out = allocate(prepared->size());
  prepared->write_into(out);
  return out;
}

// The sealed file as a new vector.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FileError> seal_wav(
    crypto::Bytes wav, SealMode mode, const crypto::Key32& key, std::uint32_t key_id,
    std::uint64_t created_unix, std::uint32_t counter, std::uint32_t chunk_frames);

}  // namespace orsena::core::file
