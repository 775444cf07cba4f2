#pragma once
// Sealing a recording while it is being written: its head (wav::read_stream_head()) first, then
// its audio piece by piece as it arrives, the length known only at the end. The sealed file is
// written as it comes: its opening first, the audio at audio_at() onwards as it is added, and at
// the end the rest, which also puts the true sizes into the opening. The result is the same as
// sealing the finished file, the same head with true sizes and the same audio, with the same
// options. Memory does not grow with the audio but for the 32-byte digest of each chunk.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "crypto/chunk_digests.h"
#include "crypto/sha256.h"
#include "file/digests.h"
#include "file/error.h"
#include "file/seal.h"
#include "file/types.h"
#include "wav/sealed_file.h"
#include "wav/wav.h"

namespace orsena::core::file {

// What is left to write of a sealed recording once the audio is written.
class SealedRecording {
 public:
  // What the manifest declares.
  [[nodiscard]] const Header& header() const noexcept { return header_; }
  // The sealed file's length.
  [[nodiscard]] std::uint64_t size() const noexcept { return file_.size(); }
  // Sealed with a signer (SealOptions::signer) and not yet signed: to_sign() is what it signs,
  // and sign() closes the seal, refusing a signature that does not verify
  // (FileErrorKind::BadSignature). Each only while awaits_signature(); else a broken precondition
  // (file::broken_precondition).
  [[nodiscard]] bool awaits_signature() const noexcept { return awaits_signature_; }
  [[nodiscard]] std::vector<std::uint8_t> to_sign() const;
  [[nodiscard]] std::expected<void, FileError> sign(const crypto::Signature& signature);
  // The seal chunk's body, for a detached copy of the seal.
  [[nodiscard]] bytes::View seal_body() const noexcept { return body_; }
  // Every stretch of the sealed file but the audio, in file order, as its offset and its bytes
  // (valid during the call): the opening again, now with its true sizes, and the seal chunk. False
  // when `visit` returns false, which stops the walk. Not while awaits_signature()
  // (a broken precondition, file::broken_precondition).
  [[nodiscard]] bool for_each_piece(
      const std::function<bool(std::uint64_t at, bytes::View bytes)>& visit) const;

 private:
  friend class RecordingSeal;
  std::vector<std::uint8_t> head_;
  std::uint64_t audio_len_ = 0;
  std::uint64_t audio_at_ = 0;
  wav::SealedFile file_;
  Header header_;
  std::vector<std::uint8_t> body_;
  std::optional<PendingSeal> pending_;  // while awaiting its signature
  bool awaits_signature_ = false;
};

class RecordingSeal {
 public:
  // The sealed file's bytes up to its audio, as they will be but for the RIFF size and the data
  // size, which the end writes again.
  [[nodiscard]] bytes::View opening() const noexcept { return opening_; }
  // Where the audio goes in the sealed file: right after the opening.
  [[nodiscard]] std::uint64_t audio_at() const noexcept { return opening_.size(); }
  // The audio added so far.
  [[nodiscard]] std::uint64_t audio_len() const noexcept { return audio_len_; }

  // The next bytes of the audio, of any length, hashed as they come. Refuses, as sealing the
  // finished file would, once the whole frames so far make a file that can no longer be sealed:
  // more than MAX_CHUNKS chunks, or a file past the RIFF limit. After a refusal the seal is
  // spent.
  [[nodiscard]] std::expected<void, FileError> add(bytes::View audio);

  // After the last piece: the refusals of the finished file (a last frame cut short, no audio)
  // and what remains to be written.
  [[nodiscard]] std::expected<SealedRecording, FileError> finish() &&;

 private:
  friend std::expected<RecordingSeal, FileError> begin_recording_seal(bytes::View,
                                                                      const SealOptions&);
  explicit RecordingSeal(const SealOptions& options) noexcept : options_(options) {}
  [[nodiscard]] std::expected<wav::Layout, FileError> layout_with(std::uint64_t audio_len) const;

  SealOptions options_;
  std::vector<std::uint8_t> head_;
  std::vector<std::uint8_t> opening_;
  std::uint64_t frame_size_ = 0;
  std::uint64_t chunk_size_ = 0;
  std::uint64_t audio_len_ = 0;
  DigestStream digests_{1};
};

// Starts sealing the recording whose head is `head`, as wav::read_stream_head() found it
// (Streamed): refuses a chunk_frames of 0 and a head the reader refuses. The key of `options`
// must outlive the seal.
[[nodiscard]] std::expected<RecordingSeal, FileError> begin_recording_seal(
    bytes::View head, const SealOptions& options);

}  // namespace orsena::core::file
