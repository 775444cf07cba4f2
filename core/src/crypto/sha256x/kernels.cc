#include "crypto/sha256x/kernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/writer.h"
#include "crypto/sha256x/lanes.h"

#if defined(ORSENA_SHA256X_X86)
#include <cpuid.h>
#elif defined(ORSENA_SHA256X_ARM)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace orsena::core::crypto::sha256x {
namespace {

constexpr std::uint8_t kChunkTag = 0x01;
constexpr std::size_t kHeadBytes = 5;  // chunk tag, then the 4-byte index

struct KernelInfo {
  std::size_t lanes;
  // Fewer full chunks than this are cheaper one at a time on the portable path than in a
  // half-empty lane group.
  std::size_t min_group;
  void (*hash)(const LaneGroup&) noexcept;  // null for the portable path
};

KernelInfo info(DigestKernel kernel) noexcept {
  switch (kernel) {
#if defined(ORSENA_SHA256X_X86)
    case DigestKernel::Avx2:
      return {8, 2, hash_x8_avx2};
    case DigestKernel::Avx512:
      return {16, 2, hash_x16_avx512};
#elif defined(ORSENA_SHA256X_ARM)
    case DigestKernel::ArmSha2:
      // libsodium is far slower than the SHA-2 instructions even on one stream.
      return {2, 1, hash_x2_arm_sha2};
#endif
    default:
      return {1, 0, nullptr};
  }
}

struct Available {
  std::array<DigestKernel, 4> list;
  std::size_t size;
};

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
#endif

Available detect() noexcept {
  Available found{{DigestKernel::Portable}, 1};
#if defined(ORSENA_SHA256X_X86)
  __builtin_cpu_init();
  const std::uint64_t xcr0 = os_saved_state();
  constexpr std::uint64_t kYmm = 0x06;  // XMM and the upper halves of YMM
  constexpr std::uint64_t kZmm = 0xE6;  // those, the opmask registers, ZMM upper halves, ZMM16-31
  if ((xcr0 & kYmm) == kYmm && __builtin_cpu_supports("avx2")) {
    found.list[found.size++] = DigestKernel::Avx2;
  }
  if ((xcr0 & kZmm) == kZmm && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw")) {
    found.list[found.size++] = DigestKernel::Avx512;
  }
#elif defined(ORSENA_SHA256X_ARM)
  if ((getauxval(AT_HWCAP) & HWCAP_SHA2) != 0) found.list[found.size++] = DigestKernel::ArmSha2;
#endif
  return found;
}

const Available& available() noexcept {
  static const Available found = detect();
  return found;
}

void portable_chunk(Bytes chunk, std::uint32_t index, Digest& out) noexcept {
  const std::uint8_t tag[1] = {kChunkTag};
  std::uint8_t be[4];
  bytes::store_be(be, index);
  out = sha256({Bytes(tag), Bytes(be), chunk});
}

}  // namespace

std::string_view name(DigestKernel kernel) noexcept {
  switch (kernel) {
    case DigestKernel::Portable:
      return "portable";
    case DigestKernel::Avx2:
      return "avx2";
    case DigestKernel::Avx512:
      return "avx512";
    case DigestKernel::ArmSha2:
      return "arm-sha2";
  }
  return "unknown";
}

std::span<const DigestKernel> available_kernels() noexcept {
  const Available& found = available();
  return {found.list.data(), found.size};
}

DigestKernel active_kernel() noexcept {
  return available_kernels().back();
}

void chunk_digests_with(DigestKernel kernel, Bytes audio, std::uint64_t chunk_size,
                        std::span<Digest> out, std::uint8_t* copy_to,
                        std::uint32_t first_index) noexcept {
  const KernelInfo k = info(kernel);
  const std::uint8_t* data = audio.data();
  std::size_t i = 0;
  if (k.hash != nullptr) {
    const std::size_t full =
        static_cast<std::size_t>(std::min<std::uint64_t>(audio.size() / chunk_size, out.size()));
    std::uint8_t heads[kMaxLanes][kHeadBytes];
    const std::uint8_t* head_of[kMaxLanes];
    const std::uint8_t* body_of[kMaxLanes];
    std::uint8_t* out_of[kMaxLanes];
    std::uint8_t* copy_of[kMaxLanes];
    while (i < full && full - i >= k.min_group) {
      const std::size_t count = std::min(k.lanes, full - i);
      for (std::size_t j = 0; j < count; ++j) {
        heads[j][0] = kChunkTag;
        bytes::store_be(heads[j] + 1, static_cast<std::uint32_t>(first_index + i + j));
        head_of[j] = heads[j];
        body_of[j] = data + (i + j) * chunk_size;
        out_of[j] = out[i + j].data();
        if (copy_to != nullptr) copy_of[j] = copy_to + (i + j) * chunk_size;
      }
      k.hash({head_of, kHeadBytes, body_of, chunk_size, out_of, count,
              copy_to != nullptr ? copy_of : nullptr});
      i += count;
    }
  }
  for (; i < out.size(); ++i) {
    const std::uint64_t offset = i * chunk_size;
    const std::uint64_t len = std::min<std::uint64_t>(chunk_size, audio.size() - offset);
    portable_chunk(audio.subspan(offset, len), static_cast<std::uint32_t>(first_index + i), out[i]);
    if (copy_to != nullptr) std::memcpy(copy_to + offset, data + offset, len);
  }
}

void sha256_equal_length(DigestKernel kernel, std::span<const Bytes> messages,
                         std::span<Digest> out) noexcept {
  const KernelInfo k = info(kernel);
  if (k.hash == nullptr) {
    for (std::size_t i = 0; i < messages.size(); ++i) out[i] = sha256({messages[i]});
    return;
  }
  const std::uint8_t* body_of[kMaxLanes];
  std::uint8_t* out_of[kMaxLanes];
  for (std::size_t i = 0; i < messages.size();) {
    const std::size_t count = std::min(k.lanes, messages.size() - i);
    for (std::size_t j = 0; j < count; ++j) {
      body_of[j] = messages[i + j].data();
      out_of[j] = out[i + j].data();
    }
    k.hash({nullptr, 0, body_of, messages[i].size(), out_of, count, nullptr});
    i += count;
  }
}

}  // namespace orsena::core::crypto::sha256x
