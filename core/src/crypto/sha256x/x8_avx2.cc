// Eight SHA-256 messages at once in the 32-bit lanes of AVX2 registers. Built with -mavx2; the
// dispatcher calls it only on CPUs (and kernels) that run AVX2.

#include <immintrin.h>

#include "crypto/sha256x/lane_driver.h"
#include "crypto/sha256x/rounds.h"

namespace orsena::core::crypto::sha256x {
namespace {

// AVX2 has no 32-bit rotate, so two shifts make one. For N = 7 the right shift fills the low 25
// bits of each lane and the left shift by 25 the top 7, so OR joins them without overlap.
template <int N>
__m256i rotr(__m256i x) noexcept {
  return _mm256_or_si256(_mm256_srli_epi32(x, N), _mm256_slli_epi32(x, 32 - N));
}

struct Ops {
  using Vec = __m256i;
  static Vec add(Vec x, Vec y) noexcept { return _mm256_add_epi32(x, y); }
  static Vec set1(std::uint32_t x) noexcept { return _mm256_set1_epi32(static_cast<int>(x)); }
  static Vec xor3(Vec x, Vec y, Vec z) noexcept {
    return _mm256_xor_si256(_mm256_xor_si256(x, y), z);
  }
  // Where a bit of e is 1, f ^ g ^ g leaves f; where it is 0, the AND clears the difference and g
  // remains.
  static Vec ch(Vec e, Vec f, Vec g) noexcept {
    return _mm256_xor_si256(_mm256_and_si256(_mm256_xor_si256(f, g), e), g);
  }
  // With a = 1, b = 0, c = 1, a & b gives 0 but (a | b) & c gives 1, the majority.
  static Vec maj(Vec a, Vec b, Vec c) noexcept {
    return _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(_mm256_or_si256(a, b), c));
  }
  static Vec big_sigma0(Vec x) noexcept { return xor3(rotr<2>(x), rotr<13>(x), rotr<22>(x)); }
  static Vec big_sigma1(Vec x) noexcept { return xor3(rotr<6>(x), rotr<11>(x), rotr<25>(x)); }
  static Vec small_sigma0(Vec x) noexcept {
    return xor3(rotr<7>(x), rotr<18>(x), _mm256_srli_epi32(x, 3));
  }
  static Vec small_sigma1(Vec x) noexcept {
    return xor3(rotr<17>(x), rotr<19>(x), _mm256_srli_epi32(x, 10));
  }
};

// Turns rows r[k] (eight words of lane k) into columns: r[i] becomes word i of every lane.
void transpose8(__m256i* r) noexcept {
  // Unpacks work inside each 128-bit half: t0 pairs words 0 and 1 of rows 0 and 1 in its low half,
  // words 4 and 5 in its high half.
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  // Now u0 has word 0 of rows 0 to 3 in its low half and word 4 in its high half; u4 has the same
  // for rows 4 to 7.
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  // Selector 0x20 joins the two low halves (words 0 to 3), 0x31 the two high halves (words 4 to
  // 7). Every row was read into t before this first write, so working in place is sound.
  r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

struct Kernel {
  static constexpr std::size_t kLanes = 8;
  struct State {
    __m256i h[8];
  };

  static void init(State& s) noexcept {
    for (int i = 0; i < 8; ++i) s.h[i] = Ops::set1(kInitialHash[i]);
  }

  // Inlined into both block loops (whole messages and resumed runs): a call would keep the state
  // and the schedule in memory.
  [[gnu::always_inline]] static inline void compress(State& s,
                                                     const std::uint8_t* const* blocks) noexcept {
    // Message words are big-endian: reverse the bytes of every 32-bit word.
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                          2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    __m256i w[16];
    for (int half = 0; half < 2; ++half) {
      __m256i* rows = w + 8 * half;
      for (std::size_t k = 0; k < kLanes; ++k) {
        const __m256i row =
            _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(blocks[k] + 32 * half));
        rows[k] = _mm256_shuffle_epi8(row, swap);
      }
      transpose8(rows);
    }
    compress_rounds<Ops>(s.h, w);
  }

  static void load_words(State& s, const std::uint32_t (&words)[8][kLanes]) noexcept {
    for (int i = 0; i < 8; ++i) {
      s.h[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(words[i]));
    }
  }

  // words is 64-byte aligned (the lane driver's).
  static void store_words(const State& s, std::uint32_t (&words)[8][kLanes]) noexcept {
    // The aligned store needs 32-byte addresses; a row is 8 * 4 = 32 bytes, so each words[i] keeps
    // the alignment of the array.
    for (int i = 0; i < 8; ++i) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(words[i]), s.h[i]);
    }
  }
};

}  // namespace

void hash_x8_avx2(const LaneGroup& group) noexcept {
  hash_lanes<Kernel>(group);
}

void absorb_x8_avx2(const LaneRun& run) noexcept {
  absorb_lanes<Kernel>(run);
}

}  // namespace orsena::core::crypto::sha256x
