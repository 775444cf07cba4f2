// Every SHA-256 kernel the CPU runs, checked against libsodium's SHA-256 on the chunk-digest
// layout and against published known answers through the lane code.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/chunk_digests.h"
#include "crypto/sha256x/kernels.h"
#include "crypto/sha256x/lanes.h"
#include "support/read_file.h"

namespace orsena::core::crypto::sha256x {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// The chunk digests as libsodium computes them, one message at a time.
std::vector<Digest> reference_digests(bytes::View audio, std::uint64_t chunk_size,
                                      std::uint32_t first_index = 0) {
  std::vector<Digest> out;
  for (std::uint64_t offset = 0, i = 0; offset < audio.size(); offset += chunk_size, ++i) {
    const std::uint32_t index = static_cast<std::uint32_t>(first_index + i);
    const std::uint8_t head[5] = {
        0x01, static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
        static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    const std::uint64_t len = std::min<std::uint64_t>(chunk_size, audio.size() - offset);
    crypto_hash_sha256_state st;
    crypto_hash_sha256_init(&st);
    crypto_hash_sha256_update(&st, head, sizeof head);
    crypto_hash_sha256_update(&st, audio.data() + offset, len);
    Digest d{};
    crypto_hash_sha256_final(&st, d.data());
    out.push_back(d);
  }
  return out;
}

void expect_kernel_matches(const DigestKernel& kernel, bytes::View audio, std::uint64_t chunk_size,
                           std::uint32_t first_index = 0) {
  std::vector<Digest> got(static_cast<std::size_t>(chunk_count(audio.size(), chunk_size)));
  chunk_digests_with(kernel, audio, chunk_size, first_index, got);
  EXPECT_EQ(got, reference_digests(audio, chunk_size, first_index));
}

#if defined(__x86_64__)
// On Zen 5 a group of up to this many goes to SHA-NI rather than to the 16 AVX-512 lanes: the
// cycle counts of the two rows in the kernel table.
inline constexpr std::size_t kZen5ShaNiUpTo = 9;
#endif

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(KernelTest, EveryChunkLengthUpTo300) {
  for (const DigestKernel* kernel : available_kernels()) {
    SCOPED_TRACE(kernel->name);
    for (std::uint64_t size = 1; size <= 300; ++size) {
      SCOPED_TRACE("chunk size " + std::to_string(size));
      // Between 1 and 37 full chunks, so full and partial lane groups both occur; most sizes
      // also get a shorter last chunk.
      const std::uint64_t len = size * (1 + size % 37) + (size % 3 == 0 ? 0 : size / 2);
      const auto audio =
          random_bytes(static_cast<std::size_t>(len), static_cast<std::uint32_t>(size));
      expect_kernel_matches(*kernel, audio, size);
    }
  }
}

TEST_F(KernelTest, BlockBoundariesAndLargeChunks) {
  struct Case {
    std::uint64_t chunk_size;
    std::uint64_t audio_len;
  };
  // With the 5-byte head a message is chunk + 5 bytes long; padding needs 9 more.
  const Case cases[] = {
      {50, 50 * 37 + 7},            // message 55: the largest that pads within one block
      {51, 51 * 37},                // message 56: padding spills into a second block
      {55, 55 * 20 + 54},           // chunk 55, message 60
      {56, 56 * 17},                // chunk 56, message 61
      {58, 58 * 33 + 1},            // message 63
      {59, 59 * 16},                // message 64: exactly one block, padding alone in the next
      {63, 63 * 16 + 62},           // chunk 63, message 68: the head pushes it over a block
      {64, 64 * 32},                // chunk 64, message 69
      {114, 114 * 19 + 100},        // message 119: pads within the second block
      {115, 115 * 21},              // message 120: padding spills into a third block
      {119, 119 * 40 + 3},          // chunk 119, message 124
      {120, 120 * 9},               // chunk 120, message 125
      {123, 123 * 16},              // message 128: exactly two blocks
      {88200, 88200 * 18 + 4410},   // one second of 44.1 kHz stereo
      {96000, 96000 * 17 + 96},     // one second of 48 kHz mono
      {262147, 262147 * 17 + 999},  // a large odd length: many middle blocks per lane
      {65537, 65537 * 33 + 1},      // a one-byte last chunk
      {3, 2},                       // audio shorter than one chunk: only a short chunk
      {1000, 1000},                 // exactly one full chunk
  };
  for (const DigestKernel* kernel : available_kernels()) {
    SCOPED_TRACE(kernel->name);
    for (const Case& c : cases) {
      SCOPED_TRACE("chunk size " + std::to_string(c.chunk_size) + ", audio " +
                   std::to_string(c.audio_len));
      const auto audio = random_bytes(static_cast<std::size_t>(c.audio_len),
                                      static_cast<std::uint32_t>(c.chunk_size));
      expect_kernel_matches(*kernel, audio, c.chunk_size);
    }
  }
}

TEST_F(KernelTest, EveryByteOfTheIndex) {
  // 40 chunks from each start carry into the next byte of the index; the last wraps to zero.
  const std::uint32_t starts[] = {0x000000F0, 0x0000FFF0, 0x00FFFFF0, 0xFFFFFFF0};
  const auto audio = random_bytes(40 * 7, 1);
  for (const DigestKernel* kernel : available_kernels()) {
    SCOPED_TRACE(kernel->name);
    for (std::uint32_t start : starts) {
      SCOPED_TRACE("first index " + std::to_string(start));
      expect_kernel_matches(*kernel, audio, 7, start);
    }
  }
}

TEST_F(KernelTest, ARangeOfChunksHasItsDigestsInTheWholeAudio) {
  // 37 full chunks and a short last one, cut in two at every chunk boundary: each part is hashed
  // alone from its own view of the audio and numbered from where it starts.
  constexpr std::uint64_t kChunk = 100;
  const auto audio = random_bytes(kChunk * 37 + 33, 5);
  const std::vector<Digest> want = reference_digests(audio, kChunk);
  for (const DigestKernel* kernel : available_kernels()) {
    SCOPED_TRACE(kernel->name);
    for (std::size_t split = 0; split <= want.size(); ++split) {
      SCOPED_TRACE("split before chunk " + std::to_string(split));
      const std::size_t split_byte = std::min<std::size_t>(split * kChunk, audio.size());
      std::vector<Digest> got(want.size());
      chunk_digests_with(*kernel, bytes::View(audio).first(split_byte), kChunk, 0,
                         std::span(got).first(split));
      chunk_digests_with(*kernel, bytes::View(audio).subspan(split_byte), kChunk,
                         static_cast<std::uint32_t>(split), std::span(got).subspan(split));
      EXPECT_EQ(got, want);
    }
  }
}

TEST_F(KernelTest, EmptyAudioHasNoDigests) {
  for (const DigestKernel* kernel : available_kernels()) {
    SCOPED_TRACE(kernel->name);
    // No audio and no output: nothing may be read or written.
    chunk_digests_with(*kernel, bytes::View{}, 96000, 0, std::span<Digest>{});
  }
  chunk_digests(bytes::View{}, 96000, 0, std::span<Digest>{});
}

// The choice from the capability bits of the CPUs the library is built for, whatever this one
// reports: every branch of the dispatch, on any machine.
TEST(KernelChoice, FollowsTheCapabilityBits) {
  struct Case {
    const char* cpu;
    std::uint32_t capabilities;
    std::vector<std::string_view> kernels;  // in order of preference, the one used last
  };
  const Case cases[] = {
#if defined(__aarch64__) || defined(__arm__)
      {"SHA-2 instructions (Neoverse N1, Cortex-A55)", kCapNeon | kCapArmSha2,
       {"portable", "neon", "arm-sha2"}},
      {"NEON only (Cortex-A53 or A72 without the crypto extensions)", kCapNeon,
       {"portable", "neon"}},
      {"neither (an Armv7 core without NEON)", 0, {"portable"}},
      // The SHA-2 kernel works on NEON registers: a 32-bit kernel without NEON support cannot
      // run it even on a CPU that has the instructions.
      {"SHA-2 reported without NEON", kCapArmSha2, {"portable"}},
#elif defined(__x86_64__)
      {"none of the extensions", 0, {"portable"}},
      {"AVX2 (Haswell)", kCapAvx2, {"portable", "avx2"}},
      {"SHA extensions alone (Goldmont)", kCapShaNi, {"portable", "sha-ni"}},
      {"AVX2 and SHA (Zen 3)", kCapAvx2 | kCapShaNi, {"portable", "avx2", "sha-ni"}},
      {"AVX2 and AVX-512 (Skylake-X)", kCapAvx2 | kCapAvx512, {"portable", "avx2", "avx512"}},
      {"all three (Zen 4, Ice Lake)", kCapAvx2 | kCapShaNi | kCapAvx512,
       {"portable", "avx2", "sha-ni", "avx512"}},
#elif defined(ORSENA_TEST_WASM_SIMD)
      // The module variant with the SIMD kernel: the bit is set in it, and no other brings one in.
      {"WebAssembly SIMD", kCapWasmSimd128, {"portable", "wasm-simd128"}},
      {"none of the extensions", 0, {"portable"}},
      {"every bit of the native targets",
       kCapAvx2 | kCapShaNi | kCapAvx512 | kCapNeon | kCapArmSha2,
       {"portable"}},
#else
      // A target with the portable kernel alone (WebAssembly without SIMD): no bit brings in
      // another.
      {"none of the extensions", 0, {"portable"}},
      {"every bit another target knows",
       kCapAvx2 | kCapShaNi | kCapAvx512 | kCapNeon | kCapArmSha2, {"portable"}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpu);
    // The choice holds the kernels its span shows: it must outlive the loop.
    const KernelChoice choice = kernels_for(c.capabilities);
    std::vector<std::string_view> got;
    for (const DigestKernel* k : choice.kernels()) got.push_back(k->name);
    EXPECT_EQ(got, c.kernels);
  }
}

// Where a group shorter than the preferred kernel's lanes goes, by CPU class: no lane group idles
// most of its lanes and no lone chunk falls to libsodium where a SHA extension exists.
TEST(KernelChoice, AGroupGoesToTheFastestKernelForItsSize) {
  struct Case {
    const char* cpu;
    std::uint32_t capabilities;
    std::vector<std::pair<std::size_t, std::string_view>> by_count;
  };
  const Case cases[] = {
#if defined(__aarch64__) || defined(__arm__)
      {"SHA-2 instructions", kCapNeon | kCapArmSha2,
       {{1, "arm-sha2"}, {2, "arm-sha2"}, {16, "arm-sha2"}}},
      // A lone chunk or two cost a whole NEON group, more than libsodium takes for them.
      {"NEON only", kCapNeon, {{1, "portable"}, {2, "portable"}, {3, "neon"}, {16, "neon"}}},
      {"neither", 0, {{1, "portable"}, {16, "portable"}}},
#elif defined(__x86_64__)
      // Zen 4 and 5: 16 lanes for a full group, SHA-NI for one too short to fill them.
      {"AVX-512 and SHA (Zen 5)", kCapAvx2 | kCapShaNi | kCapAvx512,
       {{1, "sha-ni"}, {2, "sha-ni"}, {3, "sha-ni"}, {kZen5ShaNiUpTo, "sha-ni"},
        {kZen5ShaNiUpTo + 1, "avx512"}, {16, "avx512"}}},
      {"AVX2 and SHA (Zen 3)", kCapAvx2 | kCapShaNi,
       {{1, "sha-ni"}, {8, "sha-ni"}, {16, "sha-ni"}}},
      // Without the SHA extensions a lone chunk is cheaper on libsodium than in a lane group.
      {"AVX-512 without SHA (Skylake-X)", kCapAvx2 | kCapAvx512,
       {{1, "portable"}, {2, "avx512"}, {8, "avx512"}, {16, "avx512"}}},
      {"AVX2 alone (Haswell)", kCapAvx2,
       {{1, "portable"}, {2, "portable"}, {3, "avx2"}, {8, "avx2"}}},
      {"none of the extensions", 0, {{1, "portable"}, {16, "portable"}}},
#else
      {"none of the extensions", 0, {{1, "portable"}, {16, "portable"}}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpu);
    const KernelChoice choice = kernels_for(c.capabilities);
    for (const auto& [count, name] : c.by_count) {
      SCOPED_TRACE("group of " + std::to_string(count));
      EXPECT_EQ(kernel_for_group(choice.kernels(), count).name, name);
    }
  }
}

// The digests with the kernels of each CPU class this CPU can stand in for, mixed by group size,
// for every count of full chunks up to past two full groups, with and without a short last chunk.
TEST_F(KernelTest, MixedKernelsGiveTheSameDigests) {
  const std::uint32_t classes[] = {kCapAvx2 | kCapShaNi | kCapAvx512, kCapAvx2 | kCapShaNi,
                                   kCapAvx2 | kCapAvx512, kCapAvx2, kCapNeon | kCapArmSha2,
                                   kCapNeon, 0};
  constexpr std::uint64_t kChunk = 131;
  const auto audio = random_bytes(kChunk * 40 + 17, 9);
  for (std::uint32_t caps : classes) {
    if ((caps & cpu_capabilities()) != caps) continue;
    const KernelChoice choice = kernels_for(caps);
    SCOPED_TRACE("preferred kernel " + std::string(choice.kernels().back()->name));
    for (std::size_t full = 0; full <= 40; ++full) {
      for (std::size_t tail : {std::size_t{0}, std::size_t{17}}) {
        SCOPED_TRACE(std::to_string(full) + " full chunks, last " + std::to_string(tail));
        const bytes::View part = bytes::View(audio).first(full * std::size_t{kChunk} + tail);
        std::vector<Digest> got(static_cast<std::size_t>(chunk_count(part.size(), kChunk)));
        chunk_digests_among(choice.kernels(), part, kChunk, 7, got);
        EXPECT_EQ(got, reference_digests(part, kChunk, 7));
      }
    }
  }
}

// This CPU's kernels are the choice for its bits. Where the test runs under an emulated CPU of
// known features, ORSENA_EXPECT_KERNEL names the kernel that CPU must end up with.
TEST(KernelChoice, ThisCpuGetsTheChoiceForItsBits) {
  const KernelChoice choice = kernels_for(cpu_capabilities());
  const auto want = choice.kernels();
  const auto got = available_kernels();
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
  if (const char* expected = std::getenv("ORSENA_EXPECT_KERNEL")) {
    EXPECT_EQ(active_kernel().name, std::string_view(expected));
  }
}

TEST_F(KernelTest, PublicEntryPointsUseTheActiveKernel) {
  EXPECT_EQ(available_kernels().front()->name, "portable");
  EXPECT_EQ(&active_kernel(), available_kernels().back());
  const auto audio = random_bytes(96000 * 20 + 500, 7);
  const std::vector<Digest> want = reference_digests(audio, 96000, 3);
  std::vector<Digest> got(want.size());
  chunk_digests(audio, 96000, 3, got);
  EXPECT_EQ(got, want);
}

// The fields of the known-answer file, read in order from its flat layout.
struct KnownAnswer {
  std::string name;
  std::vector<std::uint8_t> message;
  Digest digest;
};

std::string field(const std::string& text, std::size_t& pos, const std::string& key) {
  const std::size_t at = text.find("\"" + key + "\":", pos);
  if (at == std::string::npos) return {};
  std::size_t start = text.find_first_not_of(" ", at + key.size() + 3);
  std::size_t end = 0;
  if (text[start] == '"') {
    ++start;
    end = text.find('"', start);
  } else {
    end = text.find_first_of(",}\n", start);
  }
  pos = end;
  return text.substr(start, end - start);
}

std::vector<std::uint8_t> from_hex(const std::string& hex) {
  if (hex.empty()) return {};
  std::vector<std::uint8_t> out(hex.size() / 2);
  std::size_t bin_len = 0;
  EXPECT_EQ(
      sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &bin_len, nullptr),
      0);
  out.resize(bin_len);
  return out;
}

std::vector<KnownAnswer> load_known_answers() {
  const std::string text =
      orsena::test::read_file<std::string>(std::string(ORSENA_TEST_DATA_DIR) + "/sha256.json")
          .value_or("");
  EXPECT_FALSE(text.empty()) << "cannot read sha256.json";
  std::vector<KnownAnswer> out;
  for (std::size_t pos = text.find("\"tests\""); pos != std::string::npos;) {
    KnownAnswer ka;
    ka.name = field(text, pos, "name");
    if (ka.name.empty()) break;
    const auto unit = from_hex(field(text, pos, "message_hex"));
    const std::size_t repeat = std::stoul(field(text, pos, "repeat"));
    for (std::size_t r = 0; r < repeat; ++r)
      ka.message.insert(ka.message.end(), unit.begin(), unit.end());
    const std::size_t length = std::stoul(field(text, pos, "length_bytes"));
    EXPECT_EQ(ka.message.size(), length) << ka.name;
    const auto digest = from_hex(field(text, pos, "sha256"));
    EXPECT_EQ(digest.size(), ka.digest.size()) << ka.name;
    std::copy_n(digest.begin(), std::min(digest.size(), ka.digest.size()), ka.digest.begin());
    out.push_back(std::move(ka));
  }
  return out;
}

// Plain SHA-256 of each message, all of one length, with every group (a partial one too) going
// through the kernel's lanes; the portable path hashes them one by one.
std::vector<Digest> sha256_through_lanes(const DigestKernel& kernel,
                                         const std::vector<bytes::View>& messages) {
  std::vector<Digest> out(messages.size());
  if (kernel.hash == nullptr) {
    for (std::size_t i = 0; i < messages.size(); ++i) out[i] = sha256({messages[i]});
    return out;
  }
  const std::uint8_t* body_of[kMaxLanes];
  std::uint8_t* out_of[kMaxLanes];
  for (std::size_t i = 0; i < messages.size();) {
    const std::size_t count = std::min(kernel.lanes, messages.size() - i);
    for (std::size_t j = 0; j < count; ++j) {
      body_of[j] = messages[i + j].data();
      out_of[j] = out[i + j].data();
    }
    kernel.hash({nullptr, 0, body_of, messages[i].size(), out_of, count});
    i += count;
  }
  return out;
}

// FIPS 180-2 examples and RFC 6234 section 8.5 tests (tests/data/sha256.json): each message in
// every lane of a full group and of a partial one.
TEST_F(KernelTest, KnownAnswersThroughTheLanes) {
  const std::vector<KnownAnswer> answers = load_known_answers();
  ASSERT_EQ(answers.size(), 8u);
  for (const DigestKernel* kernel : available_kernels()) {
    SCOPED_TRACE(kernel->name);
    for (const KnownAnswer& ka : answers) {
      SCOPED_TRACE(ka.name);
      const std::vector<bytes::View> messages(19, bytes::View(ka.message));
      for (const Digest& d : sha256_through_lanes(*kernel, messages)) EXPECT_EQ(d, ka.digest);
    }
  }
}

}  // namespace
}  // namespace orsena::core::crypto::sha256x
