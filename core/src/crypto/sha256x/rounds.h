#pragma once
// The 64 rounds of the SHA-256 compression function over vectors of independent lanes, written
// once for every vector width. `Ops` (from a kernel's anonymous namespace, so the instantiation
// stays in that file) supplies the vector type and its lane-wise operations: add, set1, ch, maj
// and the four sigma functions.

#include "crypto/sha256x/lanes.h"

namespace orsena::core::crypto::sha256x {

// Updates `state` (eight vectors, a to h) with one block whose 16 message words are w[0..15],
// one vector per word; w is used as the schedule's ring buffer and left overwritten.
template <class Ops>
inline void compress_rounds(typename Ops::Vec* state, typename Ops::Vec* w) noexcept {
  using V = typename Ops::Vec;
  V a = state[0], b = state[1], c = state[2], d = state[3];
  V e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
  for (int t = 0; t < 64; ++t) {
    if (t >= 16) {
      w[t & 15] = Ops::add(Ops::add(Ops::small_sigma1(w[(t - 2) & 15]), w[(t - 7) & 15]),
                           Ops::add(Ops::small_sigma0(w[(t - 15) & 15]), w[t & 15]));
    }
    const V t1 = Ops::add(Ops::add(Ops::add(h, Ops::big_sigma1(e)), Ops::ch(e, f, g)),
                          Ops::add(Ops::set1(kRoundConstants[t]), w[t & 15]));
    const V t2 = Ops::add(Ops::big_sigma0(a), Ops::maj(a, b, c));
    h = g;
    g = f;
    f = e;
    e = Ops::add(d, t1);
    d = c;
    c = b;
    b = a;
    a = Ops::add(t1, t2);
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

}  // namespace orsena::core::crypto::sha256x
