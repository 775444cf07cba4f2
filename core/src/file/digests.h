#pragma once
// Chunk digests of the audio: what lets a verifier say which parts of a recording changed.

#include <cstdint>
#include <span>
#include <vector>

#include "crypto/sha256.h"

namespace orsena::core::file {

// The digest of every chunk of `chunk_size` bytes (the last may be shorter), in chunk order.
// Allocated once with exactly one entry per chunk; the audio is read in place. chunk_size >= 1.
[[nodiscard]] std::vector<crypto::Digest> digests(crypto::Bytes audio, std::uint64_t chunk_size);

// The digests of chunks first_chunk, first_chunk + 1, ... of the audio into `out`, one per entry,
// each the same as in digests(audio, chunk_size): a caller may split one file's chunks into
// ranges and hash them on threads of its own. Only the range's bytes are read. chunk_size >= 1;
// a range past the last chunk is a caller's bug and throws std::out_of_range.
void digests_into(crypto::Bytes audio, std::uint64_t chunk_size, std::uint64_t first_chunk,
                  std::span<crypto::Digest> out);

}  // namespace orsena::core::file
