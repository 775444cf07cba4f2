#include "file/digests.h"

#include <algorithm>
#include <stdexcept>

#include "crypto/chunk_digests.h"

namespace orsena::core::file {

std::vector<crypto::Digest> digests(crypto::Bytes audio, std::uint64_t chunk_size) {
  std::vector<crypto::Digest> out(crypto::chunk_count(audio.size(), chunk_size));
  digests_into(audio, chunk_size, 0, out);
  return out;
}

void digests_into(crypto::Bytes audio, std::uint64_t chunk_size, std::uint64_t first_chunk,
                  std::span<crypto::Digest> out) {
  const std::uint64_t n_chunks = crypto::chunk_count(audio.size(), chunk_size);
  if (first_chunk > n_chunks || out.size() > n_chunks - first_chunk) {
    throw std::out_of_range("file::digests_into: chunk range past the end of the audio");
  }
  if (out.empty()) return;
  const std::uint64_t begin = first_chunk * chunk_size;
  const std::uint64_t len = std::min<std::uint64_t>(out.size() * chunk_size, audio.size() - begin);
  // The index is a 32-bit quantity; the whole-file digests wrap it the same way.
  crypto::chunk_digests(audio.subspan(begin, len), chunk_size,
                        static_cast<std::uint32_t>(first_chunk), out);
}

}  // namespace orsena::core::file
