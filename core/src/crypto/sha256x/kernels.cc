#include "crypto/sha256x/kernels.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "bytes/writer.h"
#include "crypto/chunk_digests.h"
#include "crypto/sha256x/lanes.h"

#if defined(ORSENA_SHA256X_X86)
#include <cpuid.h>
#elif defined(ORSENA_SHA256X_ARM)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace orsena::core::crypto::sha256x {
namespace {

constexpr std::size_t kHeadBytes = 5;  // chunk tag, then the 4-byte index

#if defined(ORSENA_SHA256X_X86)
// The register state the operating system saves on a context switch (XCR0). Wide registers the OS
// does not save must not be used even when the CPU has them.
std::uint64_t os_saved_state() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return 0;
  std::uint32_t lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (std::uint64_t{hi} << 32) | lo;
}

std::uint32_t read_capabilities() noexcept {
  constexpr std::uint64_t kYmm = 0x06;  // XMM and the upper halves of YMM
  constexpr std::uint64_t kZmm =
      0xE6;  // XMM, YMM, the opmask registers, ZMM upper halves, ZMM16-31
  __builtin_cpu_init();
  const std::uint64_t saved = os_saved_state();
  std::uint32_t caps = 0;
  if ((saved & kYmm) == kYmm && __builtin_cpu_supports("avx2")) caps |= kCapAvx2;
  if ((saved & kZmm) == kZmm && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw")) {
    caps |= kCapAvx512;
  }
  // The SHA extensions work on XMM registers, which every x86-64 OS saves.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_SHA) != 0 &&
      __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSSE3) != 0) {
    caps |= kCapShaNi;
  }
  return caps;
}
#elif defined(ORSENA_SHA256X_ARM) && defined(__aarch64__)
std::uint32_t read_capabilities() noexcept {
  const unsigned long hwcap = getauxval(AT_HWCAP);
  std::uint32_t caps = 0;
  if ((hwcap & HWCAP_ASIMD) != 0) caps |= kCapNeon;
  if ((hwcap & HWCAP_SHA2) != 0) caps |= kCapArmSha2;
  return caps;
}
#elif defined(ORSENA_SHA256X_ARM)
// 32-bit Arm: NEON is optional (and absent from the Armv7 baseline), and the Armv8 SHA-2
// instructions are reported in the second word.
std::uint32_t read_capabilities() noexcept {
  std::uint32_t caps = 0;
  if ((getauxval(AT_HWCAP) & HWCAP_NEON) != 0) caps |= kCapNeon;
  if ((getauxval(AT_HWCAP2) & HWCAP2_SHA2) != 0) caps |= kCapArmSha2;
  return caps;
}
#elif defined(ORSENA_SHA256X_WASM_SIMD)
// WebAssembly validates a module whole: an engine without SIMD refuses to compile the variant
// that holds this kernel, so running in it is the proof that the engine has SIMD. Engines without
// it load the variant built without the kernel, which reports nothing.
std::uint32_t read_capabilities() noexcept {
  return kCapWasmSimd128;
}
#else
std::uint32_t read_capabilities() noexcept {
  return 0;
}
#endif

