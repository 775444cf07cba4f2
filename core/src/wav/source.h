#pragma once
// A file the reader does not hold in memory: random access to its bytes, for a client that reads
// a recording bit by bit (the tool reads with pread). The library itself reads no files; it only
// calls what the client gives it.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>

#include "wav/format.h"
#include "wav/wav.h"

namespace orsena::core::wav {

class Source {
 public:
  virtual ~Source() = default;
  [[nodiscard]] virtual std::uint64_t size() const noexcept = 0;
  // Copies the out.size() bytes at `offset` into `out`; false when they cannot all be read.
  [[nodiscard]] virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// Where a chunk body lies in the file.
struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;

  friend constexpr bool operator==(const Extent&, const Extent&) = default;
};

// What parse() finds, as places in the file rather than views into it.
struct Layout {
  std::uint64_t file_size = 0;  // the chunks tile everything after the 12-byte RIFF header
  Extent fmt;
  Extent data;
  std::optional<Extent> seal;
  Format format;
};

// The same checks as parse(), in the same order, reading through `file`: the RIFF header, every
// chunk header and the start of the fmt body, never another body. A read that fails makes the
// parse fail with some error; a client whose reads can fail asks its source why, and reports
// that instead.
[[nodiscard]] std::expected<Layout, WavError> parse_layout(Source& file);

// Every chunk of a file that parse_layout() accepted, in file order: its id and where its body
// lies. Stops early, returning false, when a read fails or `visit` returns false.
[[nodiscard]] bool for_each_chunk(Source& file, const Layout& layout,
                                  const std::function<bool(const ChunkId&, Extent)>& visit);

// sealed_size() for a file known by its layout.
[[nodiscard]] std::expected<std::uint64_t, WavError> sealed_size(
    const Layout& input, std::uint64_t seal_body_len) noexcept;

}  // namespace orsena::core::wav
