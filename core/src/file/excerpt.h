#pragma once
// Excerpts: some whole chunks of a sealed recording, in a WAV file of their own, with the proof of
// where they came from in a chunk of its own id (ORSX, never the seal chunk's): which chunks of
// the original they are, and the original's seal chunk body unchanged, whose digests check them.
// A reader of seal chunks alone sees an excerpt as an unsealed file. The body of the proof chunk,
// integers big-endian as in the manifest:
//
//   offset  size  field
//        0     4  magic "ORSX"
//        4     1  version: 1
//        5     4  the first chunk of the original the excerpt holds
//        9     4  how many chunks it holds, at least 1
//       13     4  N, the length of the original's seal chunk body
//       17     N  that body, and nothing after it
//
// What an excerpt gives away of the whole: what the seal declares (its length, time, counter, the
// key) and the digest of every chunk, none of its other audio. docs/excerpts.md describes it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bytes/view.h"
#include "file/manifest.h"
#include "file/report.h"
#include "text/rows.h"
#include "wav/format.h"
#include "wav/source.h"
#include "wav/wav.h"

namespace orsena::core::file {

inline constexpr wav::ChunkId kExcerptId{'O', 'R', 'S', 'X'};
inline constexpr std::uint8_t kExcerptVersion = 1;
inline constexpr std::size_t kExcerptHeaderLen = 17;
// The longest proof body that can hold a seal that decodes.
inline constexpr std::size_t kMaxExcerptBodyLen = kExcerptHeaderLen + kMaxSealBodyLen;

// Which chunks of the original an excerpt holds, and the original's seal chunk body (a view into
// the proof it was read from).
struct Excerpt {
  std::uint32_t first_chunk = 0;
  std::uint32_t n_chunks = 0;
  bytes::View seal_body;
};

enum class ExcerptError : std::uint8_t {
  Malformed,           // not a proof of this form, or cut short, or with bytes after it
  UnsupportedVersion,  // the magic, then a version this library does not read
};

// The proof in an excerpt chunk's body. The seal body is judged later, with the audio.
[[nodiscard]] std::expected<Excerpt, ExcerptError> read_excerpt(bytes::View body);
// The body of the excerpt chunk for `e`, whose seal body is at most kMaxSealBodyLen bytes (a
// longer one is a caller's bug (file::broken_precondition()).
[[nodiscard]] std::vector<std::uint8_t> encode_excerpt(const Excerpt& e);

// Where the excerpt chunk is in a file the reader accepted, if it has one; the first, when a
// file has several, and then `several` is set, which makes the proof malformed. False when a
// read fails.
struct FoundExcerpt {
  std::optional<wav::Extent> chunk;
  bool several = false;
};
[[nodiscard]] bool find_excerpt(wav::Source& file, FoundExcerpt* found);

// A stretch of a sealed recording in whole chunks: chunks first_chunk to first_chunk + n_chunks
// - 1, and the frames they hold, from_frame to to_frame (past the last), of of_frames in all.
struct Stretch {
  std::uint32_t first_chunk = 0;
  std::uint32_t n_chunks = 0;
  std::uint64_t from_frame = 0;
  std::uint64_t to_frame = 0;
  std::uint64_t of_frames = 0;
  std::uint32_t of_chunks = 0;

  friend bool operator==(const Stretch&, const Stretch&) = default;
};

// The frames of chunks [first_chunk, first_chunk + n_chunks) of the recording that `h` declares,
// or nothing when they are not all in it (or n_chunks is 0).
[[nodiscard]] std::optional<Stretch> stretch_of(const Header& h, std::uint32_t first_chunk,
                                                std::uint32_t n_chunks) noexcept;

// That a file is an excerpt, and where its proof places it in the original: no stretch when the
// proof is not whole, its seal does not decode, or it names chunks the seal does not have.
struct ExcerptPlace {
  std::optional<Stretch> stretch;
};
[[nodiscard]] ExcerptPlace place_of(const std::expected<Excerpt, ExcerptError>& proof);

// A modified range of an excerpt that lies at `stretch`, in the original's chunks and frames.
[[nodiscard]] ModifiedRange in_original(const Stretch& stretch, const ModifiedRange& m) noexcept;

// The whole chunks that hold frames [from_frame, to_frame) of a recording (or of an excerpt of
// one) that starts at chunk `base_chunk` of the recording `h` declares and holds `n_frames`:
// the stretch is widened to chunk boundaries, and is in the numbering of the original. Nothing
// when from_frame >= to_frame or to_frame > n_frames.
[[nodiscard]] std::optional<Stretch> widen(const Header& h, std::uint32_t base_chunk,
                                           std::uint64_t n_frames, std::uint64_t from_frame,
                                           std::uint64_t to_frame) noexcept;

// The file an excerpt is written as: a plain 16-bit PCM header, the audio of its chunks exactly,
// then the excerpt chunk. `head` goes before the audio, `tail` after it; the audio is `audio_len`
// bytes, taken from `audio_offset` bytes into the data of the recording it is cut from. Refused
// with WavError::TooLarge when it would pass the RIFF limit.
struct Clip {
  std::vector<std::uint8_t> head;
  std::uint64_t audio_offset = 0;
  std::uint64_t audio_len = 0;
  std::vector<std::uint8_t> tail;
};
[[nodiscard]] std::expected<Clip, wav::WavError> plan_clip(const wav::Format& source,
                                                           std::uint32_t source_base_chunk,
                                                           const Stretch& stretch,
                                                           std::uint32_t chunk_frames,
                                                           bytes::View seal_body);

}  // namespace orsena::core::file