// One row per kernel, in order of preference: the last row the CPU runs hashes the full groups.
// The cycle counts weigh the kernels against each other for shorter groups, within one
// architecture; on x86 they were measured on an AMD EPYC of family 26 (Zen 5), one core pinned,
// with the data in cache (docs/performance-kernels.md), on Arm they are bench/arm_mca.py's
// predictions for Neoverse N1.
#if defined(ORSENA_SHA256X_ARM)
constexpr std::uint32_t kPortableCycles = 646;
#else
constexpr std::uint32_t kPortableCycles = 600;
#endif
constexpr DigestKernel kKernels[] = {
    // libsodium, one chunk at a time
    {"portable", 1, kPortableCycles, false, nullptr, nullptr, 0},
#if defined(ORSENA_SHA256X_X86)
    {"avx2", 8, 160, false, hash_x8_avx2, absorb_x8_avx2, kCapAvx2},
    // Above AVX2, where the CPU has both: faster on one core and with the others hashing too
    // (docs/performance-kernels.md). Three streams keep the two-round instruction issuing as
    // often as it can (every second cycle, with a latency of four); four need more than the 16
    // vector registers and spill. Even a group of one beats the portable path.
    {"sha-ni", 3, 75, true, hash_x3_sha_ni, absorb_x3_sha_ni, kCapShaNi},
    // Above SHA-NI, on CPUs with both: for full groups of 16 it is the faster of the two on
    // Zen 5; a group too short to fill its lanes goes to SHA-NI by the cycle counts.
    {"avx512", 16, 45, false, hash_x16_avx512, absorb_x16_avx512, kCapAvx512},
#elif defined(ORSENA_SHA256X_ARM)
    // Cores without the SHA-2 instructions (Cortex-A53 and A72 boards, older phones): four
    // messages in the 32-bit lanes of NEON registers. A lone message costs a whole group, more
    // than the portable path takes for it.
    {"neon", 4, 371, false, hash_x4_neon, absorb_x4_neon, kCapNeon},
    // libsodium is far slower than the SHA-2 instructions even on one stream, so even a group
    // of one message goes here. The stream count is the one bench/arm_mca.py predicts at the
    // floor on the out-of-order cores (the README has the figures).
    {"arm-sha2", kArmSha2Streams, 57, false, hash_arm_sha2, absorb_arm_sha2,
     kCapNeon | kCapArmSha2},
#elif defined(ORSENA_SHA256X_WASM_SIMD)
    // Four messages in the lanes of a v128, at 2.4 times the portable path's speed in Node
    // (docs/page.md): a lone message costs a whole group, more than the portable path takes
    // for it, so it goes there, as with NEON.
    {"wasm-simd128", 4, 248, false, hash_x4_wasm_simd128, absorb_x4_wasm_simd128,
     kCapWasmSimd128},
#endif
};

constexpr bool names_unique() {
  for (std::size_t i = 0; i < std::size(kKernels); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (kKernels[i].name == kKernels[j].name) return false;
    }
  }
  return true;
}
static_assert(names_unique(), "tests and benchmarks tell kernels apart by name");

constexpr bool lanes_fit() {
  for (const DigestKernel& k : kKernels) {
    if (k.lanes == 0 || k.lanes > kMaxLanes) return false;
  }
  return true;
}
static_assert(lanes_fit(), "chunk_digests_with holds a group in arrays of kMaxLanes");
static_assert(kKernels[0].hash == nullptr && kKernels[0].absorb == nullptr &&
                  kKernels[0].needs == 0,
              "the portable path comes first and runs everywhere");
static_assert(std::size(kKernels) <= kMaxKernels);

void portable_chunk(bytes::View chunk, std::uint32_t index, Digest& out) noexcept {
  const std::uint8_t tag[1] = {kChunkTag};
  std::uint8_t be[4];
  bytes::store_be(be, index);
  out = sha256({bytes::View(tag), bytes::View(be), chunk});
}

}  // namespace

std::uint32_t cpu_capabilities() noexcept {
  static const std::uint32_t caps = read_capabilities();
  return caps;
}

KernelChoice kernels_for(std::uint32_t capabilities) noexcept {
  KernelChoice choice;
  for (const DigestKernel& k : kKernels) {
    if ((k.needs & capabilities) == k.needs) choice.list[choice.size++] = &k;
  }
  return choice;
}

std::uint64_t group_cycles(const DigestKernel& kernel, std::size_t count) noexcept {
  const std::uint64_t streams =
      kernel.narrows ? count : (count + kernel.lanes - 1) / kernel.lanes * kernel.lanes;
  return streams * kernel.block_cycles;
}

const DigestKernel& kernel_for_group(std::span<const DigestKernel* const> kernels,
                                     std::size_t count) noexcept {
  // Ties go to the preferred kernel, the later one.
  const DigestKernel* best = kernels.front();
  for (const DigestKernel* k : kernels) {
    if (group_cycles(*k, count) <= group_cycles(*best, count)) best = k;
  }
  return *best;
}

namespace {

const KernelChoice& cpu_choice() noexcept {
  static const KernelChoice found = kernels_for(cpu_capabilities());
  return found;
}

// The forced choice, written once before any hashing (force_kernel's contract).
KernelChoice forced_choice;
const KernelChoice* in_use = nullptr;

const KernelChoice& choice_in_use() noexcept {
  return in_use != nullptr ? *in_use : cpu_choice();
}

}  // namespace

std::span<const DigestKernel* const> cpu_kernels() noexcept {
  return cpu_choice().kernels();
}

std::span<const DigestKernel* const> available_kernels() noexcept {
  return choice_in_use().kernels();
}

bool force_kernel(std::string_view name) noexcept {
  for (const DigestKernel* k : cpu_kernels()) {
    if (k->name != name) continue;
    forced_choice = KernelChoice{};
    forced_choice.list[forced_choice.size++] = &kKernels[0];
    if (k != &kKernels[0]) forced_choice.list[forced_choice.size++] = k;
    in_use = &forced_choice;
    return true;
  }
  return false;
}

