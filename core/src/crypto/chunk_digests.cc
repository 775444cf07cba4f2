#include "crypto/chunk_digests.h"

#include <algorithm>

#include "bytes/writer.h"

namespace orsena::core::crypto {

void chunk_digests(Bytes audio, std::uint64_t chunk_size, std::span<Digest> out) noexcept {
  static constexpr std::uint8_t kChunkTag[1] = {0x01};
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint64_t len = std::min<std::uint64_t>(chunk_size, audio.size() - offset);
    std::uint8_t index[4];
    bytes::store_be(index, static_cast<std::uint32_t>(i));
    out[i] = sha256({Bytes(kChunkTag), Bytes(index), audio.subspan(offset, len)});
    offset += len;
  }
}

}  // namespace orsena::core::crypto
