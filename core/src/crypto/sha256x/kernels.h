#pragma once
// The SHA-256 kernels behind the chunk digests, one row each in a table, and the choice among
// them. The choice is a function of the capability bits alone, so every branch of it can be
// tested on any machine; the library reads the CPU's bits once, at first use. Tests and
// benchmarks name a kernel explicitly.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/sha256.h"

namespace orsena::core::crypto::sha256x {

struct LaneGroup;
struct LaneRun;

// What the CPU and the operating system offer, as far as the kernels care: one bit each. A bit
// is set only when the CPU has the instructions and the OS saves the registers they use.
enum Capability : std::uint32_t {
  kCapAvx2 = 1u << 0,
  kCapShaNi = 1u << 1,    // with SSSE3, which the kernel's shuffles need
  kCapAvx512 = 1u << 2,   // AVX-512 F and BW
  kCapNeon = 1u << 3,     // Advanced SIMD: always there on 64-bit Arm
  kCapArmSha2 = 1u << 4,  // the Armv8 SHA-256 instructions
  // WebAssembly's 128-bit SIMD: set in the module variant built with it, which runs only there.
  kCapWasmSimd128 = 1u << 5,
};

// One kernel: all that the dispatcher, the tests and the benchmarks know of it.
struct DigestKernel {
  std::string_view name;  // unique; names the kernel in test and benchmark output
  std::size_t lanes;      // messages hashed at once
  // Cycles per 64-byte block per message in a full group, as measured on one CPU (the table in
  // kernels.cc says which): what the dispatcher weighs kernels by for a group of a given size.
  std::uint32_t block_cycles;
  // A short group runs on fewer streams (and costs only theirs) rather than in a whole group.
  bool narrows;
  void (*hash)(const LaneGroup& group) noexcept;  // null for the portable path
  void (*absorb)(const LaneRun& run) noexcept;    // null for the portable path
  std::uint32_t needs;                            // the Capability bits it runs on, all of them
};

// The capability bits of this CPU and operating system, read once.
[[nodiscard]] std::uint32_t cpu_capabilities() noexcept;

// The kernels built for this architecture that a CPU with `capabilities` runs, in order of
// preference: the portable one first, the one chunk_digests would use last.
inline constexpr std::size_t kMaxKernels = 8;
struct KernelChoice {
  std::array<const DigestKernel*, kMaxKernels> list{};
  std::size_t size = 0;
  [[nodiscard]] std::span<const DigestKernel* const> kernels() const noexcept {
    return {list.data(), size};
  }
};
[[nodiscard]] KernelChoice kernels_for(std::uint32_t capabilities) noexcept;

// The estimated cycles per block of hashing `count` messages at once with `kernel`.
[[nodiscard]] std::uint64_t group_cycles(const DigestKernel& kernel, std::size_t count) noexcept;

// Of `kernels`, the one that hashes a group of `count` messages (at least 1) in the fewest cycles:
// a group smaller than the preferred kernel's lanes, or a lone message, need not idle its lanes.
[[nodiscard]] const DigestKernel& kernel_for_group(std::span<const DigestKernel* const> kernels,
                                                   std::size_t count) noexcept;

// The kernels chunk_digests chooses among: kernels_for(cpu_capabilities()), or, once
// force_kernel has named one, the portable path and that kernel alone.
[[nodiscard]] std::span<const DigestKernel* const> available_kernels() noexcept;

// The kernel chunk_digests uses for full groups: the last of available_kernels().
[[nodiscard]] const DigestKernel& active_kernel() noexcept;

// For benchmarks: from now on chunk_digests, the sliced chunk digests and the one-stream hash
// use only the kernel named (with the portable path where it is cheaper, for instance for a lone
// message on a 16-lane kernel). False, changing nothing, when the name is none of the kernels
// this CPU runs. Call it before any hashing starts, on one thread.
[[nodiscard]] bool force_kernel(std::string_view name) noexcept;

// Every kernel this CPU runs, whether or not one is forced: what a benchmark may force.
[[nodiscard]] std::span<const DigestKernel* const> cpu_kernels() noexcept;

// chunk_digests with a given kernel alone, which must be one of cpu_kernels(): every group, a
// partial one and the short last chunk too, goes through its lanes.
void chunk_digests_with(const DigestKernel& kernel, bytes::View audio, std::uint64_t chunk_size,
                        std::uint32_t first_index, std::span<Digest> out) noexcept;

// chunk_digests over a set of kernels: full groups through the last of them, what is left
// through whichever of them hashes that many messages fastest.
void chunk_digests_among(std::span<const DigestKernel* const> kernels, bytes::View audio,
                         std::uint64_t chunk_size, std::uint32_t first_index,
                         std::span<Digest> out) noexcept;

}  // namespace orsena::core::crypto::sha256x
