// Sealing then verifying. The input is a 40-byte head, then the WAV file:
//   byte 0       bit 0: public mode (else circle); bit 1: chunk_frames as read (else mod 64)
//   bytes 1-4    chunk_frames, big-endian
//   bytes 5-36   the key: circle secret or seed; its first four bytes are also the key_id
//   bytes 37-38  which audio byte to change, modulo the audio length
//   byte 39      what to XOR into it (0 counts as 1)
// Invariants: sealing fails exactly as its checks say it must; a file that seals verifies Valid
// under its key; and any one audio byte given a different value is reported, under the same
// trusted key, as modified in the chunk that holds it and in no other.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bytes/reader.h"
#include "check.h"
#include "crypto/ed25519.h"
#include "file/error.h"
#include "file/seal.h"
#include "file/types.h"
#include "file/verify.h"
#include "wav/wav.h"

namespace {

using orsena::fuzz::check;
namespace file = orsena::core::file;
namespace crypto = orsena::core::crypto;
namespace wav = orsena::core::wav;
using Bytes = orsena::core::bytes::View;

constexpr std::size_t kHeadLen = 40;

struct Head {
  file::SealMode mode;
  std::uint32_t chunk_frames;
  crypto::SecretKey key;
  std::uint32_t key_id;
  std::uint16_t flip_at;
  std::uint8_t flip_with;
};

// `in` holds at least kHeadLen bytes.
Head read_head(Bytes in) {
  orsena::core::bytes::Reader r(in);
  Head h{};
  std::uint8_t flags = 0;
  check(r.u8(&flags) && r.u32be(&h.chunk_frames) && r.copy(h.key.writable()) &&
            r.u16be(&h.flip_at) && r.u8(&h.flip_with),
        "the head is whole");
  h.mode = (flags & 1) != 0 ? file::SealMode::Public : file::SealMode::Circle;
  if ((flags & 2) == 0) h.chunk_frames %= 64;  // small chunks, so many of them
  h.key_id = orsena::core::bytes::load_be<std::uint32_t>(std::span(h.key.bytes()).first<4>());
  if (h.flip_with == 0) h.flip_with = 1;
  return h;
}

// What sealing must refuse, in the order of its checks; nullopt when it must succeed.
std::optional<file::FileError> expected_refusal(Bytes wav_bytes, std::uint32_t chunk_frames) {
  if (chunk_frames == 0) return file::FileError{file::FileErrorKind::ZeroChunkFrames};
  const auto parsed = wav::parse(wav_bytes);
  if (!parsed) return file::FileError::from(parsed.error());
  if (parsed->data.empty()) return file::FileError{file::FileErrorKind::EmptyAudio};
  const std::uint64_t n = (parsed->format().n_frames + chunk_frames - 1) / chunk_frames;
  if (n > file::MAX_CHUNKS) return file::FileError{file::FileErrorKind::TooManyChunks};
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeadLen) return 0;
  const Bytes input(data, size);
  const Head h = read_head(input.first(kHeadLen));
  const Bytes wav_bytes = input.subspan(kHeadLen);

  const auto sealed = file::seal_wav(
      wav_bytes,
      {.mode = h.mode, .key = h.key, .key_id = h.key_id, .chunk_frames = h.chunk_frames});
  const auto refusal = expected_refusal(wav_bytes, h.chunk_frames);
  if (!sealed) {
    check(refusal == sealed.error(), "sealing fails with the first check that fails");
    return 0;
  }
  check(!refusal, "sealing succeeds when every check passes");

  const crypto::PublicKey public_key = crypto::ed25519_public(h.key);
  const file::CircleKey circle[] = {{crypto::SecretKey(h.key.bytes()), h.key_id}};
  file::TrustedKeys trust;
  if (h.mode == file::SealMode::Circle) {
    trust.circle_keys = circle;
  } else {
    trust.pinned_public_keys = std::span(&public_key, 1);
  }

  const auto report = file::verify_wav(*sealed, trust);
  check(report.has_value(), "a sealed file parses");
  check(report->check == file::SealCheck::Valid && report->reason == file::Reason::None &&
            report->authenticated && report->content_matches && report->modified_chunks.empty(),
        "a sealed file verifies Valid under its key");

  // One audio byte of the sealed file, given another value.
  const auto parsed = wav::parse(*sealed);
  check(parsed.has_value() && !parsed->data.empty(), "the sealed file has audio");
  const std::size_t offset = static_cast<std::size_t>(parsed->data.data() - sealed->data());
  const std::size_t at = h.flip_at % parsed->data.size();
  const std::uint64_t chunk_bytes = std::uint64_t{h.chunk_frames} * parsed->format().frame_size();
  std::vector<std::uint8_t> changed = *sealed;
  changed[offset + at] ^= h.flip_with;

  const auto after = file::verify_wav(changed, trust);
  check(after.has_value(), "a file with one audio byte changed still parses");
  check(after->check == file::SealCheck::Invalid && after->reason == file::Reason::Modified &&
            after->authenticated && !after->content_matches,
        "a changed audio byte is reported as modified");
  check(after->modified_chunks ==
            std::vector<std::uint32_t>{static_cast<std::uint32_t>(at / chunk_bytes)},
        "exactly the chunk that holds the byte is modified");
  return 0;
}
