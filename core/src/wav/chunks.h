#pragma once
// The chunks of a RIFF body, read from the bytes themselves on every pass. Nothing keeps a list
// of them: a chunk header is only 8 bytes, so any list would cost as much as the file it
// describes, and a file of nothing but empty chunks would make the reader's memory grow with
// its input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <span>

#include "bytes/reader.h"

namespace orsena::core::wav {

using ChunkId = std::array<std::uint8_t, 4>;

// One chunk in file order. `body` excludes the pad byte after an odd-sized body.
struct Chunk {
  ChunkId id;
  bytes::View body;
};

// The chunk at the front of `r`: its id, then its body as a view behind a 32-bit little-endian
// size. False when the header or the body is not all there; the pad byte is left to skip_pad().
[[nodiscard]] constexpr bool read_chunk(bytes::Reader& r, Chunk* out) noexcept {
  return r.copy(out->id) && r.u32le_prefixed(&out->body);
}

// Moves past the pad byte (of any value) that follows an odd body; false when it is missing.
[[nodiscard]] constexpr bool skip_pad(bytes::Reader& r, const Chunk& c) noexcept {
  return (c.body.size() & 1u) == 0 || r.skip(1);
}

// The chunks laid out one after another in `area`, in order, as a forward range. The walk ends
// at the end of `area` or at the first chunk that does not fit in it.
class Chunks : public std::ranges::view_interface<Chunks> {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;  // yields values, not references
    using value_type = Chunk;
    using difference_type = std::ptrdiff_t;

    // The end of every walk.
    constexpr Iterator() noexcept = default;
    constexpr explicit Iterator(bytes::View area) noexcept : rest_(area) {
      at_end_ = !read_chunk(rest_, &chunk_);
    }

    [[nodiscard]] constexpr Chunk operator*() const noexcept { return chunk_; }
    constexpr Iterator& operator++() noexcept {
      at_end_ = !(skip_pad(rest_, chunk_) && read_chunk(rest_, &chunk_));
      return *this;
    }
    constexpr Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // Two walks of one area stand at the same chunk when their bodies start at the same byte.
    [[nodiscard]] friend constexpr bool operator==(const Iterator& a, const Iterator& b) noexcept {
      return a.at_end_ == b.at_end_ && (a.at_end_ || a.chunk_.body.data() == b.chunk_.body.data());
    }

   private:
    bytes::Reader rest_;  // what follows the current chunk's body
    Chunk chunk_{};
    bool at_end_ = true;
  };

  constexpr Chunks() noexcept = default;
  constexpr explicit Chunks(bytes::View area) noexcept : area_(area) {}

  [[nodiscard]] constexpr Iterator begin() const noexcept { return Iterator(area_); }
  [[nodiscard]] constexpr Iterator end() const noexcept { return {}; }

 private:
  bytes::View area_;
};

}  // namespace orsena::core::wav

// A Chunks is a view of bytes it does not own, so its iterators outlive it.
template <>
inline constexpr bool std::ranges::enable_borrowed_range<orsena::core::wav::Chunks> = true;

static_assert(std::ranges::forward_range<orsena::core::wav::Chunks> &&
              std::ranges::common_range<orsena::core::wav::Chunks>);
