#pragma once
// A file the reader does not hold in memory: random access to its bytes, for a client that reads
// a recording bit by bit (the tool reads with pread). The library itself reads no files; it only
// calls what the client gives it.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>

#include "wav/wav.h"

namespace orsena::core::wav {

class Source {
 public:
  virtual ~Source() = default;
  [[nodiscard]] virtual std::uint64_t size() const noexcept = 0;
  // Copies the out.size() bytes at `offset` into `out`; false when they cannot all be read.
  [[nodiscard]] virtual bool read(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// The bytes of a file already in memory, which must outlive it.
class MemorySource final : public Source {
 public:
  explicit MemorySource(bytes::View file) noexcept : file_(file) {}
  [[nodiscard]] std::uint64_t size() const noexcept override { return file_.size(); }
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (offset > file_.size() || out.size() > file_.size() - offset) return false;
    std::ranges::copy(file_.subspan(static_cast<std::size_t>(offset), out.size()), out.begin());
    return true;
  }

 private:
  bytes::View file_;
};

// The same checks as parse(), in the same order, reading through `file`: the RIFF header, every
// chunk header and the start of the fmt body, never another body. A read that fails makes the
// parse fail with some error; a client whose reads can fail asks its source why, and reports
// that instead.
//
// With Headers::Extensible it also takes 16-bit PCM in the extensible fmt form (format tag
// 0xFFFE, 16 valid bits, the PCM sub-format), which is the same audio under a longer header;
// every other file gets the same answer either way.
enum class Headers : std::uint8_t { Plain, Extensible };
[[nodiscard]] std::expected<Layout, WavError> parse_layout(Source& file,
                                                           Headers headers = Headers::Plain);

// Every chunk header from the first one on, in file order, whether or not the reader accepts
// the file: its id and where its body lies as the header claims. The walk ends when fewer than 8
// bytes are left or after a chunk whose body runs past the end of the file. False when a read
// fails or `visit` returns false (which stops it). The strict reader walks the chunks this way;
// over a file it accepted, the walk visits each of its chunks.
[[nodiscard]] bool walk_chunks(Source& file,
                               const std::function<bool(const ChunkId&, Extent)>& visit);

}  // namespace orsena::core::wav
