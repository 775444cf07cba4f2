#pragma once
// The contract between the chunk-digest dispatcher and the SIMD kernels. A kernel hashes a group
// of equal-length messages at once, one message per lane; each message is a short head (the
// chunk tag and index) followed by a body read in place.
//
// Kernel sources are compiled with their own instruction-set flags, so this header holds only
// plain declarations and data: no inline code that another translation unit could end up sharing
// with a build for a wider instruction set.

#include <cstddef>
#include <cstdint>

namespace orsena::core::crypto::sha256x {

inline constexpr std::size_t kBlockBytes = 64;
inline constexpr std::size_t kMaxLanes = 16;

// One group of messages: lane k hashes heads[k] (head_len bytes) followed by bodies[k]
// (body_len bytes) and writes 32 bytes to outs[k], for k < count. All lanes share the lengths.
struct LaneGroup {
  const std::uint8_t* const* heads;  // unread when head_len is 0
  std::size_t head_len;              // below kBlockBytes
  const std::uint8_t* const* bodies;
  std::uint64_t body_len;
  std::uint8_t* const* outs;
  std::size_t count;  // 1 to the kernel's lane count
};

// Whole blocks of up to kMaxLanes messages hashed together from where earlier runs left them:
// for messages that arrive in slices. Lane k compresses `blocks` 64-byte blocks read in place from
// data[k] into states[k], its eight hash words (a to h), for k < count.
struct LaneRun {
  std::uint32_t* const* states;
  const std::uint8_t* const* data;
  std::uint64_t blocks;
  std::size_t count;  // 1 to the kernel's lane count
};

// The blocks of one message that cannot be read in place: block 0, which starts with the head, and
// the last one or two blocks, which hold the end of the body and the padding.
struct LaneEdges {
  alignas(64) std::uint8_t first[kBlockBytes];
  alignas(64) std::uint8_t tail[2 * kBlockBytes];
};

// Geometry of a padded message of `len` bytes: the blocks made only of message bytes, and all of
// them, padding included.
struct BlockCounts {
  std::uint64_t full;
  std::uint64_t total;
};
[[nodiscard]] BlockCounts block_counts(std::uint64_t len) noexcept;

// Fills `edges` for one message of the group (head, then body).
void prepare_edges(const std::uint8_t* head, std::size_t head_len, const std::uint8_t* body,
                   std::uint64_t body_len, LaneEdges& edges) noexcept;

// Messages the Arm SHA-2 kernel interleaves. Three keep the SHA units of the out-of-order 64-bit
// cores at their floor (bench/arm_mca.py); 32-bit Arm has half the NEON registers, and two
// streams' state and schedule already fill them.
#if defined(__aarch64__)
inline constexpr std::size_t kArmSha2Streams = 3;
#else
inline constexpr std::size_t kArmSha2Streams = 2;
#endif

inline constexpr std::uint32_t kInitialHash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The kernels. Each exists only on its architecture and may run only where the CPU has the
// instructions; its row in the table of kernels.cc says where that is.
void hash_x8_avx2(const LaneGroup& group) noexcept;
void hash_x3_sha_ni(const LaneGroup& group) noexcept;
void hash_x16_avx512(const LaneGroup& group) noexcept;
void hash_arm_sha2(const LaneGroup& group) noexcept;
void hash_x4_neon(const LaneGroup& group) noexcept;
void hash_x4_wasm_simd128(const LaneGroup& group) noexcept;
void absorb_x8_avx2(const LaneRun& run) noexcept;
void absorb_x3_sha_ni(const LaneRun& run) noexcept;
void absorb_x16_avx512(const LaneRun& run) noexcept;
void absorb_arm_sha2(const LaneRun& run) noexcept;
void absorb_x4_neon(const LaneRun& run) noexcept;
void absorb_x4_wasm_simd128(const LaneRun& run) noexcept;

}  // namespace orsena::core::crypto::sha256x
