#pragma once
// The RIFF/WAVE container: a strict reader of 16-bit integer PCM files and the writer of sealed
// files. Everything the reader returns is a view into the caller's bytes.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orsena::core::wav {

using Bytes = std::span<const std::uint8_t>;
using ChunkId = std::array<std::uint8_t, 4>;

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

// One chunk in file order. `body` excludes the pad byte after an odd-sized body.
struct Chunk {
  ChunkId id;
  Bytes body;
};

struct ParsedWav {
  std::vector<Chunk> chunks;  // every chunk, in file order; never empty
  Bytes data;                 // body of the data chunk
  std::optional<Bytes> seal;  // body of the ORSN chunk, if any
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;

  // Bytes per frame: one 16-bit sample per channel.
  [[nodiscard]] std::uint64_t frame_size() const noexcept { return 2u * std::uint64_t{channels}; }
  [[nodiscard]] std::uint64_t n_frames() const noexcept { return data.size() / frame_size(); }
};

// Checks that `file` is a well-formed RIFF/WAVE file of 16-bit integer PCM. The result points
// into `file`, which must outlive it.
[[nodiscard]] std::expected<ParsedWav, WavError> parse(Bytes file);

// Appends one chunk (header, body, pad byte) to `out`. Fails only with TooLarge, leaving `out`
// unchanged.
[[nodiscard]] std::expected<void, WavError> push_chunk(std::vector<std::uint8_t>& out, ChunkId id,
                                                       Bytes body);

// Length of the file that write_sealed() makes from `input` and a seal body of `seal_body_len`
// bytes, or TooLarge.
[[nodiscard]] std::expected<std::uint64_t, WavError> sealed_size(const ParsedWav& input,
                                                                 std::uint64_t seal_body_len) noexcept;

// Writes the sealed file into `out`, which holds exactly sealed_size() bytes. Lets a caller
// place the file straight into memory it already owns.
void write_sealed_into(const ParsedWav& input, Bytes seal_body, std::span<std::uint8_t> out) noexcept;

// Every chunk of `input` except a seal chunk, in file order, then a new seal chunk with
// `seal_body`, under a fresh RIFF header.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, WavError> write_sealed(const ParsedWav& input,
                                                                              Bytes seal_body);

}  // namespace orsena::core::wav
