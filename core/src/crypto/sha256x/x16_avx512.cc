// Sixteen SHA-256 messages at once in the 32-bit lanes of AVX-512 registers. Built with
// -mavx512f -mavx512bw (BW for the byte shuffle); the dispatcher calls it only where the CPU has
// both and the operating system saves the ZMM state.

// GCC 12's AVX-512 headers make their "undefined" vectors by self-initialisation, which
// -Wmaybe-uninitialized (and, where the loads are inlined into a loop that resumes from stored
// words, -Wuninitialized) reports at every use (GCC bug 105593). Clang has no such warning.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "crypto/sha256x/lane_driver.h"

namespace orsena::core::crypto::sha256x {
namespace {

// Truth tables for vpternlogd: bit (x << 2 | y << 1 | z) of the constant is f(x, y, z).
constexpr int kXor3 = 0x96;
constexpr int kChooseLast = 0xB8;  // y ? z : x
constexpr int kMajority = 0xE8;  // at least two of x, y, z

struct Ops {
  using Vec = __m512i;
  static Vec add(Vec x, Vec y) noexcept { return _mm512_add_epi32(x, y); }
  static Vec set1(std::uint32_t x) noexcept { return _mm512_set1_epi32(static_cast<int>(x)); }
  static Vec xor3(Vec x, Vec y, Vec z) noexcept {
    return _mm512_ternarylogic_epi32(x, y, z, kXor3);
  }
  // vpternlogd overwrites its first operand: g for ch, which the rounds no longer need once ch
  // is taken (rounds() sums the next round's terms from it first), never e; c for maj.
  static Vec ch(Vec e, Vec f, Vec g) noexcept {
    return _mm512_ternarylogic_epi32(g, e, f, kChooseLast);
  }
  static Vec maj(Vec a, Vec b, Vec c) noexcept {
    return _mm512_ternarylogic_epi32(c, b, a, kMajority);
  }
  static Vec big_sigma0(Vec x) noexcept {
    return xor3(_mm512_ror_epi32(x, 2), _mm512_ror_epi32(x, 13), _mm512_ror_epi32(x, 22));
  }
  static Vec big_sigma1(Vec x) noexcept {
    return xor3(_mm512_ror_epi32(x, 6), _mm512_ror_epi32(x, 11), _mm512_ror_epi32(x, 25));
  }
  static Vec small_sigma0(Vec x) noexcept {
    return xor3(_mm512_ror_epi32(x, 7), _mm512_ror_epi32(x, 18), _mm512_srli_epi32(x, 3));
  }
  static Vec small_sigma1(Vec x) noexcept {
    return xor3(_mm512_ror_epi32(x, 17), _mm512_ror_epi32(x, 19), _mm512_srli_epi32(x, 10));
  }
};

// Keeps a value opaque to the compiler, so that it cannot reassociate the sums below: they are
// ordered by when their terms are ready, and GCC would otherwise fold them back into the shorter
// but deeper form.
[[gnu::always_inline]] inline __m512i opaque(__m512i x) noexcept {
  __asm__("" : "+v"(x));
  return x;
}

// The 64 rounds with the additions ordered by when their terms are ready. Vector add, rotate and
// ternary logic each take two cycles of latency on Zen 5 (measured); summing
// t1 = h + S1(e) + ch(e, f, g) + K + W in the order of the formula puts four adds after S1(e) on
// the chain from e to the next e (ror, xor3, then four adds: twelve cycles a round). Here
// h + K + W and d + h + K + W, whose terms are known a round or more ahead, are summed first, ch
// joins as soon as it is ready, and S1(e) comes last: ror, xor3, add, six cycles a round. The new
// a is t1 + S0(a) + maj, that is e' - d + S0(a) + maj: maj - d is ready early, e' joins when it
// comes and S0(a) last, so t1 is never summed apart. docs/performance-kernels.md gives the floor
// this leaves and how close the kernel comes.
//
// The schedule word of round t + 17 is computed at the end of round t, as soon as its slot is
// free: the core issues the oldest ready instruction first, and these are never on the chain.
[[gnu::always_inline]] inline void rounds(__m512i* state, __m512i* w) noexcept {
  using V = __m512i;
  V a = state[0], b = state[1], c = state[2], d = state[3];
  V e = state[4], f = state[5], g = state[6], h = state[7];
  // The round constants are taken from memory, broadcast as each add's operand: built from an
  // immediate, each would cost a move to a general register and a broadcast, a vector
  // instruction of its own, 64 a block.
  const std::uint32_t* k = kRoundConstants;
  __asm__("" : "+r"(k));
  const auto schedule = [&](int t) {
    if (t >= 16) {
      w[t & 15] = Ops::add(Ops::add(Ops::small_sigma1(w[(t - 2) & 15]), w[(t - 7) & 15]),
                           Ops::add(Ops::small_sigma0(w[(t - 15) & 15]), w[t & 15]));
    }
  };
  V hkw = Ops::add(h, Ops::add(w[0], Ops::set1(k[0])));
  V dhkw = opaque(Ops::add(d, hkw));
  schedule(16);  // W[0]'s slot is free once round 0's sum holds it
#pragma GCC unroll 64
  for (int t = 0; t < 64; ++t) {
    // The next round's h + K + W and d + h + K + W, from this round's g and c, first: then ch
    // may overwrite g in place (vpternlogd's destination is one of its inputs), with no copy of
    // it to keep.
    V next_hkw = hkw, next_dhkw = dhkw;
    if (t + 1 < 64) {
      next_hkw = Ops::add(g, Ops::add(w[(t + 1) & 15], Ops::set1(k[t + 1])));
      next_dhkw = opaque(Ops::add(c, next_hkw));
    }
    const V ch = Ops::ch(e, f, g);
    const V s1 = Ops::big_sigma1(e);
    const V next_e = Ops::add(opaque(Ops::add(dhkw, ch)), s1);
    // a' = t1 + S0(a) + maj = e' - d + S0(a) + maj
    const V maj_d = opaque(_mm512_sub_epi32(Ops::maj(a, b, c), d));
    const V next_a = Ops::add(opaque(Ops::add(maj_d, next_e)), Ops::big_sigma0(a));
    h = g;
    g = f;
    f = e;
    e = next_e;
    d = c;
    c = b;
    b = a;
    a = next_a;
    hkw = next_hkw;
    dhkw = next_dhkw;
    // W[t + 1]'s slot is free: the next round's sum above holds it.
    if (t + 17 < 64) schedule(t + 17);
  }
  state[0] = Ops::add(state[0], a);
  state[1] = Ops::add(state[1], b);
  state[2] = Ops::add(state[2], c);
  state[3] = Ops::add(state[3], d);
  state[4] = Ops::add(state[4], e);
  state[5] = Ops::add(state[5], f);
  state[6] = Ops::add(state[6], g);
  state[7] = Ops::add(state[7], h);
}

// Turns rows r[k] (the sixteen words of lane k) into columns: r[i] becomes word i of every lane.
// Inlined, so that the rows stay in registers: as a call, they went through the stack (and a
// vzeroupper) every block.
[[gnu::always_inline]] inline void transpose16(__m512i* r) noexcept {
  __m512i t[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
  }
  // Within each 128-bit quarter, u[4q + m] now holds word m of rows 4q to 4q+3.
  __m512i u[16];
  for (int q = 0; q < 16; q += 4) {
    u[q + 0] = _mm512_unpacklo_epi64(t[q + 0], t[q + 2]);
    u[q + 1] = _mm512_unpackhi_epi64(t[q + 0], t[q + 2]);
    u[q + 2] = _mm512_unpacklo_epi64(t[q + 1], t[q + 3]);
    u[q + 3] = _mm512_unpackhi_epi64(t[q + 1], t[q + 3]);
  }
  // Gather the quarters: quarter j of u[4q + m] is word 4j + m of rows 4q to 4q+3.
  for (int m = 0; m < 4; ++m) {
    const __m512i v0 = _mm512_shuffle_i32x4(u[m], u[4 + m], 0x88);
    const __m512i v1 = _mm512_shuffle_i32x4(u[m], u[4 + m], 0xDD);
    const __m512i v2 = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0x88);
    const __m512i v3 = _mm512_shuffle_i32x4(u[8 + m], u[12 + m], 0xDD);
    r[m] = _mm512_shuffle_i32x4(v0, v2, 0x88);
    r[8 + m] = _mm512_shuffle_i32x4(v0, v2, 0xDD);
    r[4 + m] = _mm512_shuffle_i32x4(v1, v3, 0x88);
    r[12 + m] = _mm512_shuffle_i32x4(v1, v3, 0xDD);
  }
}

struct Kernel {
  static constexpr std::size_t kLanes = 16;
  struct State {
    __m512i h[8];
  };

