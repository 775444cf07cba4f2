#include "crypto/chunk_digests.h"

#include "crypto/sha256x/kernels.h"

namespace orsena::core::crypto {

void chunk_digests(Bytes audio, std::uint64_t chunk_size, std::span<Digest> out) noexcept {
  sha256x::chunk_digests_with(sha256x::active_kernel(), audio, chunk_size, out);
}

void chunk_digests_copy(Bytes audio, std::uint64_t chunk_size, std::span<Digest> out,
                        std::span<std::uint8_t> copy_to) noexcept {
  sha256x::chunk_digests_with(sha256x::active_kernel(), audio, chunk_size, out, copy_to.data());
}

}  // namespace orsena::core::crypto
