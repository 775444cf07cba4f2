// Sealing a recording as it is written. The input is a 3-byte head, then the stream:
//   byte 0   bit 0: public mode (else circle)
//   byte 1   chunk_frames (0 included)
//   byte 2   the length of the pieces the audio is added in (0 counts as 1)
// Invariant: when the stream's head reads as streamed, sealing it piece by piece gives exactly
// what sealing the finished file gives (the head with true sizes, the audio, a pad byte after an
// odd audio), bytes or refusal; the finished file is made here by hand, not by the library.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "check.h"
#include "file/error.h"
#include "file/recording_seal.h"
#include "file/seal.h"
#include "wav/streamed.h"

namespace {

using orsena::fuzz::check;
namespace file = orsena::core::file;
namespace wav = orsena::core::wav;
using Bytes = orsena::core::bytes::View;
using File = std::vector<std::uint8_t>;

constexpr std::size_t kHeadLen = 3;

void put_le32(File& f, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::expected<File, file::FileError> seal_as_recorded(Bytes head, Bytes audio,
                                                      const file::SealOptions& options,
                                                      std::size_t piece) {
  auto seal = file::begin_recording_seal(head, options);
  if (!seal) return std::unexpected(seal.error());
  File out(seal->opening().begin(), seal->opening().end());
  for (std::size_t at = 0; at < audio.size(); at += piece) {
    const Bytes p = audio.subspan(at, std::min(piece, audio.size() - at));
    if (auto added = seal->add(p); !added) return std::unexpected(added.error());
    out.insert(out.end(), p.begin(), p.end());
  }
  auto sealed = std::move(*seal).finish();
  if (!sealed) return std::unexpected(sealed.error());
  out.resize(static_cast<std::size_t>(sealed->size()));
  const bool written = sealed->for_each_piece([&](std::uint64_t at, Bytes b) {
    check(at + b.size() <= out.size(), "every piece lies inside the sealed file");
    std::ranges::copy(b, out.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  });
  check(written, "the pieces are all written");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeadLen) return 0;
  const Bytes in(data, size);
  const Bytes stream = in.subspan(kHeadLen);
  const wav::StreamHead head = wav::read_stream_head(stream);
  if (head.kind != wav::StreamHead::Kind::Streamed) return 0;
  check(head.len >= 20 && head.len <= stream.size(), "the head lies inside what was read");

  static const orsena::core::crypto::SecretKey kKey = [] {
    orsena::core::crypto::SecretKey k;
    std::ranges::fill(k.writable(), std::uint8_t{0x42});
    return k;
  }();
  const file::SealOptions options{
      .mode = (in[0] & 1) != 0 ? file::SealMode::Public : file::SealMode::Circle,
      .key = kKey,
      .key_id = 0x01020304,
      .created_unix = 1'700'000'000,
      .counter = 7,
      .chunk_frames = in[1]};
  const auto len = static_cast<std::size_t>(head.len);
  const Bytes head_bytes = stream.first(len);
  const Bytes audio = stream.subspan(len);

  File finished(head_bytes.begin(), head_bytes.end());
  finished.insert(finished.end(), audio.begin(), audio.end());
  if (audio.size() % 2 != 0) finished.push_back(0);
  put_le32(finished, 4, finished.size() - 8);
  put_le32(finished, len - 4, audio.size());

  const auto want = file::seal_wav(finished, options);
  const auto got = seal_as_recorded(head_bytes, audio, options, std::max<std::size_t>(in[2], 1));
  check(got.has_value() == want.has_value(), "both seal, or both refuse");
  if (want) {
    check(*got == *want, "the same bytes as sealing the finished file");
  } else {
    check(got.error() == want.error(), "the same refusal as sealing the finished file");
  }
  return 0;
}
