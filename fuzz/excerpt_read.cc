// file::read_excerpt on arbitrary excerpt chunk bodies, then file::begin_verify_excerpt on the
// proof for audio of the stretch it names. Invariants: a proof that reads is exactly what
// encode_excerpt writes for it, and names at least one chunk; a refusal for the version comes only
// after the magic. Verified with no keys, a proof never comes out Valid, and the report declares
// the seal's values only when the seal decoded and the proof's chunks are in it; when the audio
// is to be compared, its digests start at the proof's first chunk and there are as many as the
// proof names.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check.h"
#include "file/excerpt.h"
#include "file/manifest.h"
#include "file/verify.h"
#include "wav/format.h"

namespace {

using orsena::fuzz::check;
namespace file = orsena::core::file;
using Bytes = orsena::core::bytes::View;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes body(data, size);
  const auto proof = file::read_excerpt(body);
  if (!proof) {
    if (proof.error() == file::ExcerptError::UnsupportedVersion) {
      check(size >= 5 && std::ranges::equal(body.first(4), file::kExcerptId) &&
                body[4] != file::kExcerptVersion,
            "an unsupported version is the magic and another version byte");
    }
    return 0;
  }
  check(proof->n_chunks >= 1, "a proof names at least one chunk");
  check(proof->seal_body.data() == data + file::kExcerptHeaderLen &&
            proof->seal_body.size() == size - file::kExcerptHeaderLen,
        "the seal body is the proof's tail, not a copy");
  check(std::ranges::equal(file::encode_excerpt(*proof), body), "the proof encodes back");

  // The audio that the proof's stretch would hold, or any when its seal does not decode.
  orsena::core::wav::Format format{.sample_rate = 8000, .channels = 1, .bits_per_sample = 16,
                                   .n_frames = 1};
  const auto m = file::decode_manifest(proof->seal_body);
  std::optional<file::Stretch> stretch;
  if (m) {
    stretch = file::stretch_of(m->header, proof->first_chunk, proof->n_chunks);
    format.sample_rate = m->header.sample_rate;
    format.channels = std::max<std::uint16_t>(m->header.channels, 1);
    if (stretch) format.n_frames = stretch->to_frame - stretch->from_frame;
  }
  const file::PendingVerification v = file::begin_verify_excerpt(format, proof, {});
  if (!m || !stretch) {
    check(!v.needs_audio(), "no audio is compared for a seal that does not decode or hold it");
  }
  if (v.needs_audio()) {
    check(v.first_index() == proof->first_chunk && v.audio_chunks() == proof->n_chunks,
          "the audio's digests are those of the chunks the proof names");
  }
  file::Report r = file::PendingVerification(v).finish();
  check(r.check != file::SealCheck::Valid, "nothing is trusted without keys");
  check(r.mode.has_value() == (m && stretch.has_value()),
        "the seal's values are declared exactly when its seal decoded and holds its chunks");
  return 0;
}
