#include "file/recording_seal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

// Only a 64-bit address space maps the 4 GiB of a stream past the RIFF limit (and WASI has no
// mmap at all).
#if SIZE_MAX > UINT32_MAX
#include <sys/mman.h>
#endif

#include "keys.h"
#include "wav/streamed.h"
#include "wav_fixture.h"

namespace orsena::core::file {
namespace {

using test::ByteVec;
using test::key_for;
using wav::StreamHead;

// Time and counter are fixed, so that two seals made with the same mode and chunk size can be
// compared byte for byte.
SealOptions options_for(SealMode mode, std::uint32_t chunk_frames) {
  return {.mode = mode,
          .key = key_for(mode),
          .key_id = 0x01020304,
          .created_unix = 1'700'000'000,
          .counter = 7,
          .chunk_frames = chunk_frames};
}

// Overwrites four bytes in place, lowest first, as RIFF stores its sizes: 0x7ffff024 becomes 24 f0
// ff 7f. The caller makes sure that at + 4 is within the buffer.
void put_le32(ByteVec& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A finished file ending with its data chunk, and the same recording as a writer streaming to a
// pipe leaves it: the head with placeholder sizes, then the audio, unpadded.
struct Recording {
  // The head and the audio together are the finished file without its pad byte and with other
  // values in the two size fields.
  ByteVec finished;
  ByteVec head;
  ByteVec audio;
};

Recording recording(std::vector<test::TestChunk> before, std::uint16_t channels,
                    std::size_t audio_len, std::uint32_t riff_size = 0xFFFFFFFF,
                    std::uint32_t data_size = 0xFFFFFFFF) {
  // Rounds up to whole 16-bit samples and then cuts to the exact length, so that audio may end
  // inside a sample: 7 bytes come from 4 samples. The channel count goes only into the fmt chunk.
  test::TestChunk data = test::data_chunk((audio_len + 1) / 2, 1);
  data.body.resize(audio_len);
  before.insert(before.begin(), test::fmt_chunk(8000, channels));
  before.push_back(data);
  Recording r;
  r.finished = test::riff(before);
  // The data chunk is last, so the head is what remains without the audio and its pad byte. With 7
  // bytes of audio the file has 52 bytes, and 52 - 7 - 1 = 44.
  const std::size_t head_len = r.finished.size() - audio_len - audio_len % 2;
  r.head.assign(r.finished.begin(), r.finished.begin() + static_cast<std::ptrdiff_t>(head_len));
  // The RIFF size is at offset 4 and the data size in the last four bytes of the head. Only the
  // head is changed; the finished file keeps its true sizes.
  put_le32(r.head, 4, riff_size);
  put_le32(r.head, head_len - 4, data_size);
  r.audio = data.body;
  return r;
}

// The sealed file as a writer of RecordingSeal makes it: the opening, each piece of audio where
// it goes as it is added, then the rest.
std::expected<ByteVec, FileError> seal_as_recorded(const Recording& r, const SealOptions& options,
                                                   std::size_t piece) {
  auto seal = begin_recording_seal(r.head, options);
  if (!seal) return std::unexpected(seal.error());
  ByteVec out(seal->opening().begin(), seal->opening().end());
  for (std::size_t at = 0; at < r.audio.size(); at += piece) {
    const bytes::View p = bytes::View(r.audio).subspan(at, std::min(piece, r.audio.size() - at));
    if (auto added = seal->add(p); !added) return std::unexpected(added.error());
    out.insert(out.end(), p.begin(), p.end());
  }
  auto sealed = std::move(*seal).finish();
  if (!sealed) return std::unexpected(sealed.error());
  // Sealed with a signer: the keeper of the test seed signs.
  EXPECT_EQ(sealed->awaits_signature(), options.signer != nullptr);
  if (sealed->awaits_signature()) {
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
    EXPECT_THROW((void)sealed->for_each_piece([](std::uint64_t, bytes::View) { return true; }),
                 std::out_of_range);
#endif
    if (auto s = sealed->sign(crypto::ed25519_sign(test::kSeed, sealed->to_sign())); !s) {
      return std::unexpected(s.error());
    }
  }
  out.resize(static_cast<std::size_t>(sealed->size()));
  const bool written = sealed->for_each_piece([&](std::uint64_t at, bytes::View b) {
    EXPECT_LE(at + b.size(), out.size());
    std::ranges::copy(b, out.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
  });
  EXPECT_TRUE(written);
  return out;
}

TEST(RecordingSeal, SealsAsTheFinishedFileIs) {
  // A chunk in front of the audio with an odd body, and an old seal there, which goes as sealing
  // the finished file drops it.
  const test::TestChunk list{test::chunk_id("LIST"), {'I', 'N', 'F', 'O', 'x'}};
  const test::TestChunk old_seal{test::chunk_id("ORSN"), ByteVec(110, 0xAB)};
  struct Case {
    const char* name;
    std::vector<test::TestChunk> before;
    std::uint16_t channels;
    std::size_t audio_len;  // bytes; chunks are 4 frames
  };
  const Case cases[] = {
      {"no audio", {}, 1, 0},
      {"one partial chunk", {}, 1, 6},
      {"an exact multiple of the chunk", {}, 1, 16},
      {"many chunks and a short last one", {}, 1, 38},
      {"an odd length: the last frame cut short", {}, 1, 7},
      {"stereo with a trailing partial frame", {}, 2, 10},
      {"stereo, whole frames", {}, 2, 40},
      {"a chunk and an old seal in front of the audio", {list, old_seal}, 1, 22},
  };
  for (const Case& c : cases) {
    const Recording r = recording(c.before, c.channels, c.audio_len);
    for (const SealMode mode : {SealMode::Circle, SealMode::Public}) {
      const SealOptions options = options_for(mode, 4);
      const auto want = seal_wav(r.finished, options);
      for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{8},
                                      std::size_t{13}, std::max<std::size_t>(c.audio_len, 1)}) {
        SCOPED_TRACE(std::string(c.name) + (mode == SealMode::Circle ? ", circle" : ", public") +
                     ", pieces of " + std::to_string(piece));
        const auto got = seal_as_recorded(r, options, piece);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (want) {
          EXPECT_EQ(*got, *want);
        } else {
          EXPECT_EQ(got.error(), want.error());
        }
        if (mode == SealMode::Public && want) {
          // The seed kept elsewhere, its keeper signing at the end: the same bytes.
          SealOptions by_signer = options;
          by_signer.signer = &test::kPublicKey;
          const auto signed_got = seal_as_recorded(r, by_signer, piece);
          ASSERT_TRUE(signed_got.has_value());
          EXPECT_EQ(*signed_got, *want);
        }
      }
    }
  }
}

TEST(RecordingSeal, PadBytesAndSizesOfTheOpening) {
  const test::TestChunk list{test::chunk_id("LIST"), {'I', 'N', 'F', 'O', 'x'}};
  Recording r = recording({list}, 1, 16, 0x7ffff024, 0x7ffff000);
  // The RIFF header, the whole fmt chunk, the header of LIST and its five bytes: the pad byte is
  // at offset 49.
  const std::size_t pad_at = 12 + 24 + 8 + 5;
  r.head[pad_at] = 0xFF;  // any value in the stream; 0x00 in the sealed file
  auto seal = begin_recording_seal(r.head, options_for(SealMode::Circle, 4));
  ASSERT_TRUE(seal.has_value());
  const ByteVec opening(seal->opening().begin(), seal->opening().end());
  // The same length as the head, so that audio written straight after the opening is already in
  // its final place.
  ASSERT_EQ(opening.size(), r.head.size());
  EXPECT_EQ(opening[pad_at], 0x00);
  const auto want = seal_wav(r.finished, options_for(SealMode::Circle, 4));
  ASSERT_TRUE(want.has_value());
  // All of it final but the RIFF size and the data size.
  for (std::size_t i = 0; i < opening.size(); ++i) {
    // The opening ends with the header of the data chunk, so its last four bytes are the data
    // size.
    const bool size_field = (i >= 4 && i < 8) || i >= opening.size() - 4;
    if (!size_field) {
      EXPECT_EQ(opening[i], (*want)[i]) << "byte " << i;
    }
  }
}

TEST(RecordingSeal, RefusesAsSoonAsTheChunksPassTheLimit) {
  const Recording r = recording({}, 1, 0);
  auto seal = begin_recording_seal(r.head, options_for(SealMode::Circle, 1));
  ASSERT_TRUE(seal.has_value());
  // With one mono 16-bit frame per chunk, this is exactly MAX_CHUNKS chunks, which must still be
  // accepted.
  const ByteVec audio(2 * MAX_CHUNKS, 0x11);
  ASSERT_TRUE(seal->add(audio).has_value());
  // Half a frame more is not a chunk more yet; the other half is.
  const std::uint8_t half[1] = {0};
  ASSERT_TRUE(seal->add(half).has_value());
  // This byte completes frame MAX_CHUNKS + 1. The refusal comes from add itself, so a recorder
  // learns of it at once and not only when it finishes.
  const auto refused = seal->add(half);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), FileError{FileErrorKind::TooManyChunks});
}

