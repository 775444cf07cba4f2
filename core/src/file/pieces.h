#pragma once
// Verification of a recording that the caller holds only in pieces, in steps that keep no state
// between them: the caller carries what it has read, and each step says what it needs next.
//
//   1. verify_step with the pieces read so far (the file's first 64 KiB, say) and no digests:
//      it answers NeedBytes (a range to read and add) until it has every chunk header and the
//      seal's body, then NeedDigests (where the audio is, and its chunk size), or Done when the
//      audio need not be read at all (no seal, a forged one, another format).
//   2. The caller digests the audio in pieces of whole chunks, in any order and on any threads
//      (file::piece_digests of each piece), and puts the digests together in chunk order.
//   3. verify_step with the same pieces and the digests: Done, with the report verify_wav gives
//      (verify_excerpt_wav's for an excerpt, whose place it gives too).
//
// Nothing ever holds the audio, so a recording of any length the container allows (4 GiB) is
// checked with the memory of its digests (32 bytes a chunk) and the pieces around the audio.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "bytes/view.h"
#include "file/error.h"
#include "file/report.h"
#include "file/seal.h"
#include "file/verify.h"
#include "wav/wav.h"

namespace orsena::core::file {

// Bytes of the file the caller has read: `bytes` are those at `offset`.
struct Piece {
  std::uint64_t offset = 0;
  bytes::View bytes;
};

struct VerifyStep {
  enum class Status : std::uint8_t {
    NeedBytes,    // read `need` (clipped to the file) and call again with it among the pieces
    NeedDigests,  // digest the audio, `audio`, in chunks of `chunk_size` bytes
    BadDigests,   // the digests given are not `audio_chunks` of 32 bytes
    Done,         // `report` is the outcome
  };
  Status status = Status::NeedBytes;
  wav::Extent need;
  wav::Extent audio;
  std::uint64_t chunk_size = 0;
  std::uint64_t audio_chunks = 0;
  // The index of the audio's first chunk in its digests (file::piece_digests' first_chunk is
  // this plus the piece's own first chunk): 0 for a whole recording, for an excerpt the chunk of
  // the original it starts with.
  std::uint32_t first_index = 0;
  std::optional<Report> report;
  // Set with the report when the file is an excerpt (excerpt.h), verified as one.
  std::optional<ExcerptPlace> excerpt;
};

// How much more than a step strictly needs it asks for at first, so that a file with its chunks
// spread out is read in few round trips; it asks for twice as much for each piece it already has,
// up to 256 times this.
inline constexpr std::uint64_t kStepReadAhead = 64 * 1024;

// One step of a verification in pieces of a file of `file_size` bytes. `digests` is empty or
// every chunk's digest, 32 bytes each, in chunk order. Fails only when the container refuses
// the file, as verify_wav does.
[[nodiscard]] std::expected<VerifyStep, FileError> verify_step(std::uint64_t file_size,
                                                               std::span<const Piece> pieces,
                                                               bytes::View digests,
                                                               const TrustedKeys& trust);

// Sealing in pieces, in steps that keep no state between them, as verification in pieces:
//
//   1. layout_from_pieces with the pieces read so far, until it no longer asks for bytes: where
//      the audio is, and the seal already there, if any.
//   2. seal_pieces with no digests: the chunk layout of the audio to digest (file::piece_digests
//      of pieces of whole chunks, in any order, on any threads), once every byte of the sealed
//      file that is not copied from the input is among the pieces.
//   3. seal_pieces with the digests: the sealed file as the pieces to write, each the bytes made
//      here (the headers, the seal) or a stretch of the input to copy as it is (the audio and the
//      larger chunks kept), so that the caller never holds the audio.
//
// The sealed file is byte for byte seal_wav's with the same options.

// What the file's chunk headers say, or the bytes to read first.
struct PiecesLayout {
  std::optional<wav::Extent> need;  // read these (clipped to the file) and call again
  wav::Layout layout;
  std::optional<bytes::View> seal_body;  // the seal already there, as much as is judged of it
};
[[nodiscard]] std::expected<PiecesLayout, FileError> layout_from_pieces(
    std::uint64_t file_size, std::span<const Piece> pieces);

// One stretch of the sealed file: `bytes` at `at`, or, with `from`, `len` bytes of the input at
// `from` copied to `at`.
struct SealedPiece {
  std::uint64_t at = 0;
  std::uint64_t len = 0;
  std::optional<std::uint64_t> from;
  std::vector<std::uint8_t> bytes;
};

struct SealStep {
  enum class Status : std::uint8_t {
    NeedBytes,      // read `need` and call again with it among the pieces
    AlreadySealed,  // the file carries a seal, and its replacement was not asked for
    NeedDigests,    // digest the audio, `audio`, in chunks of `chunk_size` bytes
    BadDigests,     // the digests given are not `audio_chunks` of 32 bytes
    Done,           // `sealed` is the sealed file, `sealed_size` bytes long
  };
  Status status = Status::NeedBytes;
  wav::Extent need;
  wav::Extent audio;
  std::uint64_t chunk_size = 0;
  std::uint64_t audio_chunks = 0;
  Header header;  // from NeedDigests on: what the manifest declares
  std::uint64_t sealed_size = 0;
  std::vector<SealedPiece> sealed;
};

// Steps 2 and 3 for the file of `input` (from layout_from_pieces of the same pieces). Refuses as
// begin_seal does. Not with a signer (a broken precondition).
[[nodiscard]] std::expected<SealStep, FileError> seal_pieces(std::uint64_t file_size,
                                                             std::span<const Piece> pieces,
                                                             const wav::Layout& input,
                                                             bytes::View digests,
                                                             const SealOptions& options);

}  // namespace orsena::core::file