  static void init(State& s) noexcept {
    for (int i = 0; i < 8; ++i) s.h[i] = Ops::set1(kInitialHash[i]);
  }

  // Inlined into both block loops (whole messages and resumed runs): a call would keep the state
  // and the schedule in memory.
  [[gnu::always_inline]] static inline void compress(State& s,
                                                     const std::uint8_t* const* blocks) noexcept {
    // Message words are big-endian: reverse the bytes of every 32-bit word.
    const __m512i swap = _mm512_set4_epi32(0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203);
    __m512i w[16];
    for (std::size_t k = 0; k < kLanes; ++k) {
      w[k] = _mm512_shuffle_epi8(_mm512_loadu_si512(blocks[k]), swap);
    }
    transpose16(w);
    rounds(s.h, w);
  }

  static void load_words(State& s, const std::uint32_t (&words)[8][kLanes]) noexcept {
    for (int i = 0; i < 8; ++i) s.h[i] = _mm512_load_si512(words[i]);
  }

  // words is 64-byte aligned (the lane driver's).
  static void store_words(const State& s, std::uint32_t (&words)[8][kLanes]) noexcept {
    for (int i = 0; i < 8; ++i) _mm512_store_si512(words[i], s.h[i]);
  }
};

}  // namespace

void hash_x16_avx512(const LaneGroup& group) noexcept {
  hash_lanes<Kernel>(group);
}

void absorb_x16_avx512(const LaneRun& run) noexcept {
  absorb_lanes<Kernel>(run);
}

}  // namespace orsena::core::crypto::sha256x
