// The threaded engine over a source the test controls: the same report and the same sealed
// bytes as the whole-buffer calls, whatever order the threads' reads finish in, and a source's
// own reason when a read fails or the recording changed.

#include "file/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#if !defined(_LIBCPP_HAS_NO_THREADS)
#include <thread>
#endif

#include "file/seal.h"
#include "file/verify.h"
#include "keys.h"
#include "wav/source.h"
#include "wav_fixture.h"

namespace orsena::core::file {
namespace {

using test::ByteVec;

// Without threads (the WebAssembly build) the engine runs on the calling thread: nothing to
// exclude, and no reads to slow down.
#if defined(_LIBCPP_HAS_NO_THREADS)
struct Mutex {
  void lock() noexcept {}
  void unlock() noexcept {}
};
void pause() {}
#else
using Mutex = std::mutex;
void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
#endif

// A recording in memory whose reads below `slow_below` take a while, so that the threads that
// hash the start of the audio finish last; a read that reaches `fail_at` fails, and problem()
// then says `why` (or nothing, for a source without words of its own).
class FakeSource final : public SharedSource {
 public:
  explicit FakeSource(const ByteVec& file) : file_(file), memory_(file_) {}
  std::uint64_t slow_below = 0;
  std::optional<std::uint64_t> fail_at;
  std::optional<std::string> why;
  bool changed = false;  // problem() says so, though every read succeeds

  [[nodiscard]] std::uint64_t size() const noexcept override { return file_.size(); }
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return memory_.read(offset, out);
  }
  [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset < slow_below) pause();
    if (fail_at && *fail_at >= offset && *fail_at < offset + out.size()) {
      const std::lock_guard hold(lock_);
      failed_ = true;
      return false;
    }
    if (offset > file_.size() || out.size() > file_.size() - offset) return false;
    std::copy_n(file_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
  }
  [[nodiscard]] std::optional<std::string> problem() const override {
    const std::lock_guard hold(lock_);
    if (changed) return "it changed";
    return failed_ ? why : std::nullopt;
  }

 private:
  const ByteVec& file_;
  wav::MemorySource memory_;
  mutable Mutex lock_;
  mutable bool failed_ = false;
};

// A sealed file in memory; with a `fail_at` offset, a write that reaches it fails.
class MemorySink final : public SealedSink {
 public:
  explicit MemorySink(bool positional) : positional_(positional) {}
  std::optional<std::uint64_t> fail_at;
  ByteVec bytes;

