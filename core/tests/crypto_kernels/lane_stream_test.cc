// The kernels' resumable entry (absorb) through LaneStream: chunks hashed a slice at a time in
// every lane count, and HMAC-SHA-256 on one stream, each against libsodium and, for HMAC, the
// known answers of RFC 4231 (tests/data/rfc4231_hmac_sha256.json).

#include "crypto/sha256x/lane_stream.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "../crypto/vectors.h"
#include "crypto/chunk_digests.h"
#include "crypto/mac.h"
#include "crypto/sha256x/kernels.h"
#include "file/manifest.h"

namespace orsena::core::crypto::sha256x {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

Digest libsodium_chunk(bytes::View chunk, std::uint32_t index) {
  const std::uint8_t head[5] = {0x01, static_cast<std::uint8_t>(index >> 24),
                                static_cast<std::uint8_t>(index >> 16),
                                static_cast<std::uint8_t>(index >> 8),
                                static_cast<std::uint8_t>(index)};
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, head, sizeof head);
  crypto_hash_sha256_update(&st, chunk.data(), chunk.size());
  Digest d{};
  crypto_hash_sha256_final(&st, d.data());
  return d;
}

class LaneStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

// `count` chunks of `len` bytes, each in slices whose lengths cycle through `slices` (so that
// open blocks carry across updates at every offset), hashed together.
TEST_F(LaneStreamTest, ChunksInSlicesMatchLibsodium) {
  const std::size_t counts[] = {1, 2, 3, 4, 7, 15, 16};
  // Around the block edges the 5-byte head moves: 58 + 5 pads within one block, 59 + 5 is one
  // exact block; 123 + 5 two.
  const std::size_t lengths[] = {0, 1, 50, 51, 58, 59, 64, 123, 124, 1000, 4099};
  const std::vector<std::vector<std::size_t>> slicings = {
      {1'000'000}, {1}, {63, 1, 64, 65, 200, 7}, {64}, {59}, {128, 3}};
  for (const DigestKernel* kernel : cpu_kernels()) {
    SCOPED_TRACE(kernel->name);
    for (std::size_t count : counts) {
      for (std::size_t len : lengths) {
        const auto audio = random_bytes(count * len, static_cast<std::uint32_t>(count * 7 + len));
        std::vector<Digest> want;
        for (std::size_t k = 0; k < count; ++k) {
          want.push_back(libsodium_chunk(bytes::View(audio).subspan(k * len, len),
                                         static_cast<std::uint32_t>(0xFFFFFFF8u + k)));
        }
        for (std::size_t s = 0; s < slicings.size(); ++s) {
          SCOPED_TRACE(std::to_string(count) + " chunks of " + std::to_string(len) +
                       ", slicing " + std::to_string(s));
          LaneStream lanes(*kernel, count);
          std::uint8_t heads[kMaxLanes][5];
          bytes::View pieces[kMaxLanes];
          for (std::size_t k = 0; k < count; ++k) {
            const auto index = static_cast<std::uint32_t>(0xFFFFFFF8u + k);
            heads[k][0] = 0x01;
            for (int b = 0; b < 4; ++b) {
              heads[k][1 + b] = static_cast<std::uint8_t>(index >> (24 - 8 * b));
            }
            pieces[k] = bytes::View(heads[k]);
          }
          lanes.update(std::span<const bytes::View>(pieces, count));
          for (std::size_t at = 0, i = 0; at < len; ++i) {
            const std::size_t n = std::min(slicings[s][i % slicings[s].size()], len - at);
            for (std::size_t k = 0; k < count; ++k) {
              pieces[k] = bytes::View(audio).subspan(k * len + at, n);
            }
            lanes.update(std::span<const bytes::View>(pieces, count));
            at += n;
          }
          std::vector<Digest> got(count);
          lanes.finish(got);
          EXPECT_EQ(got, want);
        }
      }
    }
  }
}

// The public entry the tool uses for large chunks, beside the whole-chunk digests.
TEST_F(LaneStreamTest, ChunkSlicesGiveTheChunkDigests) {
  constexpr std::size_t kChunk = 300'007;
  for (std::size_t count : {std::size_t{1}, std::size_t{5}, kSliceChunks}) {
    SCOPED_TRACE(std::to_string(count) + " chunks");
    const auto audio = random_bytes(count * kChunk, static_cast<std::uint32_t>(count));
    std::vector<Digest> want(count);
    chunk_digests(audio, kChunk, 40, want);
    ChunkSlices slices(40, count);
    constexpr std::size_t kSlice = 65'536;
    for (std::size_t at = 0; at < kChunk; at += kSlice) {
      bytes::View pieces[kSliceChunks];
      for (std::size_t k = 0; k < count; ++k) {
        pieces[k] = bytes::View(audio).subspan(k * kChunk + at, std::min(kSlice, kChunk - at));
      }
      slices.update(std::span<const bytes::View>(pieces, count));
    }
    std::vector<Digest> got(count);
    slices.finish(got);
    EXPECT_EQ(got, want);
  }
}

TEST_F(LaneStreamTest, HmacMatchesRfc4231) {
  const nlohmann::json file = test::load_vectors("rfc4231_hmac_sha256.json");
  ASSERT_EQ(file.at("tests").size(), 7u);
  for (const DigestKernel* kernel : cpu_kernels()) {
    SCOPED_TRACE(kernel->name);
    for (const auto& t : file.at("tests")) {
      SCOPED_TRACE(t.at("name").get<std::string>());
      const auto key = test::unhex(t.at("key_hex").get<std::string>());
      const auto data = test::unhex(t.at("data_hex").get<std::string>());
      const auto want = test::unhex(t.at("hmac_sha256_hex").get<std::string>());
      const bytes::View parts[] = {bytes::View(data)};
      const Digest tag = hmac_sha256(*kernel, key, parts);
      // Test case 5 publishes only the first 128 bits.
      EXPECT_EQ(std::vector<std::uint8_t>(tag.begin(), tag.begin() + want.size()), want);
    }
  }
}

// Messages of the lengths a manifest takes, from none to the largest one can be, each in two
// parts as the seal layer passes them, beside libsodium's HMAC; and the library's own mac().
TEST_F(LaneStreamTest, HmacMatchesLibsodiumUpToTheLargestManifest) {
  const std::size_t lengths[] = {0,   1,   55,   56,   63,   64,   65,
                                 119, 120, 4096, file::manifest_len(1000), 1'234'567,
                                 file::manifest_len(file::MAX_CHUNKS)};
  const auto bytes_ = random_bytes(file::manifest_len(file::MAX_CHUNKS), 11);
  const auto key_bytes = random_bytes(32, 12);
  std::array<std::uint8_t, 32> key_array{};
  std::copy(key_bytes.begin(), key_bytes.end(), key_array.begin());
  const SecretKey key(key_array);
  for (std::size_t len : lengths) {
    SCOPED_TRACE("message of " + std::to_string(len));
    const bytes::View message = bytes::View(bytes_).first(len);
    Digest want{};
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, key_bytes.data(), key_bytes.size());
    crypto_auth_hmacsha256_update(&st, message.data(), message.size());
    crypto_auth_hmacsha256_final(&st, want.data());
    const bytes::View parts[] = {message.first(len / 3), message.subspan(len / 3)};
    for (const DigestKernel* kernel : cpu_kernels()) {
      SCOPED_TRACE(kernel->name);
      EXPECT_EQ(hmac_sha256(*kernel, key_bytes, parts), want);
    }
    EXPECT_EQ(mac(key, parts), want);
  }
}

}  // namespace
}  // namespace orsena::core::crypto::sha256x
