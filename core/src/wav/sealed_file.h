#pragma once
// The sealed file made from an input, as a plan that every writer carries out the same way: its
// length, then its pieces in file order. The RIFF header with the new size, every chunk of the
// input but an old seal chunk, unchanged but for pad bytes set to 0x00 (and an extensible fmt
// chunk, which a plain one replaces: Layout::extensible), and the new seal chunk
// last. A writer in memory, over the input itself or through a file descriptor on several
// threads differ only in how they move the bytes.

#include <cstdint>
#include <expected>
#include <functional>

#include "wav/source.h"
#include "wav/wav.h"

namespace orsena::core::wav {

// One stretch of the sealed file.
struct Piece {
  enum class Kind : std::uint8_t {
    // `bytes`, as they stand: the RIFF header, chunk headers and pad bytes, and the small chunk
    // bodies between them, gathered so that a file of many small chunks is written in few pieces.
    Bytes,
    // The input's bytes at `from`, unchanged: a larger body of a chunk that is kept.
    Copy,
    // The input's audio at `from`: the data chunk's body, which the seal's digests cover.
    Audio,
    // The new seal chunk's body, which the sealer makes once the audio is digested.
    Seal,
  };
  Kind kind = Kind::Bytes;
  std::uint64_t at = 0;   // where the piece starts in the sealed file
  std::uint64_t len = 0;  // its length
  bytes::View bytes;      // Bytes only; valid while the piece is visited
  std::uint64_t from = 0; // Copy and Audio: where the piece starts in the input
};

class SealedFile {
 public:
  // The sealed file's length.
  [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
  // Every piece in file order, from offset 0 to size() with no gap, the seal body after all the
  // audio. Reads the input's chunk headers and small bodies through `input`, the file the plan
  // was made for. False when a read fails or `visit` returns false, which stops the walk.
  [[nodiscard]] bool for_each_piece(Source& input,
                                    const std::function<bool(const Piece&)>& visit) const;

 private:
  friend std::expected<SealedFile, WavError> plan_sealed(const Layout&, std::uint64_t) noexcept;
  Layout input_;
  std::uint64_t seal_body_len_ = 0;
  std::uint64_t size_ = 0;
};

// The plan for sealing the file of `input` with a seal body of `seal_body_len` bytes, or TooLarge
// when a body exceeds 2^32 - 1 bytes or the chunks exceed 2^32 - 5 bytes (the RIFF size would not
// fit 32 bits). Looks at the lengths in `input` only, not at any bytes.
[[nodiscard]] std::expected<SealedFile, WavError> plan_sealed(const Layout& input,
                                                              std::uint64_t seal_body_len) noexcept;

}  // namespace orsena::core::wav