  [[nodiscard]] bool positional() const noexcept override { return positional_; }
  [[nodiscard]] std::expected<void, std::string> write_at(
      std::uint64_t offset, std::span<const std::uint8_t> piece) override {
    const std::lock_guard hold(lock_);
    if (fail_at && *fail_at >= offset && *fail_at < offset + piece.size()) {
      return std::unexpected(std::string("disk full"));
    }
    if (!positional_ && offset != bytes.size()) return std::unexpected(std::string("out of order"));
    const auto end = static_cast<std::size_t>(offset + piece.size());
    if (bytes.size() < end) bytes.resize(end);
    std::ranges::copy(piece, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  }

 private:
  bool positional_;
  Mutex lock_;
};

SealOptions options(std::uint32_t chunk_frames) {
  return {.mode = SealMode::Public,
          .key = test::kSeed,
          .key_id = 0,
          .created_unix = 1'700'000'000,
          .counter = 1,
          .chunk_frames = chunk_frames};
}

const crypto::PublicKey kPinned[] = {test::kPublicKey};
const TrustedKeys kTrust{.circle_keys = {}, .pinned_public_keys = kPinned};

wav::Layout layout_of(FakeSource& source) { return wav::parse_layout(source).value(); }

// The engine's report on `file`, or why there is none.
std::expected<Report, std::string> verify(FakeSource& source, unsigned jobs) {
  const wav::Layout layout = layout_of(source);
  ByteVec body(static_cast<std::size_t>(seal_body_to_judge(layout.seal->len)));
  EXPECT_TRUE(source.read_at(layout.seal->offset, body));
  return verify_source(source, layout.data, begin_verify(layout.format, bytes::View(body), kTrust),
                       {.count = jobs});
}

// 2 channels at 8000 Hz: chunks of 100 frames are 400 bytes, many to a piece; chunks of 20000
// frames are 80000 bytes, larger than a slice, hashed side by side a slice at a time. Threads
// take runs of a piece's worth of chunks (256 of 1000 frames, 16 of 20000) until fewer than a
// run each are left, then even shares of the rest: the longer recordings take many runs each.
struct Case {
  const char* name;
  std::uint32_t chunk_frames;
  unsigned jobs;
  std::uint32_t frames = 250'001;
};
constexpr Case kCases[] = {
    {"small chunks, one thread", 100, 1},
    {"small chunks, four threads", 100, 4},
    {"large chunks, one thread", 20000, 1},
    {"large chunks, four threads", 20000, 4},
    {"large chunks, more threads than chunks", 20000, 64},
    {"small chunks in many runs, one thread", 1000, 1, 1'500'001},
    {"small chunks in many runs, three threads", 1000, 3, 1'500'001},
    {"large chunks in many runs, three threads", 20000, 3, 2'000'001},
};

TEST(Engine, VerifiesAsTheWholeFileDoesWhateverOrderTheReadsFinishIn) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteVec file = seal_wav(test::make_wav(8000, 2, c.frames), options(c.chunk_frames)).value();
    FakeSource source(file);
    const wav::Layout layout = layout_of(source);
    // The threads that read the first part of the audio record their digests last.
    source.slow_below = layout.data.offset + layout.data.len / 4;
    // One sample changed in the middle of the audio and one in its last, short chunk.
    file[static_cast<std::size_t>(layout.data.offset + layout.data.len / 2)] ^= 1;
    file[static_cast<std::size_t>(layout.data.offset + layout.data.len - 1)] ^= 1;
    const auto got = verify(source, c.jobs);
    ASSERT_TRUE(got.has_value()) << got.error();
    const auto whole = verify_wav(file, kTrust);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*got, *whole);
    EXPECT_EQ(got->modified_chunks.size(), 2U);
  }
}

TEST(Engine, SealsTheBytesSealWavMakesToAFileOrAStream) {
  for (const Case& c : kCases) {
    for (const bool positional : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (positional ? ", to a file" : ", to a stream"));
      const ByteVec wav = test::make_wav(8000, 2, c.frames);
      FakeSource source(wav);
      source.slow_below = wav.size() / 4;
      MemorySink sink(positional);
      std::vector<std::uint8_t> body;
      const auto header = seal_source(source, layout_of(source), options(c.chunk_frames), sink,
                                      {.count = c.jobs}, {}, &body);
      ASSERT_TRUE(header.has_value()) << header.error();
      EXPECT_EQ(sink.bytes, seal_wav(wav, options(c.chunk_frames)).value());
      const auto detached = seal_source_detached(source, layout_of(source),
                                                 options(c.chunk_frames), {.count = c.jobs});
      ASSERT_TRUE(detached.has_value()) << detached.error();
      EXPECT_EQ(detached->body, body);
    }
  }
}

