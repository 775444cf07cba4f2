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
  // Fewer full chunks than this are cheaper one at a time on the portable path than in a
  // half-empty lane group.
  std::size_t min_group;
  void (*hash)(const LaneGroup& group) noexcept;  // null for the portable path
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

// kernels_for(cpu_capabilities()): the kernels this CPU and operating system can run.
[[nodiscard]] std::span<const DigestKernel* const> available_kernels() noexcept;

// The kernel chunk_digests uses: the last of available_kernels().
[[nodiscard]] const DigestKernel& active_kernel() noexcept;

// chunk_digests with a given kernel, which must be one of available_kernels().
void chunk_digests_with(const DigestKernel& kernel, bytes::View audio, std::uint64_t chunk_size,
                        std::uint32_t first_index, std::span<Digest> out) noexcept;

}  // namespace orsena::core::crypto::sha256x
