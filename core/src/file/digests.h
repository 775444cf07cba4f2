#pragma once
// Chunk digests of the audio: what lets a verifier say which parts of a recording changed.

#include <cstdint>
#include <vector>

#include "crypto/sha256.h"

namespace orsena::core::file {

// The digest of every chunk of `chunk_size` bytes (the last may be shorter), in chunk order.
// Allocated once with exactly one entry per chunk; the audio is read in place. chunk_size >= 1.
[[nodiscard]] std::vector<crypto::Digest> digests(crypto::Bytes audio, std::uint64_t chunk_size);

}  // namespace orsena::core::file