TEST(Engine, AFailedReadGivesTheSourcesReasonOrReadFailed) {
  const ByteVec file = seal_wav(test::make_wav(8000, 2, 250'001), options(100)).value();
  for (const std::optional<std::string>& why : {std::optional<std::string>("input/output error"),
                                               std::optional<std::string>()}) {
    for (const unsigned jobs : {1U, 4U}) {
      SCOPED_TRACE(why.value_or("no reason") + ", jobs " + std::to_string(jobs));
      const std::string expected = why.value_or(kReadFailed);
      FakeSource source(file);
      const wav::Layout layout = layout_of(source);
      source.why = why;
      source.fail_at = layout.data.offset + layout.data.len * 3 / 4;
      const auto report = verify(source, jobs);
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error(), expected);

      MemorySink sink(true);
      const auto sealed = seal_source(source, layout, options(100), sink, {.count = jobs});
      ASSERT_FALSE(sealed.has_value());
      EXPECT_EQ(sealed.error(), expected);
      const auto detached = seal_source_detached(source, layout, options(100), {.count = jobs});
      ASSERT_FALSE(detached.has_value());
      EXPECT_EQ(detached.error(), expected);
      std::vector<crypto::Digest> digests(static_cast<std::size_t>(layout.data.len / 400 + 1));
      EXPECT_FALSE(digest_chunks(source, layout.data, 400, 0, digests, 0, {.count = jobs}));
    }
  }
}

TEST(Engine, ReadSharedCopiesEveryPieceOrFails) {
  // Around the 1 MiB pieces the threads read: under one, one exactly, and one more byte.
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t len : {std::size_t{1000}, kMiB, 3 * kMiB + 1}) {
    ByteVec file(len + 7);
    for (std::size_t i = 0; i < file.size(); ++i) {
      file[i] = static_cast<std::uint8_t>(i * 131 + i / 4099);
    }
    for (const unsigned jobs : {1U, 2U, 8U}) {
      SCOPED_TRACE(std::to_string(len) + " bytes, jobs " + std::to_string(jobs));
      FakeSource source(file);
      ByteVec out(len, 0xAA);
      ASSERT_TRUE(read_shared(source, 7, out, {.count = jobs}));
      EXPECT_TRUE(std::ranges::equal(out, std::span(file).subspan(7)));
      source.fail_at = 7 + len - 1;
      EXPECT_FALSE(read_shared(source, 7, out, {.count = jobs}));
    }
  }
}

TEST(Engine, ARecordingThatChangedGetsNeitherReportNorSeal) {
  const ByteVec file = seal_wav(test::make_wav(8000, 2, 2000), options(100)).value();
  FakeSource source(file);
  const wav::Layout layout = layout_of(source);
  source.changed = true;
  const auto report = verify(source, 2);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error(), "it changed");
  MemorySink sink(true);
  const auto sealed = seal_source(source, layout, options(100), sink, {.count = 2});
  ASSERT_FALSE(sealed.has_value());
  EXPECT_EQ(sealed.error(), "it changed");
}

TEST(Engine, AFailedWriteStopsTheSealWithTheSinksReason) {
  const ByteVec wav = test::make_wav(8000, 2, 250'001);
  for (const bool positional : {true, false}) {
    SCOPED_TRACE(positional ? "to a file" : "to a stream");
    FakeSource source(wav);
    MemorySink sink(positional);
    sink.fail_at = wav.size() / 2;
    const auto sealed = seal_source(source, layout_of(source), options(100), sink, {.count = 4});
    ASSERT_FALSE(sealed.has_value());
    EXPECT_EQ(sealed.error(), "disk full");
  }
}

TEST(Engine, AttachPutsBackOnlyTheRecordingsOwnSeal) {
  const ByteVec wav = test::make_wav(8000, 2, 2050);
  const ByteVec sealed = seal_wav(wav, options(100)).value();
  auto chunks = test::chunks_of(sealed);
  const ByteVec body = test::find_chunk(chunks, "ORSN").body;
  {
    FakeSource source(wav);
    MemorySink sink(true);
    const auto attached = attach_source(source, layout_of(source), body, sink, {.count = 3});
    ASSERT_TRUE(attached.has_value());
    EXPECT_EQ(sink.bytes, sealed);
  }
  ByteVec other = wav;
  FakeSource source(other);
  const wav::Layout layout = layout_of(source);
  other[static_cast<std::size_t>(layout.data.offset + 400 * 5)] ^= 1;   // chunk 5
  other[static_cast<std::size_t>(layout.data.offset + 400 * 12)] ^= 1;  // chunk 12
  MemorySink sink(true);
  const auto refused = attach_source(source, layout, body, sink, {.count = 3});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, AttachRefusal::Kind::AudioDiffers);
  EXPECT_EQ(refused.error().differing, 2U);
  EXPECT_EQ(refused.error().chunks, 21U);
  EXPECT_EQ(refused.error().first, 5U);
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace orsena::core::file
