#pragma once
// The SHA-256 kernels behind the chunk digests, and the choice among them. The library picks the
// fastest kernel the CPU runs, once, at first use; tests and benchmarks name one explicitly.

#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/sha256.h"

namespace orsena::core::crypto::sha256x {

enum class DigestKernel : std::uint8_t {
  Portable,  // libsodium, one chunk at a time; runs everywhere
  Avx2,      // x86-64, eight chunks at once
  Avx512,    // x86-64 with AVX-512 F and BW, sixteen chunks at once
  ArmSha2,   // aarch64 SHA-2 instructions, two chunks interleaved
};

[[nodiscard]] std::string_view name(DigestKernel kernel) noexcept;

// The kernels this CPU and operating system can run, Portable first and the fastest last.
[[nodiscard]] std::span<const DigestKernel> available_kernels() noexcept;

// The kernel chunk_digests uses: the last of available_kernels().
[[nodiscard]] DigestKernel active_kernel() noexcept;

// chunk_digests with a given kernel, which must be one of available_kernels(). Chunk i takes the
// index first_index + i (modulo 2^32). When copy_to is not null, it receives the audio
// (audio.size() bytes), each run of chunks copied right after it was hashed.
void chunk_digests_with(DigestKernel kernel, Bytes audio, std::uint64_t chunk_size,
                        std::span<Digest> out, std::uint8_t* copy_to = nullptr,
                        std::uint32_t first_index = 0) noexcept;

// Plain SHA-256 of each message, all of the same length, through the kernel's lanes (every
// group, even a partial one, goes through the lanes). Lets tests check the lane code against
// published vectors.
void sha256_equal_length(DigestKernel kernel, std::span<const Bytes> messages,
                         std::span<Digest> out) noexcept;

}  // namespace orsena::core::crypto::sha256x
