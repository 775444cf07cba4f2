#pragma once
// The manifest bytes in a vector of their own, for tests that build a seal chunk body by hand.

#include <cstdint>
#include <span>
#include <vector>

#include "file/manifest.h"

namespace orsena::test {

// The header and `digests`, as core::file::encode_manifest_into() writes them, with the same
// preconditions.
[[nodiscard]] inline std::vector<std::uint8_t> encode_manifest(
    const core::file::Header& header, std::span<const core::crypto::Digest> digests) {
  std::vector<std::uint8_t> out(core::file::manifest_len(header.n_chunks));
  core::file::encode_manifest_into(header, digests, out);
  return out;
}

}  // namespace orsena::test
