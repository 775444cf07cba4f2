// Forcing a kernel, as the benchmarks and the tool's benchmark variable do: every hashing entry
// then uses that kernel (with the portable path where it is cheaper) and still gives libsodium's
// digests; a name the CPU does not run changes nothing.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <random>
#include <utility>
#include <vector>

#include "crypto/chunk_digests.h"
#include "crypto/mac.h"
#include "crypto/sha256x/kernels.h"

namespace orsena::core::crypto::sha256x {
namespace {

TEST(ForceKernel, EveryKernelTheCpuRunsAndNoOther) {
  ASSERT_GE(sodium_init(), 0);
  const auto all = cpu_kernels();
  const std::vector<const DigestKernel*> before(available_kernels().begin(),
                                                available_kernels().end());
  EXPECT_FALSE(force_kernel("no-such-kernel"));
  EXPECT_FALSE(force_kernel(""));
  EXPECT_TRUE(std::ranges::equal(available_kernels(), before));

  std::mt19937 gen(3);
  std::vector<std::uint8_t> audio(96000 * 21 + 1234);
  for (auto& b : audio) b = static_cast<std::uint8_t>(gen());
  std::vector<Digest> want(static_cast<std::size_t>(chunk_count(audio.size(), 96000)));
  chunk_digests_with(*all.front(), audio, 96000, 0, want);  // the portable path
  std::array<std::uint8_t, 32> key_bytes{};
  key_bytes[0] = 7;
  const SecretKey key(key_bytes);
  const Tag want_tag = mac(key, {bytes::View(audio)});

  for (const DigestKernel* kernel : all) {
    SCOPED_TRACE(kernel->name);
    ASSERT_TRUE(force_kernel(kernel->name));
    EXPECT_EQ(&active_kernel(), kernel);
    EXPECT_EQ(chunk_kernel_name(), kernel->name);
    EXPECT_EQ(available_kernels().front()->name, "portable");
    EXPECT_LE(available_kernels().size(), 2u);
    std::vector<Digest> got(want.size());
    chunk_digests(audio, 96000, 0, got);
    EXPECT_EQ(got, want);
    ChunkDigester one(0);
    one.update(bytes::View(audio).first(50000));
    one.update(bytes::View(audio).subspan(50000, 46000));
    EXPECT_EQ(one.finish(), want[0]);
    EXPECT_EQ(mac(key, {bytes::View(audio)}), want_tag);
    // A piece's chunks fill whole groups of this kernel's lanes where the piece holds that many:
    // one-second chunks of 48 kHz stereo and 44.1 kHz mono, small chunks, a chunk larger than
    // the piece, and no chunk length at all.
    const std::uint64_t lanes = kernel->lanes;
    for (const auto& [chunk, piece] : {std::pair<std::uint64_t, std::uint64_t>{192000, 3 << 20},
                                      {88200, 3 << 20},
                                      {2000, 1 << 20},
                                      {4 << 20, 3 << 20},
                                      {0, 100}}) {
      const std::uint64_t fit = chunk == 0 ? 1 : std::max<std::uint64_t>(piece / chunk, 1);
      const std::uint64_t n = piece_chunks(chunk, piece);
      EXPECT_GE(n, 1u) << chunk;
      EXPECT_LE(n, fit) << chunk;
      if (fit >= lanes) {
        EXPECT_EQ(n % lanes, 0u) << chunk;
        EXPECT_GT(n + lanes, fit) << chunk;
      }
    }
  }
}

}  // namespace
}  // namespace orsena::core::crypto::sha256x
