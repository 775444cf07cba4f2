#pragma once
// The SHA-256 kernels behind the chunk digests, one row each in a table, and the choice among
// them. The library picks the preferred kernel the CPU runs, once, at first use; tests and
// benchmarks name one explicitly.

#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/sha256.h"

namespace orsena::core::crypto::sha256x {

struct LaneGroup;

// One kernel: all that the dispatcher, the tests and the benchmarks know of it.
struct DigestKernel {
  std::string_view name;  // unique; names the kernel in test and benchmark output
  std::size_t lanes;      // messages hashed at once
  // Fewer full chunks than this are cheaper one at a time on the portable path than in a
  // half-empty lane group.
  std::size_t min_group;
  void (*hash)(const LaneGroup& group) noexcept;  // null for the portable path
  bool (*runs_here)() noexcept;                   // the CPU has it and the OS saves its registers
};

// The kernels this CPU and operating system can run, in order of preference: the portable one
// first, the one chunk_digests uses last.
[[nodiscard]] std::span<const DigestKernel* const> available_kernels() noexcept;

// The kernel chunk_digests uses: the last of available_kernels().
[[nodiscard]] const DigestKernel& active_kernel() noexcept;

// chunk_digests with a given kernel, which must be one of available_kernels().
void chunk_digests_with(const DigestKernel& kernel, bytes::View audio, std::uint64_t chunk_size,
                        std::uint32_t first_index, std::span<Digest> out) noexcept;

}  // namespace orsena::core::crypto::sha256x
