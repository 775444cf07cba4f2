#include "crypto/chunk_digests.h"

#include "crypto/sha256x/kernels.h"

namespace orsena::core::crypto {

void chunk_digests(Bytes audio, std::uint64_t chunk_size, std::uint32_t first_index,
                   std::span<Digest> out) noexcept {
  sha256x::chunk_digests_with(sha256x::active_kernel(), audio, chunk_size, first_index, out);
}

}  // namespace orsena::core::crypto
