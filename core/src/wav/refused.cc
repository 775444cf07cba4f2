#include "wav/refused.h"

#include <algorithm>
#include <array>

#include "bytes/reader.h"
#include "wav/layout.h"

namespace orsena::core::wav {

namespace {

// A fmt body up to the extensible header's sub-format: 16 bytes of fields, the extension's size,
// valid bits and channel mask, then the GUID, whose first two bytes are the tag it stands for.
constexpr std::size_t kFmtRead = 40;
constexpr std::size_t kBeforeSubFormat = 24;

using layout::placeholder;

Container container_of(const ChunkId& id) noexcept {
  if (id == layout::kRiffId) return Container::Riff;
  if (id == ChunkId{'R', 'F', '6', '4'}) return Container::Rf64;
  if (id == ChunkId{'R', 'I', 'F', 'X'}) return Container::Rifx;
  return Container::Other;
}

std::optional<FoundFormat> read_format(bytes::View body, std::uint64_t claimed) {
  FmtFields fields;
  if (!layout::read_fmt(body, &fields)) return std::nullopt;
  FoundFormat f{.tag = fields.format_tag,
                .channels = fields.channels,
                .sample_rate = fields.sample_rate,
                .bits_per_sample = fields.bits_per_sample,
                .sub_format = std::nullopt};
  bytes::Reader r(body);
  std::uint16_t sub = 0;
  if (f.tag == kFormatExtensible && claimed >= kFmtRead && r.skip(kBeforeSubFormat) &&
      r.u16le(&sub)) {
    f.sub_format = sub;
  }
  return f;
}

}  // namespace

std::optional<Refused> describe_refused(Source& file, WavError error) {
  Refused found;
  found.error = error;
  const std::uint64_t size = file.size();
  std::array<std::uint8_t, layout::kRiffHeaderLen> head{};
  if (size < head.size()) return found;
  if (!file.read(0, head)) return std::nullopt;
  bytes::Reader r(head);
  ChunkId riff{};
  ChunkId wave{};
  if (!(r.copy(riff) && r.u32le(&found.riff_size) && r.copy(wave))) return std::nullopt;
  found.container = container_of(riff);
  found.wave = wave == layout::kWaveId;

  bool read = true;
  const bool walked = walk_chunks(file, [&](const ChunkId& id, Extent body) {
    if (id == kFmtId && !found.format) {
      // As much of the body as the file holds: a field it does not reach is not found.
      std::array<std::uint8_t, kFmtRead> bytes{};
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>({body.len, bytes.size(), size - body.offset}));
      read = file.read(body.offset, std::span(bytes).first(n));
      if (read) found.format = read_format(bytes::View(bytes).first(n), body.len);
    } else if (id == kDataId && !found.data) {
      found.data = body;
    }
    return read;
  });
  if (!walked) return std::nullopt;

  const bool size_error = error == WavError::ChunkPastEnd || error == WavError::TrailingBytes ||
                          error == WavError::SizeMismatch;
  // A RIFF size that fits the file was filled in by a writer that went back: an empty data
  // chunk under it (whose size 0 is also a placeholder) is the file's, not a stream's.
  found.streamed =
      size_error && found.container == Container::Riff && found.data &&
      (placeholder(found.riff_size) || placeholder(static_cast<std::uint32_t>(found.data->len))) &&
      found.data->offset + found.data->len != size &&
      std::uint64_t{found.riff_size} + layout::kChunkHeaderLen != size;
  if (error == WavError::UnsupportedFormat) {
    found.plain_header = parse_layout(file, Headers::Extensible).has_value();
  }
  return found;
}

}  // namespace orsena::core::wav
