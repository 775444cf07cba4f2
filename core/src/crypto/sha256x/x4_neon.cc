// Four SHA-256 messages at once in the 32-bit lanes of NEON registers, for Arm cores without the
// SHA-2 instructions. Rotations are a shift and a shift-insert, Ch and Maj one bit-select each.
// On 32-bit Arm built with -mfpu=neon; the dispatcher calls it only where the kernel reports NEON.

#include <arm_neon.h>

#include "crypto/sha256x/lane_driver.h"
#include "crypto/sha256x/rounds.h"

namespace orsena::core::crypto::sha256x {
namespace {

template <int N>
uint32x4_t rotr(uint32x4_t x) noexcept {
  return vsriq_n_u32(vshlq_n_u32(x, 32 - N), x, N);
}

struct Ops {
  using Vec = uint32x4_t;
  static Vec add(Vec x, Vec y) noexcept { return vaddq_u32(x, y); }
  static Vec set1(std::uint32_t x) noexcept { return vdupq_n_u32(x); }
  static Vec xor3(Vec x, Vec y, Vec z) noexcept { return veorq_u32(veorq_u32(x, y), z); }
  // Ch picks f where e is set, g elsewhere; Maj picks c where a and b differ, b elsewhere.
  static Vec ch(Vec e, Vec f, Vec g) noexcept { return vbslq_u32(e, f, g); }
  static Vec maj(Vec a, Vec b, Vec c) noexcept { return vbslq_u32(veorq_u32(a, b), c, b); }
  static Vec big_sigma0(Vec x) noexcept { return xor3(rotr<2>(x), rotr<13>(x), rotr<22>(x)); }
  static Vec big_sigma1(Vec x) noexcept { return xor3(rotr<6>(x), rotr<11>(x), rotr<25>(x)); }
  static Vec small_sigma0(Vec x) noexcept {
    return xor3(rotr<7>(x), rotr<18>(x), vshrq_n_u32(x, 3));
  }
  static Vec small_sigma1(Vec x) noexcept {
    return xor3(rotr<17>(x), rotr<19>(x), vshrq_n_u32(x, 10));
  }
};

// Turns rows r[k] (four words of lane k) into columns: r[i] becomes word i of every lane.
void transpose4(uint32x4_t* r) noexcept {
  const uint32x4x2_t t01 = vtrnq_u32(r[0], r[1]);
  const uint32x4x2_t t23 = vtrnq_u32(r[2], r[3]);
  r[0] = vcombine_u32(vget_low_u32(t01.val[0]), vget_low_u32(t23.val[0]));
  r[1] = vcombine_u32(vget_low_u32(t01.val[1]), vget_low_u32(t23.val[1]));
  r[2] = vcombine_u32(vget_high_u32(t01.val[0]), vget_high_u32(t23.val[0]));
  r[3] = vcombine_u32(vget_high_u32(t01.val[1]), vget_high_u32(t23.val[1]));
}

struct Kernel {
  static constexpr std::size_t kLanes = 4;
  struct State {
    uint32x4_t h[8];
  };

  static void init(State& s) noexcept {
    for (int i = 0; i < 8; ++i) s.h[i] = Ops::set1(kInitialHash[i]);
  }

  // Inlined into both block loops (whole messages and resumed runs): a call would keep the state
  // and the schedule in memory.
  [[gnu::always_inline]] static inline void compress(State& s,
                                                     const std::uint8_t* const* blocks) noexcept {
    uint32x4_t w[16];
    for (int q = 0; q < 4; ++q) {
      uint32x4_t* rows = w + 4 * q;
      for (std::size_t k = 0; k < kLanes; ++k) {
        // Message words are big-endian.
        rows[k] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks[k] + 16 * q)));
      }
      transpose4(rows);
    }
    compress_rounds<Ops>(s.h, w);
  }

  static void load_words(State& s, const std::uint32_t (&words)[8][kLanes]) noexcept {
    for (int i = 0; i < 8; ++i) s.h[i] = vld1q_u32(words[i]);
  }

  static void store_words(const State& s, std::uint32_t (&words)[8][kLanes]) noexcept {
    for (int i = 0; i < 8; ++i) vst1q_u32(words[i], s.h[i]);
  }
};

}  // namespace

void hash_x4_neon(const LaneGroup& group) noexcept {
  hash_lanes<Kernel>(group);
}

void absorb_x4_neon(const LaneRun& run) noexcept {
  absorb_lanes<Kernel>(run);
}

}  // namespace orsena::core::crypto::sha256x
