#pragma once
// The RIFF/WAVE container: a strict reader of 16-bit integer PCM files and the writer of sealed
// files. Everything the reader returns is a view into the caller's bytes.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "wav/chunks.h"
#include "wav/format.h"

namespace orsena::core::wav {

inline constexpr ChunkId kFmtId{'f', 'm', 't', ' '};
inline constexpr ChunkId kDataId{'d', 'a', 't', 'a'};
inline constexpr ChunkId kSealId{'O', 'R', 'S', 'N'};

// Why a file was refused, in declaration order; message() gives the display text.
enum class WavError : std::uint8_t {
  TooShort,
  NotRiffWave,
  ChunkPastEnd,
  NoFmt,
  NoData,
  DuplicateFmtOrData,
  DuplicateSeal,
  UnsupportedFormat,
  BadBlockAlign,
  PartialFrame,
  TrailingBytes,
  SizeMismatch,
  TooLarge,
};

[[nodiscard]] std::string_view message(WavError e) noexcept;

// Where a chunk body lies in the file.
struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;

  friend constexpr bool operator==(const Extent&, const Extent&) = default;
};

// What the reader accepts in a file, as places in it rather than views into it, so that it holds
// wherever the bytes are: in memory, moved since, or read bit by bit.
struct Layout {
  std::uint64_t file_size = 0;  // the chunks tile everything after the 12-byte RIFF header
  Extent fmt;
  Extent data;
  std::optional<Extent> seal;
  Format format;  // 16-bit, at least 1 channel, any sample rate (0 included)
  // The fmt chunk is the extensible form of 16-bit PCM, which only a reader that asks for it
  // accepts (Headers::Extensible); a sealed file made from it gets a plain 16-byte fmt chunk in
  // its place, over the same audio bytes.
  bool extensible = false;
};

// A file that parse() accepted. The views point into the parsed bytes. It is the same size for
// every file: the chunks are read again from the bytes whenever they are walked, never listed.
struct ParsedWav {
  bytes::View file;                 // the whole file
  bytes::View chunk_area;           // everything after "WAVE": the chunks, tiling it exactly
  bytes::View data;                 // body of the data chunk; a whole number of frames
  std::optional<bytes::View> seal;  // body of the ORSN chunk, if any
  Layout layout;                    // the same as places in the file, and the format

  [[nodiscard]] const Format& format() const noexcept { return layout.format; }
  // Every chunk, in file order, the fmt, data and seal chunks included; never empty.
  [[nodiscard]] Chunks chunks() const noexcept { return Chunks(chunk_area); }
};

// Checks that `file` is a well-formed RIFF/WAVE file of 16-bit integer PCM: every byte after
// the RIFF header belongs to a chunk header, body or pad byte, there is one fmt and one data
// chunk and at most one seal chunk. The result points into `file`, which must outlive it; no
// chunk body is copied. Errors TooShort to SizeMismatch come only from here.
[[nodiscard]] std::expected<ParsedWav, WavError> parse(bytes::View file);

// Length of the sealed file made from `input` and a seal body of `seal_body_len` bytes, or
// TooLarge when a body exceeds 2^32 - 1 bytes or the chunks exceed 2^32 - 5 bytes (the RIFF size
// would not fit 32 bits). Looks at the lengths of the views of `input` only, not at any bytes.
[[nodiscard]] std::expected<std::uint64_t, WavError> sealed_size(
    const ParsedWav& input, std::uint64_t seal_body_len) noexcept;

// The header of a plain file of 16-bit PCM, `format.n_frames` frames long: the RIFF header, a
// 16-byte fmt chunk and the data chunk's header, which the audio follows. The audio must fit a
// RIFF file (at most 2^32 - 37 bytes).
inline constexpr std::size_t kPlainHeaderLen = 44;
void write_plain_header(const Format& format,
                        std::span<std::uint8_t, kPlainHeaderLen> out) noexcept;

// Writes the sealed file into `out`, which must hold exactly the bytes that sealed_size() gave
// for the same `input` and `seal_body.size()` (so it cannot fail). Lets a caller place the file
// straight into memory it already owns. Carries out plan_sealed()'s plan (sealed_file.h).
void write_sealed_into(const ParsedWav& input, bytes::View seal_body, std::span<std::uint8_t> out);

// Makes the sealed file out of the input file itself, for an input without a seal chunk: `file`
// holds exactly the bytes that sealed_size() gave and starts with the input file, unchanged. Only
// the RIFF size and the pad bytes (set to 0x00) are rewritten and the seal chunk is appended; the
// result equals write_sealed_into()'s. Takes only the lengths of the views of `input`, never the
// bytes they point to, so the input may have moved (its storage grown) since it was parsed: the
// chunks are walked again in `file` itself.
void write_sealed_in_place(const ParsedWav& input, bytes::View seal_body,
                           std::span<std::uint8_t> file);

}  // namespace orsena::core::wav
