// file::decode_manifest on arbitrary seal chunk bodies. Invariant: a body that decodes is
// exactly what the sealing side writes for the decoded values: the header by encode_manifest_into,
// the digests, then the authenticator of its mode, byte for byte. The one header field that
// encode_manifest_into does not take, bits per sample (always 16 when sealing, not judged when
// reading), is compared on its own. A refusal for the version only comes after the magic.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bytes/reader.h"
#include "check.h"
#include "crypto/chunk_digests.h"
#include "crypto/key_id.h"
#include "file/manifest.h"
#include "wav/wav.h"

namespace {

using orsena::fuzz::check;
namespace file = orsena::core::file;
namespace crypto = orsena::core::crypto;
using Bytes = orsena::core::bytes::View;

constexpr std::size_t kBitsOffset = 28;  // bits per sample, 16-bit big-endian in the header

bool inside(Bytes view, Bytes whole) {
  return view.data() >= whole.data() && view.data() + view.size() <= whole.data() + whole.size();
}

void append(std::vector<std::uint8_t>& out, Bytes b) {
  out.insert(out.end(), b.begin(), b.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes body(data, size);
  const auto m = file::decode_manifest(body);
  if (!m) {
    if (m.error() == file::ManifestRefusal::UnsupportedVersion) {
      check(size >= 5 && std::ranges::equal(body.first(4), orsena::core::wav::kSealId) &&
                body[4] != 0,
            "an unsupported version is a body with the magic and a version other than 0");
    }
    return 0;
  }

  const file::Header& h = m->header;
  check(h.chunk_frames >= 1 && h.n_chunks >= 1 && h.n_chunks <= file::MAX_CHUNKS &&
            h.n_chunks == crypto::chunk_count(h.n_frames, h.chunk_frames),
        "the chunk count fits the frame count");
  check(m->digest_list.size() == file::kDigestLen * h.n_chunks && inside(m->digest_list, body),
        "the digest list is a view of n_chunks digests");
  check(std::ranges::equal(m->manifest_bytes, body.first(file::manifest_len(h.n_chunks))) &&
            m->manifest_bytes.data() == body.data(),
        "the manifest bytes are the head of the body");
  check(h.mode == file::SealMode::Circle ||
            orsena::core::crypto::public_key_id(m->embedded_public_key) == h.key_id,
        "a public manifest declares the identifier of its embedded key");

  std::vector<crypto::Digest> digests(h.n_chunks);
  for (std::size_t i = 0; i < digests.size(); ++i)
    std::ranges::copy(m->digest(i), digests[i].begin());
  std::vector<std::uint8_t> rebuilt(file::manifest_len(h.n_chunks));
  file::encode_manifest_into(h, digests, rebuilt);
  if (h.mode == file::SealMode::Circle) {
    append(rebuilt, m->tag);
  } else {
    append(rebuilt, m->embedded_public_key);
    append(rebuilt, m->signature);
  }

  check(orsena::core::bytes::load_be<std::uint16_t>(body.subspan(kBitsOffset).first<2>()) ==
            m->bits_per_sample,
        "bits per sample as declared");
  const Bytes r(rebuilt);
  check(r.size() == body.size() &&
            std::ranges::equal(r.first(kBitsOffset), body.first(kBitsOffset)) &&
            std::ranges::equal(r.subspan(kBitsOffset + 2), body.subspan(kBitsOffset + 2)),
        "the decoded values encode back to the body");
  check(std::ranges::equal(r.subspan(kBitsOffset, 2), std::array<std::uint8_t, 2>{0, 16}),
        "encode_manifest_into writes 16 bits per sample");
  return 0;
}
