// Verification in pieces against verification of the whole file. The input is one byte, then
// the file:
//   byte 0   bits 0-3: the first piece's length, 2^n bytes (1 to 32 KiB);
//            bits 4-6: the audio's pieces, 1 + n chunks each
// Keys: the circle key 0x40, 0x41, ... 0x5F under its recommended id, and the public key of
// the seed 0x00 ... 0x1F (the corpus's files are sealed with them, so the digests are compared).
// Invariant: the steps ask only for bytes inside the file, end, and give exactly what
// verify_wav gives, report or refusal; for an excerpt, what verify_excerpt_wav gives, with the
// same place in the original.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check.h"
#include "crypto/ed25519.h"
#include "crypto/key_id.h"
#include "file/digests.h"
#include "file/pieces.h"
#include "file/verify.h"

namespace {

using orsena::fuzz::check;
namespace file = orsena::core::file;
namespace crypto = orsena::core::crypto;
using Bytes = orsena::core::bytes::View;

crypto::SecretKey key_from(std::uint8_t first) {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return crypto::SecretKey(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const crypto::SecretKey circle_key = key_from(0x40);
  static const crypto::PublicKey pinned = crypto::ed25519_public(key_from(0x00));
  static const file::CircleKey circles[] = {
      {crypto::SecretKey(circle_key.bytes()), crypto::circle_key_id(circle_key)}};
  const file::TrustedKeys trust{.circle_keys = circles,
                                .pinned_public_keys = std::span(&pinned, 1)};

  const std::size_t head = std::size_t{1} << (data[0] & 0x0F);
  const std::uint64_t chunks_per_piece = 1 + ((data[0] >> 4) & 0x07);
  const Bytes wav(data + 1, size - 1);
  const auto whole = file::verify_wav(wav, trust);
  file::ExcerptPlace place;
  const auto excerpt = file::verify_excerpt_wav(wav, trust, &place);

  std::vector<file::Piece> pieces{{.offset = 0, .bytes = wav.first(std::min(head, wav.size()))}};
  std::vector<std::uint8_t> digests;
  for (int round = 0;; ++round) {
    check(round < 1000, "the steps end");
    const auto step = file::verify_step(wav.size(), pieces, digests, trust);
    if (!step) {
      check(!whole && whole.error() == step.error(), "a refusal in pieces is verify_wav's");
      return 0;
    }
    switch (step->status) {
      case file::VerifyStep::Status::NeedBytes:
        check(step->need.offset <= wav.size() && step->need.len <= wav.size() - step->need.offset &&
                  step->need.len > 0,
              "the bytes asked for are in the file");
        pieces.push_back({.offset = step->need.offset,
                          .bytes = wav.subspan(static_cast<std::size_t>(step->need.offset),
                                               static_cast<std::size_t>(step->need.len))});
        break;
      case file::VerifyStep::Status::NeedDigests: {
        check(digests.empty(), "digests are asked for once");
        check(step->audio.offset <= wav.size() && step->audio.len <= wav.size() - step->audio.offset,
              "the audio is in the file");
        const Bytes audio = wav.subspan(static_cast<std::size_t>(step->audio.offset),
                                        static_cast<std::size_t>(step->audio.len));
        const std::uint64_t piece = chunks_per_piece * step->chunk_size;
        for (std::uint64_t at = 0; at < audio.size(); at += piece) {
          const auto len = std::min<std::uint64_t>(piece, audio.size() - at);
          for (const crypto::Digest& d : file::piece_digests(
                   audio.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len)),
                   step->chunk_size, step->first_index + at / step->chunk_size)) {
            digests.insert(digests.end(), d.begin(), d.end());
          }
        }
        check(digests.size() == step->audio_chunks * 32, "one digest a chunk");
        break;
      }
      case file::VerifyStep::Status::BadDigests:
        check(false, "the digests made as asked are taken");
        return 0;
      case file::VerifyStep::Status::Done:
        if (excerpt && *excerpt) {
          check(step->report == **excerpt && step->excerpt &&
                    step->excerpt->stretch == place.stretch,
                "an excerpt's report and place in pieces are verify_excerpt_wav's");
          return 0;
        }
        check(!step->excerpt, "a file that is no excerpt is not taken for one in pieces");
        check(whole.has_value() && step->report == *whole, "the report in pieces is verify_wav's");
        return 0;
    }
  }
}
