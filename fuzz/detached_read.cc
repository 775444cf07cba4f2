// file::read_detached on arbitrary files, then file::begin_match on the body it gives.
// Invariants: a file that reads is exactly what encode_detached writes for its body, and the
// body is the file's tail behind the 13-byte header; each refusal is the one its bytes call for,
// in the reader's order. A body that also decodes as a manifest matches audio of the format it
// declares, chunk count for chunk count, and the digests it holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytes/reader.h"
#include "check.h"
#include "crypto/sha256.h"
#include "file/detached.h"
#include "file/manifest.h"
#include "wav/format.h"

namespace {

using orsena::fuzz::check;
namespace file = orsena::core::file;
using Bytes = orsena::core::bytes::View;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes in(data, size);
  const auto body = file::read_detached(in);
  const std::size_t magic_len = file::kDetachedMagic.size();
  const bool magic =
      size >= magic_len && std::ranges::equal(in.first(magic_len), file::kDetachedMagic);
  if (!body) {
    switch (body.error()) {
      case file::DetachedError::NotDetached:
        check(!magic, "only a file without the magic is not a detached seal");
        break;
      case file::DetachedError::UnsupportedVersion:
        check(magic && size > 8 && in[8] != file::kDetachedVersion,
              "an unsupported version is the magic and another version byte");
        break;
      case file::DetachedError::TooLarge:
        check(magic && in[8] == file::kDetachedVersion && size > file::kMaxDetachedLen,
              "too large only past the longest detached seal");
        break;
      case file::DetachedError::Truncated:
      case file::DetachedError::TrailingBytes: {
        check(magic && (size == 8 || in[8] == file::kDetachedVersion),
              "a length error has the header");
        if (size < file::kDetachedHeaderLen) {
          check(body.error() == file::DetachedError::Truncated, "a cut header is cut short");
          break;
        }
        const std::uint64_t declared =
            orsena::core::bytes::load_be<std::uint32_t>(in.subspan(9).first<4>());
        const std::uint64_t held = size - file::kDetachedHeaderLen;
        check(body.error() == file::DetachedError::Truncated ? held < declared : held > declared,
              "the length error is the one the declared length calls for");
        break;
      }
    }
    return 0;
  }
  check(magic && in[8] == file::kDetachedVersion, "what reads has the magic and the version");
  check(body->data() == data + file::kDetachedHeaderLen &&
            body->size() == size - file::kDetachedHeaderLen,
        "the body is the file's tail behind the header, not a copy");
  const std::vector<std::uint8_t> again = file::encode_detached(*body);
  check(std::ranges::equal(again, in), "the body encodes back to the file");

  const auto manifest = file::decode_manifest(*body);
  if (!manifest) return 0;
  const file::Header& h = manifest->header;
  const orsena::core::wav::Format format{.sample_rate = h.sample_rate,
                                         .channels = h.channels,
                                         .bits_per_sample = manifest->bits_per_sample,
                                         .n_frames = h.n_frames};
  auto match = file::begin_match(format, *body);
  // Zero channels is no audio a reader takes; any other declared format is matched.
  if (h.channels == 0) return 0;
  check(match.has_value(), "a manifest matches the format it declares");
  check(match->audio_chunks() == h.n_chunks, "one digest to record per declared chunk");
  // Its own digests match it everywhere; one digest off is found in exactly its chunk.
  std::vector<orsena::core::crypto::Digest> digests(h.n_chunks);
  for (std::size_t i = 0; i < digests.size(); ++i) {
    std::ranges::copy(manifest->digest(i), digests[i].begin());
  }
  match->record(0, digests);
  check(match->finish().empty(), "the manifest's own digests match");
  const std::size_t last = digests.size() - 1;
  digests[last][0] ^= 1;
  match->record(last, std::span(digests).subspan(last));
  const auto differ = match->finish();
  check(differ.size() == 1 && differ[0] == last, "a digest changed is found in its chunk alone");
  return 0;
}
