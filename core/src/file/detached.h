#pragma once
// A detached seal: the body of a seal chunk kept in a file of its own, beside a recording that
// stays as it is, for audio that passes through tools which drop the chunk. The body is kept
// byte for byte, so every reader of seal chunks reads it, behind a header of its own:
//
//   offset  size  field
//        0     8  magic: 0x89 'O' 'R' 'S' 'N' '\r' '\n' 0x1a
//        8     1  version: 1
//        9     4  length of the body, unsigned, big-endian
//       13     -  the seal chunk's body, exactly that long, and nothing after it
//
// The magic's first byte is no ASCII and it holds a CR LF and a ^Z, so that a transfer that
// mangles text (line ends, a stop at ^Z) is caught before anything else is read; it never
// begins a RIFF file, so a detached seal and a recording cannot be taken for each other.
// docs/detached-seals.md describes the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "bytes/view.h"
#include "crypto/sha256.h"
#include "file/manifest.h"
#include "text/rows.h"
#include "wav/format.h"

namespace orsena::core::file {

inline constexpr std::array<std::uint8_t, 8> kDetachedMagic = {0x89, 'O',  'R',  'S',
                                                               'N',  '\r', '\n', 0x1a};
inline constexpr std::uint8_t kDetachedVersion = 1;
inline constexpr std::size_t kDetachedHeaderLen = 13;
// The longest detached seal that can hold a seal that decodes; a reader need not read past it.
inline constexpr std::size_t kMaxDetachedLen = kDetachedHeaderLen + kMaxSealBodyLen;

// Why bytes are not a detached seal this library reads, in the order the reader decides.
enum class DetachedError : std::uint8_t {
  NotDetached,         // too short for the magic, or another magic
  UnsupportedVersion,  // a version this library does not read; nothing after it is judged
  TooLarge,            // longer than any seal it can hold (kMaxDetachedLen)
  Truncated,           // shorter than its header or the length it declares
  TrailingBytes,       // longer than the length it declares
};

inline constexpr text::Row<DetachedError> kDetachedErrorMessages[] = {
    {DetachedError::NotDetached, "not a detached seal"},
    {DetachedError::UnsupportedVersion, "a detached seal of a version this orsena does not read"},
    {DetachedError::TooLarge, "too large to be a detached seal"},
    {DetachedError::Truncated, "a detached seal cut short"},
    {DetachedError::TrailingBytes, "a detached seal with bytes after its end"},
};

[[nodiscard]] std::string_view message(DetachedError e) noexcept;

// The seal chunk body that `file` holds, as a view into it; the body itself is not judged here
// (decode_manifest() and begin_verify() do that, as for a body in a seal chunk).
[[nodiscard]] std::expected<bytes::View, DetachedError> read_detached(bytes::View file);

// The detached seal of a seal chunk body, which is at most kMaxSealBodyLen bytes long (as every
// body a sealer makes is); a longer one is a caller's bug (file::broken_precondition()).
[[nodiscard]] std::vector<std::uint8_t> encode_detached(bytes::View body);

// Whether a seal body is the seal of a recording, with no key: for putting a detached seal back
// into a recording (seal --attach) only when it is that recording's, where a seal that is not
// would make a file that reads as altered. It says nothing of who sealed; verification does.
// The client digests the audio's chunks and records them, as for PendingVerification.
enum class MatchRefusal : std::uint8_t {
  Malformed,           // the body is no manifest
  UnsupportedVersion,  // of a manifest version this library does not read
  FormatDiffers,       // sealed for audio of another rate, channel count or length
};

class PendingMatch {
 public:
  [[nodiscard]] const Manifest& manifest() const noexcept { return manifest_; }
  [[nodiscard]] std::uint64_t chunk_size() const noexcept { return chunk_size_; }
  [[nodiscard]] std::uint64_t audio_chunks() const noexcept { return differs_.size(); }
  // As PendingVerification::first_index(): the index of the audio's first chunk in its digests.
  [[nodiscard]] std::uint32_t first_index() const noexcept { return first_chunk_; }
  // As PendingVerification::record(): ranges that do not overlap may come from several threads;
  // a range past audio_chunks() is a caller's bug (file::broken_precondition()).
  void record(std::uint64_t first_chunk, std::span<const crypto::Digest> recomputed);
  // The chunks whose audio is not what was sealed, in order; empty when all of it is.
  [[nodiscard]] std::vector<std::uint32_t> finish() const;

 private:
  friend std::expected<PendingMatch, MatchRefusal> begin_match(const wav::Format&, bytes::View,
                                                               std::uint32_t, std::uint32_t);
  Manifest manifest_;
  std::uint32_t first_chunk_ = 0;
  std::uint64_t chunk_size_ = 0;
  std::vector<std::uint8_t> differs_;
};

// `body` must outlive the pending match. With `n_chunks`, the audio is that of an excerpt
// (excerpt.h): chunks first_chunk to first_chunk + n_chunks - 1 of the recording sealed, which
// are then all it is matched with; chunks the seal does not have make the body Malformed.
[[nodiscard]] std::expected<PendingMatch, MatchRefusal> begin_match(const wav::Format& format,
                                                                   bytes::View body,
                                                                   std::uint32_t first_chunk = 0,
                                                                   std::uint32_t n_chunks = 0);

}  // namespace orsena::core::file