TEST(RecordingSeal, RefusesAStreamPastTheRiffLimitBeforeReadingIt) {
#if SIZE_MAX > UINT32_MAX
  // 4 GiB that cannot be read: the refusal must come before any byte is hashed.
  constexpr std::size_t kAudio = std::size_t{1} << 32;
  // PROT_NONE makes a read of the audio crash the test, and MAP_NORESERVE asks for no swap space
  // for a range that is never used.
  void* map =
      ::mmap(nullptr, kAudio, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const Recording r = recording({}, 1, 0);
  // Chunks of 2^20 frames keep the count at 2048 for 2^31 frames, so that the size is what gets
  // refused and not the number of chunks.
  auto seal = begin_recording_seal(r.head, options_for(SealMode::Circle, 1u << 20));
  ASSERT_TRUE(seal.has_value());
  const auto refused = seal->add(bytes::View(static_cast<const std::uint8_t*>(map), kAudio));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), FileError::from(wav::WavError::TooLarge));
  ::munmap(map, kAudio);
#else
  GTEST_SKIP() << "a 32-bit address space cannot hold 4 GiB";
#endif
}

TEST(RecordingSeal, RefusesAZeroChunkSize) {
  const Recording r = recording({}, 1, 0);
  // Refused at the start, before a stream can be cut into chunks of no length.
  const auto seal = begin_recording_seal(r.head, options_for(SealMode::Circle, 0));
  ASSERT_FALSE(seal.has_value());
  EXPECT_EQ(seal.error(), FileError{FileErrorKind::ZeroChunkFrames});
}

