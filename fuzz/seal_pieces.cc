// Sealing in pieces against sealing the whole file. The input is one byte, then the file:
//   byte 0   bits 0-3: the first piece's length, 2^n bytes (1 to 32 KiB);
//            bits 4-6: the audio's pieces, 1 + n chunks each;
//            bit 7: replace a seal already there.
// Key: the circle key 0x40, 0x41, ... 0x5F under its recommended id, chunks of the default.
// Invariant: the steps ask only for bytes inside the file, ask for none once they asked for the
// digests, end, and give exactly what sealing the whole file gives: the same refusal, the same
// already-sealed facts, or pieces that tile the sealed file and make its bytes.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check.h"
#include "file/digests.h"
#include "file/pieces.h"
#include "policy/seal_rules.h"

namespace {

using orsena::fuzz::check;
namespace file = orsena::core::file;
namespace crypto = orsena::core::crypto;
namespace policy = orsena::core::policy;
using Bytes = orsena::core::bytes::View;

crypto::SecretKey key_from(std::uint8_t first) {
  std::array<std::uint8_t, 32> b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return crypto::SecretKey(b);
}

bool same(const policy::ExistingSeal& a, const policy::ExistingSeal& b) {
  return a.mode == b.mode && a.key_id == b.key_id && a.refusal == b.refusal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const crypto::SecretKey key = key_from(0x40);
  const policy::SealChoice choice{.mode = file::SealMode::Circle,
                                  .key = key,
                                  .key_id = std::nullopt,
                                  .created_unix = 1766052000,
                                  .counter = 0,
                                  .chunk_frames = std::nullopt,
                                  .replace = (data[0] & 0x80) != 0};
  const std::size_t head = std::size_t{1} << (data[0] & 0x0F);
  const std::uint64_t chunks_per_piece = 1 + ((data[0] >> 4) & 0x07);
  const Bytes wav(data + 1, size - 1);
  const auto whole = policy::seal_recording(wav, choice);

  std::vector<file::Piece> pieces{{.offset = 0, .bytes = wav.first(std::min(head, wav.size()))}};
  std::vector<std::uint8_t> digests;
  for (int round = 0;; ++round) {
    check(round < 1000, "the steps end");
    const auto step = policy::seal_step(wav.size(), pieces, digests, choice);
    if (!step) {
      check(!whole && whole.error() == step.error(), "a refusal in pieces is the whole file's");
      return 0;
    }
    const file::SealStep& s = step->step;
    switch (s.status) {
      case file::SealStep::Status::NeedBytes:
        check(digests.empty(), "no bytes are asked for once the digests are given");
        check(s.need.offset <= wav.size() && s.need.len <= wav.size() - s.need.offset && s.need.len > 0,
              "the bytes asked for are in the file");
        pieces.push_back({.offset = s.need.offset,
                          .bytes = wav.subspan(static_cast<std::size_t>(s.need.offset),
                                               static_cast<std::size_t>(s.need.len))});
        break;
      case file::SealStep::Status::AlreadySealed:
        check(whole.has_value() && whole->refused.has_value() && step->existing.has_value() &&
                  same(*whole->refused, *step->existing),
              "a sealed file is refused as the whole file is, with the same facts");
        return 0;
      case file::SealStep::Status::NeedDigests: {
        check(digests.empty(), "digests are asked for once");
        check(s.audio.offset <= wav.size() && s.audio.len <= wav.size() - s.audio.offset,
              "the audio is in the file");
        const Bytes audio = wav.subspan(static_cast<std::size_t>(s.audio.offset),
                                        static_cast<std::size_t>(s.audio.len));
        const std::uint64_t piece = chunks_per_piece * s.chunk_size;
        for (std::uint64_t at = 0; at < audio.size(); at += piece) {
          const auto len = std::min<std::uint64_t>(piece, audio.size() - at);
          for (const crypto::Digest& d : file::piece_digests(
                   audio.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(len)),
                   s.chunk_size, at / s.chunk_size)) {
            digests.insert(digests.end(), d.begin(), d.end());
          }
        }
        check(digests.size() == s.audio_chunks * 32, "one digest a chunk");
        break;
      }
      case file::SealStep::Status::BadDigests:
        check(false, "the digests made as asked are taken");
        return 0;
      case file::SealStep::Status::Done: {
        check(whole.has_value() && !whole->refused, "a file sealed in pieces is sealed whole");
        std::vector<std::uint8_t> made;
        for (const file::SealedPiece& p : s.sealed) {
          check(p.at == made.size(), "the pieces tile the sealed file in order");
          if (p.from) {
            check(*p.from <= wav.size() && p.len <= wav.size() - *p.from && p.bytes.empty(),
                  "a copy is of bytes in the file");
            const Bytes copied = wav.subspan(static_cast<std::size_t>(*p.from),
                                             static_cast<std::size_t>(p.len));
            made.insert(made.end(), copied.begin(), copied.end());
          } else {
            check(p.bytes.size() == p.len, "a piece holds its length");
            made.insert(made.end(), p.bytes.begin(), p.bytes.end());
          }
        }
        check(made.size() == s.sealed_size && made == whole->sealed,
              "the pieces make the whole file's sealed bytes");
        return 0;
      }
    }
  }
}
