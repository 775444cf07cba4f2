#pragma once
// Small RIFF/WAVE files built in the test, and a plain chunk walker to take them apart again,
// so fixtures and mutations do not lean on the library's own container code.

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/reader.h"
#include "bytes/writer.h"
#include "support/append.h"

namespace orsena::test {

using ByteVec = std::vector<std::uint8_t>;

struct TestChunk {
  std::array<std::uint8_t, 4> id;
  ByteVec body;
};

inline std::array<std::uint8_t, 4> chunk_id(std::string_view text) {
  return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
          static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

// A PCM fmt body: tag, channels, rate, byte rate, block alignment, bits per sample.
inline TestChunk fmt_chunk(std::uint32_t sample_rate, std::uint16_t channels,
                           std::uint16_t bits_per_sample = 16, std::uint16_t format_tag = 1) {
  ByteVec body;
  const auto block_align = static_cast<std::uint16_t>(channels * (bits_per_sample / 8));
  append_le<std::uint16_t>(body, format_tag);
  append_le<std::uint16_t>(body, channels);
  append_le<std::uint32_t>(body, sample_rate);
  append_le<std::uint32_t>(body, sample_rate * block_align);
  append_le<std::uint16_t>(body, block_align);
  append_le<std::uint16_t>(body, bits_per_sample);
  return {chunk_id("fmt "), body};
}

// `frames` frames of 16-bit samples whose values all differ, so every chunk is distinct.
inline TestChunk data_chunk(std::uint64_t frames, std::uint16_t channels) {
  ByteVec body;
  body.reserve(static_cast<std::size_t>(frames * channels * 2));
  for (std::uint64_t i = 0; i < frames * channels; ++i) {
    append_le<std::uint16_t>(body, static_cast<std::uint16_t>(i * 7919 + 13));
  }
  return {chunk_id("data"), body};
}

// A RIFF/WAVE file of these chunks, odd bodies padded with a zero byte. Written into a buffer of
// its final size, which also keeps GCC 12's overflow warnings about small appends quiet.
inline ByteVec riff(const std::vector<TestChunk>& chunks) {
  std::size_t area_size = 0;
  for (const TestChunk& c : chunks) area_size += 8 + c.body.size() + c.body.size() % 2;
  ByteVec out(12 + area_size);
  core::bytes::Writer w(out);
  w.bytes(chunk_id("RIFF"));
  w.u32le(static_cast<std::uint32_t>(area_size + 4));
  w.bytes(chunk_id("WAVE"));
  for (const TestChunk& c : chunks) {
    w.bytes(c.id);
    w.u32le(static_cast<std::uint32_t>(c.body.size()));
    w.bytes(c.body);
    w.zeros(c.body.size() % 2);
  }
  return out;
}

// Mono or multichannel 16-bit PCM with `frames` frames and nothing else.
inline ByteVec make_wav(std::uint32_t sample_rate, std::uint16_t channels, std::uint64_t frames) {
  return riff({fmt_chunk(sample_rate, channels), data_chunk(frames, channels)});
}

// The chunks of a well-formed file, in file order.
inline std::vector<TestChunk> chunks_of(std::span<const std::uint8_t> file) {
  core::bytes::Reader r(file);
  std::vector<TestChunk> out;
  if (!r.skip(12)) return out;
  TestChunk c;
  std::span<const std::uint8_t> body;
  while (r.copy(c.id) && r.u32le_prefixed(&body)) {
    c.body.assign(body.begin(), body.end());
    if (body.size() % 2 != 0 && !r.skip(1)) break;
    out.push_back(c);
  }
  return out;
}

// The first chunk with this id; a fixture without one is a bug in the test.
inline TestChunk& find_chunk(std::vector<TestChunk>& chunks, std::string_view id) {
  for (TestChunk& c : chunks) {
    if (c.id == chunk_id(id)) return c;
  }
  throw std::logic_error("fixture has no such chunk");
}

inline std::vector<std::string> ids_of(const std::vector<TestChunk>& chunks) {
  std::vector<std::string> out;
  for (const TestChunk& c : chunks) out.emplace_back(c.id.begin(), c.id.end());
  return out;
}

inline ByteVec hex(std::string_view text) {
  ByteVec out;
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return static_cast<std::uint8_t>(c - 'A' + 10);
  };
  std::uint8_t hi = 0;
  bool have_hi = false;
  for (char c : text) {
    if (c == ' ') continue;
    if (!have_hi) {
      hi = nibble(c);
      have_hi = true;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi << 4 | nibble(c)));
      have_hi = false;
    }
  }
  return out;
}

}  // namespace orsena::test
