// The strict RIFF/WAVE reader. The checks below run in the order that decides which refusal a
// caller sees, so keep them in this order.

#include <algorithm>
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

bool same_id(Bytes got, const ChunkId& want) noexcept {
  return std::ranges::equal(got, want);
}

// The leading fields of a fmt body; nullopt when the body is shorter than 16 bytes.
struct FmtFields {
  std::uint16_t format_tag;
  std::uint16_t channels;
  std::uint32_t sample_rate;
  std::uint16_t block_align;
  std::uint16_t bits_per_sample;
};

std::optional<FmtFields> read_fmt(Bytes body) noexcept {
  bytes::Reader r(body);
  const auto tag = r.u16le();
  const auto channels = r.u16le();
  const auto rate = r.u32le();
  const bool byte_rate = r.skip(4);  // derived from the others; nothing here needs it
  const auto align = r.u16le();
  const auto bits = r.u16le();
  if (!tag || !channels || !rate || !byte_rate || !align || !bits) return std::nullopt;
  return FmtFields{*tag, *channels, *rate, *align, *bits};
}

constexpr std::uint16_t kFormatPcm = 1;

}  // namespace

std::expected<ParsedWav, WavError> parse(Bytes file) {
  const std::uint64_t len = file.size();
  if (len < kRiffHeaderLen) return std::unexpected(WavError::TooShort);

  bytes::Reader r(file);
  const auto riff = r.bytes(4);
  const auto riff_size32 = r.u32le();
  const auto wave = r.bytes(4);
  if (!riff || !riff_size32 || !wave) return std::unexpected(WavError::TooShort);
  if (!same_id(*riff, kRiffId) || !same_id(*wave, kWaveId)) {
    return std::unexpected(WavError::NotRiffWave);
  }

  const std::uint64_t riff_size = *riff_size32;
  // The RIFF body must hold at least "WAVE".
  if (riff_size + kRiffSizeExcluded > len || riff_size < 4) {
    return std::unexpected(WavError::ChunkPastEnd);
  }
  if (riff_size + kRiffSizeExcluded < len) return std::unexpected(WavError::TrailingBytes);
  // From here the file ends exactly where the RIFF size says.
  if (riff_size < kMinRiffSizeWithChunk) {
    return std::unexpected(len == kRiffHeaderLen ? WavError::NoFmt : WavError::SizeMismatch);
  }

  // One pass over the chunk headers; bodies are only referenced.
  ParsedWav out;
  bytes::Reader walk(r.rest());
  bool pad_missing = false;
  do {
    const auto id = walk.bytes(4);
    const auto size = walk.u32le();
    // The loop runs only while a whole header is left.
    if (!id || !size) return std::unexpected(WavError::SizeMismatch);
    const auto body = walk.bytes(*size);
    if (!body) return std::unexpected(WavError::ChunkPastEnd);
    Chunk& chunk = out.chunks.emplace_back();
    std::ranges::copy(*id, chunk.id.begin());
    chunk.body = *body;
    // An odd body is followed by one pad byte of any value.
    if ((*size & 1u) != 0 && !walk.skip(1)) {
      pad_missing = true;
      break;
    }
  } while (walk.remaining() >= kChunkHeaderLen);
  // Left over: 1 to 7 stray bytes, or the pad byte of the last chunk is missing.
  if (pad_missing || !walk.empty()) return std::unexpected(WavError::SizeMismatch);

  // The first duplicate in file order decides the error.
  const Chunk* fmt = nullptr;
  const Chunk* data = nullptr;
  const Chunk* seal = nullptr;
  for (const Chunk& c : out.chunks) {
    if (c.id == kFmtId || c.id == kDataId) {
      const Chunk*& slot = c.id == kFmtId ? fmt : data;
      if (slot != nullptr) return std::unexpected(WavError::DuplicateFmtOrData);
      slot = &c;
    } else if (c.id == kSealId) {
      if (seal != nullptr) return std::unexpected(WavError::DuplicateSeal);
      seal = &c;
    }
  }
  if (fmt == nullptr) return std::unexpected(WavError::NoFmt);
  if (data == nullptr) return std::unexpected(WavError::NoData);

  // Only plain 16-bit integer PCM; the extensible tag is refused as well.
  const auto f = read_fmt(fmt->body);
  if (!f || f->format_tag != kFormatPcm || f->bits_per_sample != 16) {
    return std::unexpected(WavError::UnsupportedFormat);
  }
  const std::uint32_t frame_size = 2u * std::uint32_t{f->channels};
  if (f->channels == 0 || f->block_align != frame_size) {
    return std::unexpected(WavError::BadBlockAlign);
  }
  if (data->body.size() % frame_size != 0) return std::unexpected(WavError::PartialFrame);

  out.data = data->body;
  if (seal != nullptr) out.seal = seal->body;
  out.sample_rate = f->sample_rate;
  out.channels = f->channels;
  out.bits_per_sample = f->bits_per_sample;
  return out;
}

}  // namespace orsena::core::wav
