// SHA-256 messages interleaved with the Armv8 SHA-2 instructions, kArmSha2Streams of them (three
// on 64-bit Arm, two on 32-bit). One stream leaves the SHA units idle while each instruction
// waits on the one before; further independent streams fill those gaps. Built with
// -march=armv8-a+crypto (and the crypto FPU on 32-bit Arm, where the same instructions exist in
// AArch32 state); the dispatcher calls it only where the kernel reports them (HWCAP_SHA2, or
// HWCAP2_SHA2 on 32-bit Arm).

#include <arm_neon.h>

#include "crypto/sha256x/lane_driver.h"

namespace orsena::core::crypto::sha256x {
namespace {

struct Kernel {
  static constexpr std::size_t kLanes = kArmSha2Streams;
  struct State {
    uint32x4_t abcd[kLanes];
    uint32x4_t efgh[kLanes];
  };

  static void init(State& s) noexcept {
    for (std::size_t l = 0; l < kLanes; ++l) {
      s.abcd[l] = vld1q_u32(kInitialHash);
      s.efgh[l] = vld1q_u32(kInitialHash + 4);
    }
  }

  // Inlined into both block loops (whole messages and resumed runs): a call would keep the state
  // and the schedule in memory.
  [[gnu::always_inline]] static inline void compress(State& s,
                                                     const std::uint8_t* const* blocks) noexcept {
    // w[l][q] holds message words 4q to 4q+3 of lane l, byte-swapped from big-endian.
    uint32x4_t w[kLanes][4];
    uint32x4_t abcd[kLanes], efgh[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      for (int q = 0; q < 4; ++q) {
        w[l][q] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks[l] + 16 * q)));
      }
      abcd[l] = s.abcd[l];
      efgh[l] = s.efgh[l];
    }
    // Four rounds per step; the schedule keeps the next 16 words in w as a ring of four.
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      const uint32x4_t k = vld1q_u32(kRoundConstants + 4 * i);
      for (std::size_t l = 0; l < kLanes; ++l) {
        const uint32x4_t wk = vaddq_u32(w[l][i & 3], k);
        if (i < 12) {
          w[l][i & 3] = vsha256su1q_u32(vsha256su0q_u32(w[l][i & 3], w[l][(i + 1) & 3]),
                                        w[l][(i + 2) & 3], w[l][(i + 3) & 3]);
        }
        const uint32x4_t before = abcd[l];
        abcd[l] = vsha256hq_u32(abcd[l], efgh[l], wk);
        efgh[l] = vsha256h2q_u32(efgh[l], before, wk);
      }
    }
    for (std::size_t l = 0; l < kLanes; ++l) {
      s.abcd[l] = vaddq_u32(s.abcd[l], abcd[l]);
      s.efgh[l] = vaddq_u32(s.efgh[l], efgh[l]);
    }
  }

  static void load_words(State& s, const std::uint32_t (&words)[8][kLanes]) noexcept {
    for (std::size_t l = 0; l < kLanes; ++l) {
      std::uint32_t lane[8];
      for (int i = 0; i < 8; ++i) lane[i] = words[i][l];
      s.abcd[l] = vld1q_u32(lane);
      s.efgh[l] = vld1q_u32(lane + 4);
    }
  }

  static void store_words(const State& s, std::uint32_t (&words)[8][kLanes]) noexcept {
    for (std::size_t l = 0; l < kLanes; ++l) {
      std::uint32_t lane[8];
      vst1q_u32(lane, s.abcd[l]);
      vst1q_u32(lane + 4, s.efgh[l]);
      for (int i = 0; i < 8; ++i) words[i][l] = lane[i];
    }
  }
};

}  // namespace

void hash_arm_sha2(const LaneGroup& group) noexcept {
  hash_lanes<Kernel>(group);
}

void absorb_arm_sha2(const LaneRun& run) noexcept {
  absorb_lanes<Kernel>(run);
}

}  // namespace orsena::core::crypto::sha256x