TEST(ReadStreamHead, TellsAStreamedHeaderFromAFinishedFile) {
  const auto head_of = [](std::uint32_t riff_size, std::uint32_t data_size,
                          std::vector<test::TestChunk> more = {}, std::uint16_t bits = 16) {
    more.insert(more.begin(), test::fmt_chunk(8000, 1, bits));
    more.push_back({test::chunk_id("data"), {}});
    ByteVec b = test::riff(more);
    put_le32(b, 4, riff_size);
    // Must come before the audio is appended, as the data size is in the last four bytes only
    // until then.
    put_le32(b, b.size() - 4, data_size);
    b.insert(b.end(), {1, 2, 3, 4, 5, 6});  // audio already read with the head
    return b;
  };
  const auto first = [](ByteVec b, std::size_t n) {
    b.resize(n);
    return b;
  };
  const test::TestChunk list{test::chunk_id("LIST"), {'I', 'N', 'F', 'O'}};
  constexpr StreamHead kNeedMore{};
  constexpr StreamHead kFinished{.kind = StreamHead::Kind::Finished, .len = 0};
  constexpr StreamHead kStreamed44{.kind = StreamHead::Kind::Streamed, .len = 44};
  // Only the header of the LIST chunk is present, 44 bytes in all. The answer must come from the
  // declared length: asking for more would make the caller read on for a head that is too long
  // anyway.
  ByteVec long_chunk = test::riff({test::fmt_chunk(8000, 1)});
  long_chunk.insert(long_chunk.end(), {'L', 'I', 'S', 'T', 0, 0, 0x20, 0});  // 2 MiB
  struct Case {
    const char* name;
    ByteVec prefix;
    StreamHead want;
  };
  // True sizes for 6 bytes of audio are 4 + 24 + 8 + 6 = 42 and 6; an empty file has 36 and 0. A
  // RIFF size of 60 with an empty data chunk leaves 24 bytes for a later chunk, so that file
  // counts as finished. A LIST chunk of 4 + 8 bytes moves the start of the audio from 44 to 56.
  const Case cases[] = {
      {"11 bytes", first(head_of(0, 0), 11), kNeedMore},
      {"ends inside the fmt chunk", first(head_of(0, 0), 30), kNeedMore},
      {"ends inside the data chunk's header", first(head_of(0, 0), 43), kNeedMore},
      {"big-endian RIFX",
       [&] {
         // The sizes are still placeholders, so the changed magic alone turns the answer to
         // finished.
         ByteVec b = head_of(0xFFFFFFFF, 0xFFFFFFFF);
         b[3] = 'X';
         return b;
       }(),
       kFinished},
      {"all ones, as ffmpeg writes", head_of(0xFFFFFFFF, 0xFFFFFFFF), kStreamed44},
      {"sox", head_of(0x7ffff024, 0x7ffff000), kStreamed44},
      {"arecord", head_of(0x80000024, 0x80000000), kStreamed44},
      {"the sizes of an empty file", head_of(36, 0), kStreamed44},
      {"a data size past the RIFF size", head_of(36, 0xFFFFFFFF), kStreamed44},
      {"a chunk in front of the audio", head_of(0, 0, {list}),
       {.kind = StreamHead::Kind::Streamed, .len = 56}},
      {"true sizes", head_of(42, 6), kFinished},
      {"an empty data chunk and a chunk after it", head_of(60, 0), kFinished},
      {"only the RIFF size a placeholder", head_of(0xFFFFFFFF, 6), kFinished},
      {"a format the reader refuses", head_of(0xFFFFFFFF, 0xFFFFFFFF, {}, 24), kFinished},
      {"a head longer than the most read", long_chunk, kFinished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wav::read_stream_head(c.prefix), c.want);
  }
}

}  // namespace
}  // namespace orsena::core::file
