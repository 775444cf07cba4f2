#include "file/digests.h"

#include "crypto/chunk_digests.h"

namespace orsena::core::file {

std::vector<crypto::Digest> digests(crypto::Bytes audio, std::uint64_t chunk_size) {
  std::vector<crypto::Digest> out(crypto::chunk_count(audio.size(), chunk_size));
  crypto::chunk_digests(audio, chunk_size, 0, out);
  return out;
}

}  // namespace orsena::core::file
