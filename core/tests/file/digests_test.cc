#include "file/digests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "bytes/writer.h"
#include "crypto/sha256.h"
#include "wav_fixture.h"

namespace orsena::core::file {
namespace {

// Chunk digest i as defined: SHA-256 of the tag 0x01, i big-endian, then the chunk's bytes.
crypto::Digest chunk_digest(std::uint32_t i, bytes::View chunk) {
  const std::uint8_t tag[1] = {0x01};
  std::uint8_t index[4];
  bytes::store_be(index, i);
  return crypto::sha256({bytes::View(tag), bytes::View(index), chunk});
}

TEST(Digests, CutsTheAudioIntoChunksOfTheGivenSize) {
  struct Case {
    const char* name;
    std::uint64_t frames;
    std::uint16_t channels;
    std::uint64_t chunk_frames;
    std::vector<std::uint64_t> chunk_bytes;  // expected length of each chunk
  };
  const Case cases[] = {
      // The last chunk holds what remains, never padded.
      {"10 mono frames by 4", 10, 1, 4, {8, 8, 4}},
      {"8 mono frames by 4", 8, 1, 4, {8, 8}},
      {"chunk larger than the audio", 3, 1, 100, {6}},
      // A frame is one sample per channel.
      {"stereo by 4", 8, 2, 4, {16, 16}},
      {"no audio, no chunks", 0, 1, 4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ByteVec audio = test::data_chunk(c.frames, c.channels).body;
    const auto got = digests(audio, c.chunk_frames * 2 * c.channels);
    ASSERT_EQ(got.size(), c.chunk_bytes.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto chunk =
          bytes::View(audio).subspan(offset, static_cast<std::size_t>(c.chunk_bytes[i]));
      EXPECT_EQ(got[i], chunk_digest(static_cast<std::uint32_t>(i), chunk)) << "chunk " << i;
      offset += static_cast<std::size_t>(c.chunk_bytes[i]);
    }
  }
}

TEST(Digests, HashTheIndexSoEqualChunksDiffer) {
  const test::ByteVec audio(16, 0x42);
  const auto got = digests(audio, 8);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0], got[1]);
}

TEST(DigestsInto, EveryRangeHasTheWholeFilesDigests) {
  // 40 mono frames by 3: thirteen chunks of 6 bytes and a last one of 2.
  const test::ByteVec audio = test::data_chunk(40, 1).body;
  const std::vector<crypto::Digest> whole = digests(audio, 6);
  ASSERT_EQ(whole.size(), 14u);
  // Every split of the file at a chunk boundary, one chunk at a time, empty ranges and the whole.
  for (std::size_t first = 0; first <= whole.size(); ++first) {
    for (std::size_t count = 0; first + count <= whole.size(); ++count) {
      SCOPED_TRACE("chunks " + std::to_string(first) + " to " + std::to_string(first + count));
      std::vector<crypto::Digest> got(count);
      digests_into(audio, 6, first, got);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + first));
    }
  }
}

TEST(DigestsInto, RefusesARangePastTheLastChunk) {
  const test::ByteVec audio = test::data_chunk(40, 1).body;  // 14 chunks of 3 frames
  struct Case {
    const char* name;
    std::uint64_t first_chunk;
    std::size_t count;
  };
  const Case cases[] = {
      {"one chunk too many", 10, 5},
      {"starts past the end", 15, 0},
      // The check must not wrap around when it adds the count.
      {"first chunk near 2^64", ~std::uint64_t{0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<crypto::Digest> out(c.count);
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
    EXPECT_THROW(digests_into(audio, 6, c.first_chunk, out), std::out_of_range);
#endif
  }
}

TEST(DigestStream, PiecesOfAnyLengthGiveTheWholeFilesDigests) {
  // 1000 mono frames by 20: fifty chunks of 40 bytes, enough for a multi-lane group or two.
  const test::ByteVec audio = test::data_chunk(1000, 1).body;
  const std::vector<crypto::Digest> whole = digests(audio, 40);
  // Pieces inside one chunk, cutting chunks at every offset, exactly one chunk, and many at once.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{39}, std::size_t{40}, std::size_t{41},
                                  std::size_t{333}, audio.size()}) {
    for (const std::uint64_t first_chunk : {std::uint64_t{0}, std::uint64_t{7}}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece) + " from chunk " +
                   std::to_string(first_chunk));
      const bytes::View from =
          bytes::View(audio).subspan(static_cast<std::size_t>(first_chunk * 40));
      std::vector<crypto::Digest> got(static_cast<std::size_t>(whole.size() - first_chunk));
      DigestStream stream(40, first_chunk, got);
      for (std::size_t at = 0; at < from.size(); at += piece) {
        stream.update(from.subspan(at, std::min(piece, from.size() - at)));
      }
      EXPECT_EQ(stream.finish(), got.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(),
                             whole.begin() + static_cast<std::ptrdiff_t>(first_chunk)));
    }
  }
}

TEST(DigestStream, ShortLastChunkAndTooMuchAudio) {
  const test::ByteVec audio = test::data_chunk(10, 1).body;  // 20 bytes: chunks of 8, 8 and 4
  const std::vector<crypto::Digest> whole = digests(audio, 8);
  std::vector<crypto::Digest> got(3);
  DigestStream stream(8, 0, got);
  stream.update(bytes::View(audio).first(10));
  stream.update(bytes::View(audio).subspan(10));
  EXPECT_EQ(stream.finish(), 3u);
  EXPECT_EQ(got, whole);

  std::vector<crypto::Digest> two(2);
  DigestStream short_of_room(8, 0, two);
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
  EXPECT_THROW(short_of_room.update(audio), std::out_of_range);
#endif
}

}  // namespace
}  // namespace orsena::core::file
