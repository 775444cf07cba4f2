#pragma once
// Sealing: digest the audio, build and authenticate the manifest, and write the file again with
// the seal chunk last.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "crypto/secret_key.h"
#include "crypto/sha256.h"
#include "file/error.h"
#include "file/manifest.h"
#include "file/types.h"
#include "wav/format.h"
#include "wav/wav.h"

namespace orsena::core::file {

// What the sealer chooses. Named fields, so that the three 32-bit values cannot be swapped
// without anyone noticing.
struct SealOptions {
  SealMode mode = SealMode::Circle;
  // The circle secret or the seed, by mode. Borrowed for the call.
  const crypto::SecretKey& key;
  // Written into circle-mode manifests; public mode always writes the public key's identifier.
  std::uint32_t key_id = 0;
  std::uint64_t created_unix = 0;
  std::uint32_t counter = 0;
  // Frames per chunk, the unit of tamper localization; at least 1.
  std::uint32_t chunk_frames = 0;
};

// What sealing decides before it reads the audio: the manifest header (the key identifier
// actually written, the chunk count) and the refusals that do not need the audio. A client that
// reads the audio in pieces digests it (file::DigestStream) and asks for the seal body.
class SealPlan {
 public:
  [[nodiscard]] const Header& header() const noexcept { return header_; }
  // Bytes per chunk of the audio.
  [[nodiscard]] std::uint64_t chunk_size() const noexcept { return chunk_size_; }
  // Length of the seal chunk body: manifest bytes, then the authenticator.
  [[nodiscard]] std::size_t seal_body_size() const noexcept;
  // The seal chunk body over `digests`, one per chunk in chunk order, authenticated under `key`,
  // the same key the plan was made with.
  [[nodiscard]] std::vector<std::uint8_t> seal_body(std::span<const crypto::Digest> digests,
                                                    const crypto::SecretKey& key) const;

 private:
  friend std::expected<SealPlan, FileError> plan_seal(const wav::Format&, const SealOptions&);
  Header header_;
  std::uint64_t chunk_size_ = 0;
  crypto::PublicKey public_key_{};  // public mode only
};

// Refuses a chunk_frames of 0, empty audio and more than MAX_CHUNKS chunks, in that order.
[[nodiscard]] std::expected<SealPlan, FileError> plan_seal(const wav::Format& format,
                                                           const SealOptions& options);

// A seal that is ready to be written: the parsed input and the finished seal chunk body. It
// points into the input bytes, which write_into() reads and must outlive it.
class PreparedSeal {
 public:
  // Length of the sealed file.
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // What the manifest declares: the key identifier actually written, the chunk count, and the
  // rest of the header.
  [[nodiscard]] const Header& header() const noexcept { return header_; }
  // The finished seal chunk body: manifest bytes, then the authenticator.
  [[nodiscard]] bytes::View seal_body() const noexcept { return body_; }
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
  friend std::expected<PreparedSeal, FileError> prepare_seal(bytes::View, const SealOptions&);
  wav::ParsedWav input_;
  Header header_;
  std::vector<std::uint8_t> body_;
  std::size_t size_ = 0;
};

// Every step of sealing but the writing of the output.
[[nodiscard]] std::expected<PreparedSeal, FileError> prepare_seal(bytes::View wav,
                                                                  const SealOptions& options);

// The sealed file as a new vector.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FileError> seal_wav(
    bytes::View wav, const SealOptions& options);

}  // namespace orsena::core::file
