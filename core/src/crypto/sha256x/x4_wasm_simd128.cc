// Four SHA-256 messages at once in the 32-bit lanes of WebAssembly's 128-bit vectors. Built with
// -msimd128 into the module variant for engines with SIMD; an engine without it cannot compile
// that module at all, so the page and the package pick the variant before loading (see
// kernels.cc for why the capability is then a given). WebAssembly has no vector rotate: each is
// two shifts and an or.

#include <wasm_simd128.h>

#include "crypto/sha256x/lane_driver.h"

namespace orsena::core::crypto::sha256x {
namespace {

template <int N>
v128_t rotr(v128_t x) noexcept {
  return wasm_v128_or(wasm_u32x4_shr(x, N), wasm_i32x4_shl(x, 32 - N));
}

struct Ops {
  using Vec = v128_t;
  static Vec add(Vec x, Vec y) noexcept { return wasm_i32x4_add(x, y); }
  static Vec set1(std::uint32_t x) noexcept { return wasm_u32x4_splat(x); }
  static Vec xor3(Vec x, Vec y, Vec z) noexcept { return wasm_v128_xor(wasm_v128_xor(x, y), z); }
  // Ch picks f where e is set, g elsewhere (Maj is in rounds below).
  static Vec ch(Vec e, Vec f, Vec g) noexcept { return wasm_v128_bitselect(f, g, e); }
  static Vec big_sigma0(Vec x) noexcept { return xor3(rotr<2>(x), rotr<13>(x), rotr<22>(x)); }
  static Vec big_sigma1(Vec x) noexcept { return xor3(rotr<6>(x), rotr<11>(x), rotr<25>(x)); }
  static Vec small_sigma0(Vec x) noexcept {
    return xor3(rotr<7>(x), rotr<18>(x), wasm_u32x4_shr(x, 3));
  }
  static Vec small_sigma1(Vec x) noexcept {
    return xor3(rotr<17>(x), rotr<19>(x), wasm_u32x4_shr(x, 10));
  }
};

// The 64 rounds as in rounds.h, but with Maj as b ^ ((a ^ b) & (b ^ c)): the b ^ c of a round is
// the a ^ b of the round before, so each Maj costs two operations and one kept vector. Every
// operation counts here: each rotate takes three where the portable path's takes one, so four
// lanes come to only about two and a half times its speed (scripts/web.sh --bench).
// The schedule stays values inside the unrolled rounds and the round constants v128.const: V8
// allocates their registers and spills better than explicit memory does. Writing the schedule to
// an array, or loading the constants from a splatted table, was 17-30 % slower in Node
// (docs/page.md has the figures).
void rounds(v128_t* state, v128_t* w) noexcept {
  v128_t a = state[0], b = state[1], c = state[2], d = state[3];
  v128_t e = state[4], f = state[5], g = state[6], h = state[7];
  v128_t bc = wasm_v128_xor(b, c);
#pragma GCC unroll 64
  for (int t = 0; t < 64; ++t) {
    if (t >= 16) {
      w[t & 15] = Ops::add(Ops::add(Ops::small_sigma1(w[(t - 2) & 15]), w[(t - 7) & 15]),
                           Ops::add(Ops::small_sigma0(w[(t - 15) & 15]), w[t & 15]));
    }
    const v128_t t1 = Ops::add(Ops::add(Ops::add(h, Ops::big_sigma1(e)), Ops::ch(e, f, g)),
                               Ops::add(Ops::set1(kRoundConstants[t]), w[t & 15]));
    const v128_t ab = wasm_v128_xor(a, b);
    const v128_t maj = wasm_v128_xor(b, wasm_v128_and(ab, bc));
    bc = ab;
    const v128_t t2 = Ops::add(Ops::big_sigma0(a), maj);
    h = g;
    g = f;
    f = e;
    e = Ops::add(d, t1);
    d = c;
    c = b;
    b = a;
    a = Ops::add(t1, t2);
  }
  const v128_t out[8] = {a, b, c, d, e, f, g, h};
  for (int i = 0; i < 8; ++i) state[i] = Ops::add(state[i], out[i]);
}

// Turns rows r[k] (four words of lane k) into columns: r[i] becomes word i of every lane.
void transpose4(v128_t* r) noexcept {
  const v128_t t0 = wasm_i32x4_shuffle(r[0], r[1], 0, 4, 1, 5);
  const v128_t t1 = wasm_i32x4_shuffle(r[0], r[1], 2, 6, 3, 7);
  const v128_t t2 = wasm_i32x4_shuffle(r[2], r[3], 0, 4, 1, 5);
  const v128_t t3 = wasm_i32x4_shuffle(r[2], r[3], 2, 6, 3, 7);
  r[0] = wasm_i32x4_shuffle(t0, t2, 0, 1, 4, 5);
  r[1] = wasm_i32x4_shuffle(t0, t2, 2, 3, 6, 7);
  r[2] = wasm_i32x4_shuffle(t1, t3, 0, 1, 4, 5);
  r[3] = wasm_i32x4_shuffle(t1, t3, 2, 3, 6, 7);
}

struct Kernel {
  static constexpr std::size_t kLanes = 4;
  struct State {
    v128_t h[8];
  };

  static void init(State& s) noexcept {
    for (int i = 0; i < 8; ++i) s.h[i] = Ops::set1(kInitialHash[i]);
  }

  static void compress(State& s, const std::uint8_t* const* blocks) noexcept {
    v128_t w[16];
    for (int q = 0; q < 4; ++q) {
      v128_t* rows = w + 4 * q;
      for (std::size_t k = 0; k < kLanes; ++k) {
        // Message words are big-endian: reverse the bytes of every 32-bit word.
        const v128_t row = wasm_v128_load(blocks[k] + 16 * q);
        rows[k] =
            wasm_i8x16_shuffle(row, row, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
      }
      transpose4(rows);
    }
    rounds(s.h, w);
  }

  static void load_words(State& s, const std::uint32_t (&words)[8][kLanes]) noexcept {
    for (int i = 0; i < 8; ++i) s.h[i] = wasm_v128_load(words[i]);
  }

  static void store_words(const State& s, std::uint32_t (&words)[8][kLanes]) noexcept {
    for (int i = 0; i < 8; ++i) wasm_v128_store(words[i], s.h[i]);
  }
};

}  // namespace

void hash_x4_wasm_simd128(const LaneGroup& group) noexcept {
  hash_lanes<Kernel>(group);
}

void absorb_x4_wasm_simd128(const LaneRun& run) noexcept {
  absorb_lanes<Kernel>(run);
}

}  // namespace orsena::core::crypto::sha256x
