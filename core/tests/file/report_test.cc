// The facts of a report that every front end shows alike: the runs of modified chunks with the
// frames they span, and the rounding of frames to milliseconds.

#include "file/report.h"

#include <gtest/gtest.h>

#include <vector>

namespace orsena::core::file {
namespace {

TEST(ModifiedRanges, ConsecutiveChunksJoinAndTheLastEndsWithTheAudio) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> modified;
    std::vector<ModifiedRange> want;
  };
  // Chunks of 4 frames over 10 frames: chunk 2 holds only frames 8 and 9.
  const Case cases[] = {
      {"nothing modified", {}, {}},
      {"one chunk", {1}, {{1, 1, 4, 8}}},
      {"a run and a single one", {0, 1, 3}, {{0, 1, 0, 8}, {3, 3, 12, 10}}},
      {"the short last chunk", {1, 2}, {{1, 2, 4, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report r;
    r.n_frames = 10;
    r.chunk_frames = 4;
    r.modified_chunks = c.modified;
    EXPECT_EQ(modified_ranges(r), c.want);
  }
}

TEST(ModifiedRanges, NoneWithoutADeclaredChunkLength) {
  Report r;
  r.n_frames = 10;
  r.modified_chunks = {0};
  EXPECT_TRUE(modified_ranges(r).empty());
}

TEST(Milliseconds, RoundToTheNearestHalfUp) {
  struct Case {
    std::uint64_t frames;
    std::uint32_t rate;
    std::uint64_t ms;
  };
  for (const Case& c : {Case{1, 2000, 1}, Case{1, 3000, 0}, Case{2, 3000, 1},
                        Case{44122, 44100, 1000}, Case{44123, 44100, 1001},
                        Case{0xFFFF'FFFFull * 2, 1, 8'589'934'590'000}}) {
    EXPECT_EQ(milliseconds(c.frames, c.rate), c.ms) << c.frames << " frames at " << c.rate;
  }
}

}  // namespace
}  // namespace orsena::core::file
