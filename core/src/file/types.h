#pragma once
// Constants and the seal mode shared by the manifest, sealing and verification.

#include <cstdint>

namespace orsena::core::file {

// The largest chunk count a manifest may declare; bounds the manifest at about 32 MiB.
inline constexpr std::uint32_t MAX_CHUNKS = 1'048'576;

// How a manifest is authenticated, in the interface's order of its variants; the values are the
// manifest's mode byte.
enum class SealMode : std::uint8_t {
  Circle = 0,  // HMAC-SHA-256 under a secret shared by a circle
  Public = 1,  // Ed25519 under the speaker's seed, public key embedded
};

}  // namespace orsena::core::file
