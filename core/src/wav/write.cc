// The writer of sealed files. sealed_size() decides the length and every size refusal;
// write_sealed_into() lays the bytes out, and write_sealed_in_place() the same bytes over the
// input.

#include <cassert>
#include <cstdint>
#include <limits>

#include "bytes/writer.h"
#include "wav/layout.h"
#include "wav/source.h"
#include "wav/wav.h"

namespace orsena::core::wav {

namespace {

using layout::kChunkHeaderLen;
using layout::kRiffHeaderLen;
using layout::kRiffId;
using layout::kWaveId;

// A chunk size is a 32-bit field.
constexpr std::uint64_t kMaxBodyLen = std::numeric_limits<std::uint32_t>::max();
// The RIFF size (chunk area + 4 for "WAVE") is a 32-bit field too.
constexpr std::uint64_t kMaxChunkAreaLen = kMaxBodyLen - 4;

// Header, body and the pad byte after an odd body.
constexpr std::uint64_t chunk_len(std::uint64_t body_len) noexcept {
  return kChunkHeaderLen + body_len + (body_len & 1u);
}

void put_chunk(bytes::Writer& w, const ChunkId& id, bytes::View body) noexcept {
  w.bytes(id);
  w.u32le(static_cast<std::uint32_t>(body.size()));
  w.bytes(body);
  if ((body.size() & 1u) != 0) w.u8(0x00);  // whatever the input held there
}

}  // namespace

std::expected<std::uint64_t, WavError> sealed_size(const ParsedWav& input,
                                                   std::uint64_t seal_body_len) noexcept {
  if (seal_body_len > kMaxBodyLen) return std::unexpected(WavError::TooLarge);
  // The chunks tile the area, so the ones kept take all of it but the old seal chunk.
  const std::uint64_t old_seal = input.seal ? chunk_len(input.seal->size()) : 0;
  assert(old_seal <= input.chunk_area.size());
  const std::uint64_t area = input.chunk_area.size() - old_seal + chunk_len(seal_body_len);
  if (area > kMaxChunkAreaLen) return std::unexpected(WavError::TooLarge);
  return kRiffHeaderLen + area;
}

std::expected<std::uint64_t, WavError> sealed_size(const Layout& input,
                                                   std::uint64_t seal_body_len) noexcept {
  if (seal_body_len > kMaxBodyLen) return std::unexpected(WavError::TooLarge);
  const std::uint64_t old_seal = input.seal ? chunk_len(input.seal->len) : 0;
  const std::uint64_t area = input.file_size - kRiffHeaderLen - old_seal + chunk_len(seal_body_len);
  if (area > kMaxChunkAreaLen) return std::unexpected(WavError::TooLarge);
  return kRiffHeaderLen + area;
}

void write_sealed_into(const ParsedWav& input, bytes::View seal_body,
                       std::span<std::uint8_t> out) noexcept {
  assert(out.size() >= kRiffHeaderLen + kChunkHeaderLen);
  bytes::Writer w(out);
  w.bytes(kRiffId);
  // The RIFF size counts everything after itself.
  w.u32le(static_cast<std::uint32_t>(out.size() - 8));
  w.bytes(kWaveId);
  // The old seal goes; the new one always comes last.
  for (const Chunk c : input.chunks()) {
    if (c.id != kSealId) put_chunk(w, c.id, c.body);
  }
  put_chunk(w, kSealId, seal_body);
  assert(w.ok() && w.remaining() == 0);
}

void write_sealed_in_place(const ParsedWav& input, bytes::View seal_body,
                           std::span<std::uint8_t> file) noexcept {
  const std::size_t area_len = input.chunk_area.size();
  assert(!input.seal && file.size() >= kRiffHeaderLen + area_len + kChunkHeaderLen);
  bytes::Writer w(file);
  w.skip(kRiffId.size());
  w.u32le(static_cast<std::uint32_t>(file.size() - 8));
  w.skip(kWaveId.size());
  // `file` starts with the input, so its chunks are walked there, where they are now. Writing a
  // pad byte never touches a header the walk has still to read.
  for (const Chunk c : Chunks(bytes::View(file).subspan(kRiffHeaderLen, area_len))) {
    w.skip(kChunkHeaderLen + c.body.size());
    if ((c.body.size() & 1u) != 0) w.u8(0x00);  // whatever the input held there
  }
  put_chunk(w, kSealId, seal_body);
  assert(w.ok() && w.remaining() == 0);
}

}  // namespace orsena::core::wav