const DigestKernel& active_kernel() noexcept {
  return *available_kernels().back();
}

namespace {

// Chunks [i, i + count) of `audio`, whole and `chunk_size` long, through `kernel` in groups of its
// lanes (the last group may be partial).
void whole_chunks(const DigestKernel& kernel, const std::uint8_t* data, std::uint64_t chunk_size,
                  std::uint32_t first_index, std::size_t i, std::size_t count,
                  std::span<Digest> out) noexcept {
  const std::size_t end = i + count;
  if (kernel.hash == nullptr) {
    for (; i < end; ++i) {
      portable_chunk(bytes::View(data + i * chunk_size, static_cast<std::size_t>(chunk_size)),
                     static_cast<std::uint32_t>(first_index + i), out[i]);
    }
    return;
  }
  std::uint8_t heads[kMaxLanes][kHeadBytes];
  const std::uint8_t* head_of[kMaxLanes];
  const std::uint8_t* body_of[kMaxLanes];
  std::uint8_t* out_of[kMaxLanes];
  while (i < end) {
    const std::size_t n = std::min(kernel.lanes, end - i);
    for (std::size_t j = 0; j < n; ++j) {
      heads[j][0] = kChunkTag;
      bytes::store_be(heads[j] + 1, static_cast<std::uint32_t>(first_index + i + j));
      head_of[j] = heads[j];
      body_of[j] = data + (i + j) * chunk_size;
      out_of[j] = out[i + j].data();
    }
    kernel.hash({head_of, kHeadBytes, body_of, chunk_size, out_of, n});
    i += n;
  }
}

// The number of full chunks and whether a short last chunk follows them.
struct Split {
  std::size_t full;
  bool short_last;
};

Split split(bytes::View audio, std::uint64_t chunk_size, std::span<Digest> out) noexcept {
  const std::size_t full =
      static_cast<std::size_t>(std::min<std::uint64_t>(audio.size() / chunk_size, out.size()));
  return {full, full < out.size()};
}

// The short last chunk, chunk `i`, lone through `kernel`.
void short_last(const DigestKernel& kernel, bytes::View audio, std::uint64_t chunk_size,
                std::uint32_t first_index, std::size_t i, std::span<Digest> out) noexcept {
  const std::uint64_t offset = i * chunk_size;
  // It lies within the audio, whose size is a size_t.
  const bytes::View chunk = audio.subspan(static_cast<std::size_t>(offset));
  const auto index = static_cast<std::uint32_t>(first_index + i);
  if (kernel.hash == nullptr) {
    portable_chunk(chunk, index, out[i]);
    return;
  }
  std::uint8_t head[kHeadBytes] = {kChunkTag};
  bytes::store_be(head + 1, index);
  const std::uint8_t* head_of[1] = {head};
  const std::uint8_t* body_of[1] = {chunk.data()};
  std::uint8_t* out_of[1] = {out[i].data()};
  kernel.hash({head_of, kHeadBytes, body_of, chunk.size(), out_of, 1});
}

}  // namespace

void chunk_digests_with(const DigestKernel& kernel, bytes::View audio, std::uint64_t chunk_size,
                        std::uint32_t first_index, std::span<Digest> out) noexcept {
  const Split s = split(audio, chunk_size, out);
  whole_chunks(kernel, audio.data(), chunk_size, first_index, 0, s.full, out);
  if (s.short_last) short_last(kernel, audio, chunk_size, first_index, s.full, out);
}

void chunk_digests_among(std::span<const DigestKernel* const> kernels, bytes::View audio,
                         std::uint64_t chunk_size, std::uint32_t first_index,
                         std::span<Digest> out) noexcept {
  const Split s = split(audio, chunk_size, out);
  const DigestKernel& main = *kernels.back();
  const std::size_t grouped = s.full / main.lanes * main.lanes;
  whole_chunks(main, audio.data(), chunk_size, first_index, 0, grouped, out);
  if (grouped < s.full) {
    whole_chunks(kernel_for_group(kernels, s.full - grouped), audio.data(), chunk_size,
                 first_index, grouped, s.full - grouped, out);
  }
  if (s.short_last) {
    short_last(kernel_for_group(kernels, 1), audio, chunk_size, first_index, s.full, out);
  }
}

}  // namespace orsena::core::crypto::sha256x
