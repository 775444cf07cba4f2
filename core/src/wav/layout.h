#pragma once
// The fixed parts of a RIFF/WAVE file, shared by the reader and the writer.

#include <algorithm>
#include <array>
#include <cstdint>

#include "bytes/reader.h"
#include "wav/format.h"
#include "wav/wav.h"

namespace orsena::core::wav::layout {

inline constexpr ChunkId kRiffId{'R', 'I', 'F', 'F'};
inline constexpr ChunkId kWaveId{'W', 'A', 'V', 'E'};

// "RIFF", size, "WAVE"; also the smallest file the reader looks at.
inline constexpr std::uint64_t kRiffHeaderLen = 12;
// Id, then a 32-bit little-endian body size.
inline constexpr std::uint64_t kChunkHeaderLen = 8;

// What writers put where a size belongs when they cannot know it: 0 or 0xFFFFFFFF, and the
// sizes that sox (0x7ffff000 of data, 0x7ffff024 in all) and arecord (0x80000000, 0x80000024)
// write to a pipe.
inline constexpr std::array<std::uint32_t, 6> kPlaceholders = {
    0, 0xFFFFFFFF, 0x7ffff000, 0x7ffff024, 0x80000000, 0x80000024};

[[nodiscard]] constexpr bool placeholder(std::uint32_t size) noexcept {
  return std::ranges::find(kPlaceholders, size) != kPlaceholders.end();
}

// The leading fields of a fmt body; false when it is shorter than kFmtFieldsLen bytes.
[[nodiscard]] constexpr bool read_fmt(bytes::View body, FmtFields* f) noexcept {
  bytes::Reader r(body);
  return r.u16le(&f->format_tag) && r.u16le(&f->channels) && r.u32le(&f->sample_rate) &&
         r.skip(4) &&  // the byte rate, derived from the others; nothing here needs it
         r.u16le(&f->block_align) && r.u16le(&f->bits_per_sample);
}

}  // namespace orsena::core::wav::layout
