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

#include "bytes/view.h"
#include "file/error.h"
#include "file/report.h"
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

}  // namespace orsena::core::file
