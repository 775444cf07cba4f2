#pragma once
// Builds small WAV files from a list of chunks, so each test case reads as its chunk list. The
// integers are written here by hand rather than with the library's writer, so a fault there does
// not hide in the fixtures.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "wav/wav.h"

namespace orsena::core::wav::testing {

using File = std::vector<std::uint8_t>;

inline void put_le(File& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put_id(File& out, std::string_view id) {
  out.insert(out.end(), id.begin(), id.end());
}

// A distinct byte pattern, so a misplaced view shows up as a content mismatch.
inline File filler(std::size_t n, std::uint8_t seed = 1) {
  File out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return out;
}

struct Part {
  std::string_view id;  // 4 characters
  File body;
};

struct Fmt {
  std::uint16_t tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 8000;
  std::optional<std::uint16_t> block_align = std::nullopt;  // 2 * channels unless given
  std::uint16_t bits = 16;
  std::size_t len = 16;  // body cut short or extended with zeros
};

inline Part fmt(Fmt f = {}) {
  const auto align = f.block_align.value_or(static_cast<std::uint16_t>(2 * f.channels));
  File body;
  put_le(body, f.tag, 2);
  put_le(body, f.channels, 2);
  put_le(body, f.rate, 4);
  put_le(body, std::uint64_t{f.rate} * align, 4);
  put_le(body, align, 2);
  put_le(body, f.bits, 2);
  body.resize(f.len);
  return {"fmt ", body};
}

inline Part data(std::size_t n) {
  return {"data", filler(n, 0x40)};
}
inline Part chunk(std::string_view id, std::size_t n) {
  return {id, filler(n, 0x90)};
}
inline Part chunk(std::string_view id, File body) {
  return {id, std::move(body)};
}

// The first 12 bytes of a file, taken literally.
inline File head(std::string_view magic, std::uint32_t riff_size, std::string_view form) {
  File out;
  put_id(out, magic);
  put_le(out, riff_size, 4);
  put_id(out, form);
  return out;
}

// A chunk header alone, with any declared size.
inline File header(std::string_view id, std::uint32_t size) {
  File out;
  put_id(out, id);
  put_le(out, size, 4);
  return out;
}

// A whole file: header with the matching RIFF size, then the chunks, each odd body followed by
// `pad`.
inline File riff(const std::vector<Part>& parts, std::uint8_t pad = 0x00) {
  File out = head("RIFF", 0, "WAVE");
  for (const Part& p : parts) {
    put_id(out, p.id);
    put_le(out, p.body.size(), 4);
    out.insert(out.end(), p.body.begin(), p.body.end());
    if (p.body.size() % 2 != 0) out.push_back(pad);
  }
  File fixed = head("RIFF", static_cast<std::uint32_t>(out.size() - 8), "WAVE");
  std::copy(fixed.begin(), fixed.end(), out.begin());
  return out;
}

// The chunks of a parsed file, walked into a list.
inline std::vector<Chunk> listed(const ParsedWav& p) {
  const Chunks chunks = p.chunks();
  return {chunks.begin(), chunks.end()};
}

inline File with_riff_size(File f, std::uint32_t size) {
  File h = head("RIFF", size, "WAVE");
  std::copy(h.begin() + 4, h.begin() + 8, f.begin() + 4);
  return f;
}
// The RIFF size recounted to match the file's length.
inline File recounted(File f) {
  const auto size = static_cast<std::uint32_t>(f.size() - 8);
  return with_riff_size(std::move(f), size);
}
inline File plus(File f, const File& tail) {
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}
inline File minus(File f, std::size_t n) {
  f.resize(f.size() - n);
  return f;
}

}  // namespace orsena::core::wav::testing
