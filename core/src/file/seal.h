#pragma once
// Sealing: digest the audio, build and authenticate the manifest, and write the file again with
// the seal chunk last.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/ed25519.h"
#include "crypto/secret_key.h"
#include "crypto/sha256.h"
#include "file/error.h"
#include "file/manifest.h"
#include "file/types.h"
#include "wav/format.h"
#include "wav/sealed_file.h"
#include "wav/wav.h"

namespace orsena::core::file {

class PreparedSeal;
class RecordingSeal;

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
  // Public mode, with a seed that stays with whoever keeps it (an SSH agent, a token, a platform
  // keystore): the public key it signs for, borrowed for the call. `key` is then never read (an
  // empty SecretKey will do): the seal is finished with the keeper's signature over to_sign(),
  // by finish_signed() or sign(), byte for byte the seal that the seed itself would give.
  const crypto::PublicKey* signer = nullptr;
};

// Sealing in steps, for a client that reads the audio in pieces or on several threads instead
// of holding the file, as PendingVerification is for verification: begin_seal() makes every
// decision that comes before the audio (the refusals, the manifest header, the sealed file's
// plan), the client carries out the plan's pieces (wav::SealedFile), digests the audio's chunks
// (file::DigestStream) and records them, and finish() gives the body of the plan's Seal piece.
// The digests are recorded by chunk, never handed over all at once. A recording whose length is
// known only at its end (one still being written to a pipe) is sealed by RecordingSeal
// (recording_seal.h), which comes here once it has ended.
class PendingSeal {
 public:
  // What the manifest declares: the key identifier actually written, the chunk count, and the
  // rest of the header.
  [[nodiscard]] const Header& header() const noexcept { return header_; }
  // Bytes per chunk of the audio, and how many chunks there are: the digests to record.
  [[nodiscard]] std::uint64_t chunk_size() const noexcept { return chunk_size_; }
  [[nodiscard]] std::uint64_t audio_chunks() const noexcept { return digests_.size(); }
  // The sealed file: its length and its pieces in order.
  [[nodiscard]] const wav::SealedFile& file() const noexcept { return file_; }
  // Takes the digests of chunks first_chunk, first_chunk + 1, ... Ranges that do not overlap may
  // be recorded from several threads at once. A range past audio_chunks() is a caller's bug and
  // throws std::out_of_range.
  void record(std::uint64_t first_chunk, std::span<const crypto::Digest> digests);
  // The seal chunk body: manifest bytes, then the authenticator. Every chunk must have been
  // recorded. A seal begun with a signer has no key to finish with: that throws
  // std::logic_error.
  [[nodiscard]] std::vector<std::uint8_t> finish() const;
  // With a signer: what it signs (plain Ed25519), the public label and then the manifest bytes.
  // Every chunk must have been recorded. Without one, std::logic_error.
  [[nodiscard]] std::vector<std::uint8_t> to_sign() const;
  // With a signer: the seal chunk body closed by `signature`, which must verify over to_sign()
  // under the signer's public key; one that does not is refused (FileErrorKind::BadSignature),
  // so that no seal is ever written that its own verification would call broken.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, FileError> finish_signed(
      const crypto::Signature& signature) const;

 private:
  friend std::expected<PendingSeal, FileError> begin_seal(const wav::Layout&, const SealOptions&);
  friend std::expected<PreparedSeal, FileError> prepare_seal(bytes::View, const SealOptions&);
  friend class RecordingSeal;
  // With a signer: the body finish_signed() closes, its signature still zero.
  [[nodiscard]] std::vector<std::uint8_t> unsigned_body() const;
  Header header_;
  std::uint64_t chunk_size_ = 0;
  const crypto::SecretKey* key_ = nullptr;  // none with a signer
  crypto::PublicKey public_key_{};  // public mode only
  wav::SealedFile file_;
  std::vector<crypto::Digest> digests_;
};

// Refuses a chunk_frames of 0, empty audio, more than MAX_CHUNKS chunks and a sealed file past
// the RIFF limit, in that order. The key (or signer) of `options` must outlive the pending seal.
// A signer outside public mode is a caller's bug and throws std::logic_error.
[[nodiscard]] std::expected<PendingSeal, FileError> begin_seal(const wav::Layout& input,
                                                               const SealOptions& options);

// The refusals of begin_seal() alone, for a sealer that learns the audio's length as it grows
// and stops as soon as a file of that length could no longer be sealed.
[[nodiscard]] std::expected<void, FileError> check_seal(const wav::Layout& input,
                                                      const SealOptions& options);

// The text for a refusal of begin_seal(): message(), but a sealed file past the RIFF limit, which
// message() can name only as the container's refusal, says why in full.
[[nodiscard]] std::string_view seal_refusal(const FileError& e) noexcept;

// A seal that is ready to be written: the parsed input and the finished seal chunk body. It
// points into the input bytes, which write_into() reads and must outlive it.
class PreparedSeal {
 public:
  // Length of the sealed file.
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  // What the manifest declares: the key identifier actually written, the chunk count, and the
  // rest of the header.
  [[nodiscard]] const Header& header() const noexcept { return header_; }
  // The finished seal chunk body: manifest bytes, then the authenticator (whose signature is
  // still zero while awaits_signature()).
  [[nodiscard]] bytes::View seal_body() const noexcept { return body_; }
  // Prepared with a signer (SealOptions::signer) and not yet signed: to_sign() is what the
  // signer signs, and sign() closes the seal with its signature.
  [[nodiscard]] bool awaits_signature() const noexcept { return awaits_signature_; }
  [[nodiscard]] std::vector<std::uint8_t> to_sign() const;
  // Refuses a signature that does not verify under the signer's public key
  // (FileErrorKind::BadSignature), and leaves the seal awaiting one. Only while
  // awaits_signature(); else std::logic_error.
  [[nodiscard]] std::expected<void, FileError> sign(const crypto::Signature& signature);
  // Writes the sealed file into `out`, which holds exactly size() bytes. Not while
  // awaits_signature() (std::logic_error), nor write_in_place().
  void write_into(std::span<std::uint8_t> out) const;

  // Whether the sealed file is the input with a few bytes changed and the seal chunk appended:
  // true unless the input has a seal chunk, which would have to go from the middle.
  [[nodiscard]] bool can_write_in_place() const noexcept {
    return !input_.seal && !input_.layout.extensible;
  }
  // Finishes the sealed file over the input itself, copying no audio: `file` holds exactly
  // size() bytes and starts with the input file, unchanged, wherever it lives now (its storage
  // may have grown and moved since prepare_seal). Only when can_write_in_place().
  void write_in_place(std::span<std::uint8_t> file) const;

 private:
  friend std::expected<PreparedSeal, FileError> prepare_seal(bytes::View, const SealOptions&);
  wav::ParsedWav input_;
  Header header_;
  std::vector<std::uint8_t> body_;
  std::size_t size_ = 0;
  bool awaits_signature_ = false;
};

// Every step of sealing but the writing of the output (and, with a signer, its signature).
[[nodiscard]] std::expected<PreparedSeal, FileError> prepare_seal(bytes::View wav,
                                                                  const SealOptions& options);

// The sealed file as a new vector. Not with a signer (std::logic_error).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, FileError> seal_wav(
    bytes::View wav, const SealOptions& options);

}  // namespace orsena::core::file
