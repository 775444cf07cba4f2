#include "file/key_id.h"

#include "bytes/reader.h"
#include "crypto/sha256.h"

namespace orsena::core::file {

std::uint32_t public_key_id(const crypto::PublicKey& public_key) noexcept {
  const crypto::Digest digest = crypto::sha256({crypto::Bytes(public_key)});
  bytes::Reader r(digest);
  return *r.u32be();  // a digest always holds four bytes
}

}  // namespace orsena::core::file
