#pragma once
// Chunk digests of the audio: what lets a verifier say which parts of a recording changed.

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/chunk_digests.h"
#include "crypto/sha256.h"

namespace orsena::core::file {

// The digest of every chunk of `chunk_size` bytes (the last may be shorter), in chunk order.
// Allocated once with exactly one entry per chunk; the audio is read in place. chunk_size >= 1.
[[nodiscard]] std::vector<crypto::Digest> digests(bytes::View audio, std::uint64_t chunk_size);

// The digests of chunks first_chunk, first_chunk + 1, ... of the audio into `out`, one per entry,
// each the same as in digests(audio, chunk_size): a caller may split one file's chunks into
// ranges and hash them on threads of its own. Only the range's bytes are read. chunk_size >= 1;
// a range past the last chunk is a caller's bug and throws std::out_of_range.
void digests_into(bytes::View audio, std::uint64_t chunk_size, std::uint64_t first_chunk,
                  std::span<crypto::Digest> out);

// The digests of the chunks of `piece`, which holds the audio's chunks from first_chunk on, whole
// (but for the audio's last, which may be short): the same as digests() gives for those chunks
// of the whole audio, for a caller that reads the audio in pieces and hashes each on its own.
[[nodiscard]] std::vector<crypto::Digest> piece_digests(bytes::View piece, std::uint64_t chunk_size,
                                                        std::uint64_t first_chunk);

// The same digests for audio that arrives in pieces of any length, in order, for a client that
// reads a file bit by bit rather than holding it: chunks that lie whole in a piece go through
// the multi-lane kernels, and a chunk that a piece boundary cuts is hashed as it comes. Starts
// at chunk `first_chunk` of the audio; `out` receives one digest per chunk that the pieces
// cover, the last one (which may be short) at finish().
class DigestStream {
 public:
  DigestStream(std::uint64_t chunk_size, std::uint64_t first_chunk,
               std::span<crypto::Digest> out) noexcept;
  // The digests of every chunk from the first, kept by the stream itself as they come: for audio
  // whose length is known only at its end (a recording still being written).
  explicit DigestStream(std::uint64_t chunk_size) noexcept;
  // The next bytes of the audio. More bytes than `out` has chunks for are a caller's bug and
  // throw std::out_of_range.
  void update(bytes::View piece);
  // Completes a chunk the last piece left open; returns the number of digests written.
  std::size_t finish();
  // The digests written so far, by a stream that keeps its own.
  [[nodiscard]] std::span<const crypto::Digest> kept() const noexcept { return kept_; }

 private:
  // Where the next `n` digests go.
  std::span<crypto::Digest> next(std::size_t n);

  std::uint64_t chunk_size_;
  std::uint64_t next_chunk_;
  std::span<crypto::Digest> out_;
  bool keeps_ = false;  // the digests go into kept_, which grows, rather than into out_
  std::vector<crypto::Digest> kept_;
  std::size_t written_ = 0;
  std::uint64_t open_len_ = 0;  // bytes of the open chunk so far; 0 when none is open
  crypto::ChunkDigester open_{0};
};

}  // namespace orsena::core::file
