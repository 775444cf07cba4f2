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

// Chunk digest i = SHA-256(0x01 || i as 4 bytes big-endian || chunk i). `out` holds exactly
// chunk_count(audio.size(), chunk_size) digests; chunk_size is at least 1. Reads the audio in
// place. Hashes many chunks at once with the widest SIMD kernel the CPU runs.
void chunk_digests(Bytes audio, std::uint64_t chunk_size, std::span<Digest> out) noexcept;

// chunk_digests that also copies the audio into `copy_to` (at least audio.size() bytes, not
// overlapping the audio), each group of chunks right after hashing it, while it is in cache.
void chunk_digests_copy(Bytes audio, std::uint64_t chunk_size, std::span<Digest> out,
                        std::span<std::uint8_t> copy_to) noexcept;

}  // namespace orsena::core::crypto
