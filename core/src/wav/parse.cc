// The strict RIFF/WAVE reader. The checks below run in the order that decides which refusal a
// caller sees, so keep them in this order.

#include <cstdint>
#include <optional>

#include "bytes/reader.h"
#include "wav/layout.h"
#include "wav/wav.h"

namespace orsena::core::wav {

namespace {

using layout::kChunkHeaderLen;
using layout::kRiffHeaderLen;
using layout::kRiffId;
using layout::kWaveId;

// The RIFF size counts "WAVE" and the chunks, not the first 8 bytes.
constexpr std::uint64_t kRiffSizeExcluded = 8;
// "WAVE" and room for one chunk header.
constexpr std::uint64_t kMinRiffSizeWithChunk = 4 + kChunkHeaderLen;

// The leading fields of a fmt body.
struct FmtFields {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
};

// False when the body is shorter than 16 bytes.
bool read_fmt(Bytes body, FmtFields* f) noexcept {
  bytes::Reader r(body);
  return r.u16le(&f->format_tag) && r.u16le(&f->channels) && r.u32le(&f->sample_rate) &&
         r.skip(4) &&  // the byte rate, derived from the others; nothing here needs it
         r.u16le(&f->block_align) && r.u16le(&f->bits_per_sample);
}

constexpr std::uint16_t kFormatPcm = 1;

// The bodies of the chunks the rest of the library needs, gathered during the walk, and the
// first duplicate in file order, which decides the error.
struct Known {
  std::optional<Bytes> fmt;
  std::optional<Bytes> data;
  std::optional<Bytes> seal;
  std::optional<WavError> duplicate;

  void note(const Chunk& c) noexcept {
    if (duplicate) return;
    std::optional<Bytes>* slot = c.id == kFmtId    ? &fmt
                                 : c.id == kDataId ? &data
                                 : c.id == kSealId ? &seal
                                                   : nullptr;
    if (slot == nullptr) return;  // any other chunk is kept in the file and otherwise ignored
    if (*slot) {
      duplicate = c.id == kSealId ? WavError::DuplicateSeal : WavError::DuplicateFmtOrData;
      return;
    }
    *slot = c.body;
  }
};

}  // namespace

std::expected<ParsedWav, WavError> parse(Bytes file) {
  const std::uint64_t len = file.size();
  bytes::Reader r(file);
  ChunkId riff{};
  std::uint32_t riff_size32 = 0;
  ChunkId wave{};
  if (!(r.copy(riff) && r.u32le(&riff_size32) && r.copy(wave))) {
    return std::unexpected(WavError::TooShort);
  }
  if (riff != kRiffId || wave != kWaveId) return std::unexpected(WavError::NotRiffWave);

  const std::uint64_t riff_size = riff_size32;
  // The RIFF body must hold at least "WAVE".
  if (riff_size + kRiffSizeExcluded > len || riff_size < 4) {
    return std::unexpected(WavError::ChunkPastEnd);
  }
  if (riff_size + kRiffSizeExcluded < len) return std::unexpected(WavError::TrailingBytes);
  // From here the file ends exactly where the RIFF size says.
  if (riff_size < kMinRiffSizeWithChunk) {
    return std::unexpected(len == kRiffHeaderLen ? WavError::NoFmt : WavError::SizeMismatch);
  }

  // One pass over the chunk headers; bodies are only referenced, and only the known chunks are
  // kept. A duplicate is noted where it is met but reported after the walk, which decides first.
  const Bytes area = r.rest();
  Known known;
  bytes::Reader walk(area);
  do {
    Chunk chunk;
    // The loop runs only while a whole header is left, so what can be missing is the body.
    if (!read_chunk(walk, &chunk)) return std::unexpected(WavError::ChunkPastEnd);
    known.note(chunk);
    // Without its pad byte an odd last chunk falls short of what the RIFF size counts.
    if (!skip_pad(walk, chunk)) return std::unexpected(WavError::SizeMismatch);
  } while (walk.remaining() >= kChunkHeaderLen);
  // Left over: 1 to 7 stray bytes.
  if (!walk.empty()) return std::unexpected(WavError::SizeMismatch);

  if (known.duplicate) return std::unexpected(*known.duplicate);
  if (!known.fmt) return std::unexpected(WavError::NoFmt);
  if (!known.data) return std::unexpected(WavError::NoData);

  // Only plain 16-bit integer PCM; the extensible tag is refused as well.
  FmtFields f;
  if (!read_fmt(*known.fmt, &f) || f.format_tag != kFormatPcm || f.bits_per_sample != 16) {
    return std::unexpected(WavError::UnsupportedFormat);
  }
  const std::uint32_t frame_size = 2u * std::uint32_t{f.channels};
  if (f.channels == 0 || f.block_align != frame_size) {
    return std::unexpected(WavError::BadBlockAlign);
  }
  if (known.data->size() % frame_size != 0) return std::unexpected(WavError::PartialFrame);

  return ParsedWav{.chunk_area = area,
                   .data = *known.data,
                   .seal = known.seal,
                   .sample_rate = f.sample_rate,
                   .channels = f.channels,
                   .bits_per_sample = f.bits_per_sample};
}

}  // namespace orsena::core::wav
