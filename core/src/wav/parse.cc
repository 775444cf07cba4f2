// The strict RIFF/WAVE reader. The checks below run in the order that decides which refusal a
// caller sees, so keep them in this order.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "bytes/reader.h"
#include "wav/layout.h"
#include "wav/source.h"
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

// The bodies of the chunks the rest of the library needs, gathered during the walk, and the
// first duplicate in file order, which decides the error.
struct Known {
  std::optional<Extent> fmt;
  std::optional<Extent> data;
  std::optional<Extent> seal;
  std::optional<WavError> duplicate;

  void note(const ChunkId& id, Extent body) noexcept {
    if (duplicate) return;
    std::optional<Extent>* slot = id == kFmtId    ? &fmt
                                  : id == kDataId ? &data
                                  : id == kSealId ? &seal
                                                  : nullptr;
    if (slot == nullptr) return;  // any other chunk is kept in the file and otherwise ignored
    if (*slot) {
      duplicate = id == kSealId ? WavError::DuplicateSeal : WavError::DuplicateFmtOrData;
      return;
    }
    *slot = body;
  }
};

// The chunk header at `pos`: its id and body. False when the read fails.
bool read_header(Source& file, std::uint64_t pos, ChunkId* id, Extent* body) {
  std::array<std::uint8_t, kChunkHeaderLen> head{};
  if (!file.read(pos, head)) return false;
  bytes::Reader r(head);
  std::uint32_t len = 0;
  const bool whole = r.copy(*id) && r.u32le(&len);
  *body = {.offset = pos + kChunkHeaderLen, .len = len};
  return whole;
}

// Where the chunk after the one with `body` starts: past the body and its pad byte, if odd.
constexpr std::uint64_t after(Extent body) noexcept {
  return body.offset + body.len + (body.len & 1u);
}

bytes::View view(bytes::View file, Extent e) noexcept {
  return file.subspan(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.len));
}

// Whether a fmt body is the extensible form of 16-bit PCM: its extension is at least 22 bytes,
// every one of the 16 bits is valid, and the sub-format is PCM's GUID. The channel mask, which a
// plain header cannot hold, is not judged.
bool extensible_pcm16(Source& file, Extent fmt, const FmtFields& f) {
  static constexpr std::array<std::uint8_t, 16> kPcmGuid = {
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
      0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  constexpr std::size_t kExtensibleLen = 40;
  if (f.format_tag != kFormatExtensible || f.bits_per_sample != 16 || fmt.len < kExtensibleLen) {
    return false;
  }
  std::array<std::uint8_t, kExtensibleLen - kFmtFieldsLen> ext{};
  if (!file.read(fmt.offset + kFmtFieldsLen, ext)) return false;
  bytes::Reader r(ext);
  std::uint16_t ext_len = 0;
  std::uint16_t valid_bits = 0;
  std::array<std::uint8_t, 16> guid{};
  return r.u16le(&ext_len) && r.u16le(&valid_bits) && r.skip(4) && r.copy(guid) &&
         ext_len >= kExtensibleLen - kFmtFieldsLen - 2 && valid_bits == 16 && guid == kPcmGuid;
}

}  // namespace

std::expected<Layout, WavError> parse_layout(Source& file, Headers headers) {
  const std::uint64_t len = file.size();
  std::array<std::uint8_t, kRiffHeaderLen> head{};
  if (len < kRiffHeaderLen || !file.read(0, head)) return std::unexpected(WavError::TooShort);
  bytes::Reader r(head);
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

  // One pass over the chunk headers; no body is read, and only the known chunks are kept. A
  // duplicate is noted where it is met but reported after the walk, which decides first.
  Known known;
  std::optional<WavError> refused;
  std::uint64_t end = kRiffHeaderLen;
  const bool walked = walk_chunks(file, [&](const ChunkId& id, Extent body) {
    if (body.len > len - body.offset) {
      refused = WavError::ChunkPastEnd;
      return false;
    }
    known.note(id, body);
    // Without its pad byte an odd last chunk falls short of what the RIFF size counts.
    end = after(body);
    if (end > len) refused = WavError::SizeMismatch;
    return !refused;
  });
  if (refused) return std::unexpected(*refused);
  // The walk starts with a whole header left, so what a failed read misses is a body.
  if (!walked) return std::unexpected(WavError::TooShort);
  // Left over: 1 to 7 stray bytes.
  if (end != len) return std::unexpected(WavError::SizeMismatch);

  if (known.duplicate) return std::unexpected(*known.duplicate);
  if (!known.fmt) return std::unexpected(WavError::NoFmt);
  if (!known.data) return std::unexpected(WavError::NoData);

  // Only plain 16-bit integer PCM; the extensible tag is refused as well.
  std::array<std::uint8_t, kFmtFieldsLen> fmt_bytes{};
  const std::size_t fmt_len =
      static_cast<std::size_t>(std::min<std::uint64_t>(known.fmt->len, kFmtFieldsLen));
  const std::span<std::uint8_t> fmt_read = std::span(fmt_bytes).first(fmt_len);
  if (!file.read(known.fmt->offset, fmt_read)) return std::unexpected(WavError::TooShort);
  FmtFields f;
  if (!layout::read_fmt(fmt_read, &f)) return std::unexpected(WavError::UnsupportedFormat);
  const bool extensible =
      headers == Headers::Extensible && extensible_pcm16(file, *known.fmt, f);
  if (!extensible && (f.format_tag != kFormatPcm || f.bits_per_sample != 16)) {
    return std::unexpected(WavError::UnsupportedFormat);
  }
  Format format{.sample_rate = f.sample_rate,
                .channels = f.channels,
                .bits_per_sample = f.bits_per_sample,
                .n_frames = 0};
  if (f.channels == 0 || f.block_align != format.frame_size()) {
    return std::unexpected(WavError::BadBlockAlign);
  }
  if (known.data->len % format.frame_size() != 0) return std::unexpected(WavError::PartialFrame);
  format.n_frames = known.data->len / format.frame_size();

  return Layout{.file_size = len,
                .fmt = *known.fmt,
                .data = *known.data,
                .seal = known.seal,
                .format = format,
                .extensible = extensible};
}

bool walk_chunks(Source& file, const std::function<bool(const ChunkId&, Extent)>& visit) {
  const std::uint64_t len = file.size();
  for (std::uint64_t pos = kRiffHeaderLen; pos <= len && len - pos >= kChunkHeaderLen;) {
    ChunkId id{};
    Extent body;
    if (!read_header(file, pos, &id, &body) || !visit(id, body)) return false;
    pos = after(body);
  }
  return true;
}

std::expected<ParsedWav, WavError> parse(bytes::View file) {
  MemorySource source(file);
  auto layout = parse_layout(source);
  if (!layout) return std::unexpected(layout.error());
  std::optional<bytes::View> seal;
  if (layout->seal) seal = view(file, *layout->seal);
  return ParsedWav{.file = file,
                   .chunk_area = file.subspan(kRiffHeaderLen),
                   .data = view(file, layout->data),
                   .seal = seal,
                   .layout = *layout};
}

}  // namespace orsena::core::wav
