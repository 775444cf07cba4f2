// Three SHA-256 messages interleaved with the x86 SHA extensions. One message leaves the SHA unit
// idle most of the time, since each two-round step waits for the one before; independent
// messages fill those gaps until the unit is busy every cycle it can issue. Built with -msha
// -mssse3; the dispatcher calls it only on CPUs that report the SHA extensions.
//
// The instructions keep the state as two vectors: ABEF (a in the top word) and CDGH. A two-round
// step takes CDGH and ABEF and returns the new ABEF; two steps, with the arguments swapped, bring
// the state back to ABEF and CDGH.

#include <immintrin.h>

#include <utility>

#include "crypto/sha256x/lane_driver.h"

namespace orsena::core::crypto::sha256x {
namespace {

__m128i words_high_to_low(std::uint32_t w3, std::uint32_t w2, std::uint32_t w1,
                          std::uint32_t w0) noexcept {
  return _mm_set_epi32(static_cast<int>(w3), static_cast<int>(w2), static_cast<int>(w1),
                       static_cast<int>(w0));
}

__m128i load(const void* p) noexcept {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

template <std::size_t N>
struct Kernel {
  static constexpr std::size_t kLanes = N;
  struct State {
    __m128i abef[N];
    __m128i cdgh[N];
  };

  static void init(State& s) noexcept {
    const std::uint32_t* h = kInitialHash;
    for (std::size_t l = 0; l < N; ++l) {
      s.abef[l] = words_high_to_low(h[0], h[1], h[4], h[5]);
      s.cdgh[l] = words_high_to_low(h[2], h[3], h[6], h[7]);
    }
  }

  // Rounds 4I to 4I+3 of one message. m is the schedule as a ring of four vectors: m[I % 4] holds
  // words 4I to 4I+3 when group I starts, and each group works on the words of the groups ahead.
  template <int I>
  [[gnu::always_inline]] static inline void group(__m128i& abef, __m128i& cdgh, __m128i (&m)[4],
                                                  const std::uint8_t* block) noexcept {
    if constexpr (I < 4) {
      // Message words are big-endian: reverse the bytes of each.
      const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
      m[I] = _mm_shuffle_epi8(load(block + 16 * I), swap);
    }
    const __m128i wk = _mm_add_epi32(m[I & 3], load(kRoundConstants + 4 * I));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
    if constexpr (I >= 3 && I < 15) {
      // Words of group I+1: add W[t-7] (straddling the two groups before) to the sigma0 part
      // msg1 left there, then msg2 adds sigma1 of the group just loaded.
      const __m128i w7 = _mm_alignr_epi8(m[I & 3], m[(I + 3) & 3], 4);
      m[(I + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(I + 1) & 3], w7), m[I & 3]);
    }
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    if constexpr (I >= 1 && I < 13) {
      // Start group I+3: W[t-16] plus sigma0(W[t-15]).
      m[(I + 3) & 3] = _mm_sha256msg1_epu32(m[(I + 3) & 3], m[I & 3]);
    }
  }

  // Group I of every message in turn: their rounds are independent, so they overlap.
  template <int I>
  [[gnu::always_inline]] static inline void group_all(__m128i (&abef)[N], __m128i (&cdgh)[N],
                                                      __m128i (&m)[N][4],
                                                      const std::uint8_t* const* blocks) noexcept {
    [&]<std::size_t... L>(std::index_sequence<L...>) __attribute__((always_inline)) {
      (group<I>(abef[L], cdgh[L], m[L], blocks[L]), ...);
    }
    (std::make_index_sequence<N>());
  }

  // Inlined into both block loops (whole messages and resumed runs): a call would keep the state
  // and the schedule in memory.
  [[gnu::always_inline]] static inline void compress(State& s,
                                                     const std::uint8_t* const* blocks) noexcept {
    // Every index below is a constant after expansion, so the vectors can stay in registers.
    __m128i m[N][4], abef[N], cdgh[N];
    for (std::size_t l = 0; l < N; ++l) {
      abef[l] = s.abef[l];
      cdgh[l] = s.cdgh[l];
    }
    [&]<int... I>(std::integer_sequence<int, I...>) __attribute__((always_inline)) {
      (group_all<I>(abef, cdgh, m, blocks), ...);
    }
    (std::make_integer_sequence<int, 16>());
    for (std::size_t l = 0; l < N; ++l) {
      s.abef[l] = _mm_add_epi32(s.abef[l], abef[l]);
      s.cdgh[l] = _mm_add_epi32(s.cdgh[l], cdgh[l]);
    }
  }

  static void load_words(State& s, const std::uint32_t (&in)[8][kLanes]) noexcept {
    for (std::size_t l = 0; l < N; ++l) {
      s.abef[l] = words_high_to_low(in[0][l], in[1][l], in[4][l], in[5][l]);
      s.cdgh[l] = words_high_to_low(in[2][l], in[3][l], in[6][l], in[7][l]);
    }
  }

  static void store_words(const State& s, std::uint32_t (&out)[8][kLanes]) noexcept {
    for (std::size_t l = 0; l < N; ++l) {
      alignas(16) std::uint32_t abef[4], cdgh[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(abef), s.abef[l]);
      _mm_store_si128(reinterpret_cast<__m128i*>(cdgh), s.cdgh[l]);
      const std::uint32_t h[8] = {abef[3], abef[2], cdgh[3], cdgh[2],
                                  abef[1], abef[0], cdgh[1], cdgh[0]};
      for (int i = 0; i < 8; ++i) out[i][l] = h[i];
    }
  }
};

}  // namespace

void hash_x3_sha_ni(const LaneGroup& group) noexcept {
  // A short group runs narrower rather than repeating a message in idle streams: a lone message
  // then costs one stream's time, which already beats the portable path several times over.
  switch (group.count) {
    case 1:
      hash_lanes<Kernel<1>>(group);
      return;
    case 2:
      hash_lanes<Kernel<2>>(group);
      return;
    default:
      hash_lanes<Kernel<3>>(group);
      return;
  }
}

void absorb_x3_sha_ni(const LaneRun& run) noexcept {
  switch (run.count) {
    case 1:
      absorb_lanes<Kernel<1>>(run);
      return;
    case 2:
      absorb_lanes<Kernel<2>>(run);
      return;
    default:
      absorb_lanes<Kernel<3>>(run);
      return;
  }
}

}  // namespace orsena::core::crypto::sha256x
