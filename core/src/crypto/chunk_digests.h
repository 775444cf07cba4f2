#pragma once

#include <cstdint>
#include <span>

#include "crypto/sha256.h"

namespace orsena::core::crypto {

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
void chunk_digests(Bytes audio, std::uint64_t chunk_size, std::uint32_t first_index,
                   std::span<Digest> out) noexcept;

}  // namespace orsena::core::crypto
