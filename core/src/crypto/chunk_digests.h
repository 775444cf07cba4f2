#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "crypto/sha256.h"
#include "crypto/sha256x/lane_stream.h"

namespace orsena::core::crypto {

// The byte in front of the index in every chunk digest.
inline constexpr std::uint8_t kChunkTag = 0x01;

// Number of chunks of `chunk_size` bytes (the last may be shorter) that cover `audio_len` bytes.
[[nodiscard]] constexpr std::uint64_t chunk_count(std::uint64_t audio_len,
                                                  std::uint64_t chunk_size) noexcept {
  return audio_len / chunk_size + (audio_len % chunk_size != 0 ? 1 : 0);
}

// Chunk digest i = SHA-256(0x01 || i as 4 bytes big-endian || chunk i). `audio` is a run of
// chunks whose first is chunk first_index: its chunk j takes the index first_index + j (modulo
// 2^32), so a run cut from a longer audio at a chunk boundary gets the digests it has there.
// `out` holds exactly chunk_count(audio.size(), chunk_size) digests; chunk_size is at least 1.
// Reads the audio in place. Hashes many chunks at once with the preferred kernel the CPU runs
// (sha256x/kernels.h).
void chunk_digests(bytes::View audio, std::uint64_t chunk_size, std::uint32_t first_index,
                   std::span<Digest> out) noexcept;

// The name of the SHA-256 kernel chunk_digests uses on this CPU ("avx512", "avx2", ...), for
// tools and benchmarks that say what they measured.
[[nodiscard]] std::string_view chunk_kernel_name() noexcept;

// For benchmarks only: makes every later chunk digest, and the one-stream SHA-256 of the
// manifest's HMAC, use the kernel named (one of cpu_kernel_names()) with the portable path
// where that is cheaper, rather than the fastest mix for the CPU. False, changing nothing, for
// a name this CPU has no kernel of. Call it before any hashing, on one thread.
[[nodiscard]] bool force_chunk_kernel(std::string_view name) noexcept;

// How many whole chunks of `chunk_size` bytes to hash in one call over a piece of about
// `piece_bytes`: a multiple of the lanes of the kernel that hashes full groups, where the piece
// holds that many, so that no call leaves lanes idle (35 one-second chunks of 44.1 kHz mono a
// call hashed 5 % slower than 32, 24 a call 20 % slower, on 16 lanes). At least one.
[[nodiscard]] std::uint64_t piece_chunks(std::uint64_t chunk_size,
                                         std::uint64_t piece_bytes) noexcept;

// The kernels this CPU runs, by name, the one chunk_digests prefers last ("portable, avx2, ...").
[[nodiscard]] std::string cpu_kernel_names();

// The digest of one chunk whose bytes arrive in pieces, for a chunk too large to hold at once.
// Gives the same digest as chunk_digests, through the fastest one-stream kernel the CPU has.
class ChunkDigester {
 public:
  explicit ChunkDigester(std::uint32_t index) noexcept;
  void update(bytes::View piece) noexcept;
  [[nodiscard]] Digest finish() noexcept;

 private:
  sha256x::LaneStream lane_;
};

// The most chunks ChunkSlices hashes at once: the widest kernel's lanes.
inline constexpr std::size_t kSliceChunks = sha256x::kMaxLanes;

// The digests of up to kSliceChunks whole chunks of one length, consecutive from chunk
// first_index, whose bytes arrive a slice of each at a time: for chunks too large for
// kSliceChunks of them to be held at once, so that a lane group still fills. Each update brings
// the next slice of every chunk, all of one length; the slices add up to the chunk length.
class ChunkSlices {
 public:
  ChunkSlices(std::uint32_t first_index, std::size_t count) noexcept;
  void update(std::span<const bytes::View> slices) noexcept;
  // One digest per chunk into `out`, which holds `count`.
  void finish(std::span<Digest> out) noexcept;

 private:
  sha256x::LaneStream lanes_;
};

}  // namespace orsena::core::crypto
