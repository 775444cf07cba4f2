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
  std::uint64_t slow_from = UINT64_MAX;  // and reads from here on, as of the seal chunk
  std::optional<std::uint64_t> fail_at;
  std::optional<std::string> why;
  bool changed = false;  // problem() says so, though every read succeeds

  [[nodiscard]] std::uint64_t size() const noexcept override { return file_.size(); }
  [[nodiscard]] bool read(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return memory_.read(offset, out);
  }
  [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset < slow_below || offset >= slow_from) pause();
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

// Where byte `i` of the seal chunk's body is in the file.
std::size_t body_at(const wav::Layout& l, std::uint64_t i) {
  return static_cast<std::size_t>(l.seal->offset + i);
}

// A seal body of 1 MiB or more (40,000 chunks of 10 frames: 1.28 MB) has its digest list read
// while the audio is hashed, its authenticator checked once the list is in: the report is
// verify_wav()'s whichever arrives first, the list or the audio, for every finding the seal's
// head, its digests, its authenticator or the file's format can lead to; and a read of the list
// that fails is an error, even where the head alone already refuses the seal, as it was when the
// whole body was read first.
TEST(Engine, ALargeSealsDigestsMayArriveAfterTheAudioWithTheSameReport) {
  constexpr std::uint32_t kKeyId = 0x01020304;
  const CircleKey circle_keys[] = {{test::copy_of(test::kCircleKey), kKeyId}};
  const TrustedKeys circle_trust{.circle_keys = circle_keys, .pinned_public_keys = {}};
  const auto sealed = [&](SealMode mode) {
    return seal_wav(test::make_wav(8000, 2, 400'000),
                    {.mode = mode,
                     .key = test::key_for(mode),
                     .key_id = kKeyId,
                     .created_unix = 1'700'000'000,
                     .counter = 1,
                     .chunk_frames = 10})
        .value();
  };
  const ByteVec circle = sealed(SealMode::Circle);
  const ByteVec pub = sealed(SealMode::Public);
  using Change = void (*)(ByteVec&, const wav::Layout&);
  struct LargeCase {
    const char* name;
    Change change;
    Reason reason;
    bool trusted = true;
  };
  const LargeCase cases[] = {
      {"intact", [](ByteVec&, const wav::Layout&) {}, Reason::None},
      {"two chunks changed",
       [](ByteVec& f, const wav::Layout& l) {
         f[static_cast<std::size_t>(l.data.offset + 40 * 7)] ^= 1;
         f[static_cast<std::size_t>(l.data.offset + l.data.len - 1)] ^= 1;
       },
       Reason::Modified},
      {"a digest of the list changed",
       [](ByteVec& f, const wav::Layout& l) { f[body_at(l, kHeaderLen + 32 * 20'000)] ^= 1; },
       Reason::BadAuthenticator},
      {"the authenticator and a chunk changed",
       [](ByteVec& f, const wav::Layout& l) {
         f[body_at(l, l.seal->len - 1)] ^= 1;
         f[static_cast<std::size_t>(l.data.offset + 40 * 7)] ^= 1;
       },
       Reason::BadAuthenticator},
      {"the head's count of chunks, one more than the body holds",
       [](ByteVec& f, const wav::Layout& l) { f[body_at(l, kHeaderLen - 1)] += 1; },
       Reason::Malformed},
      {"the file's sample rate",
       [](ByteVec& f, const wav::Layout&) {
         f[24] ^= 1;  // fmt: 8001 Hz, and its byte rate with it
         f[28] = static_cast<std::uint8_t>((8001 * 4) & 0xFF);
       },
       Reason::FormatChanged},
      {"the file's sample rate and the authenticator",
       [](ByteVec& f, const wav::Layout& l) {
         f[24] ^= 1;
         f[28] = static_cast<std::uint8_t>((8001 * 4) & 0xFF);
         f[body_at(l, l.seal->len - 1)] ^= 1;
       },
       Reason::BadAuthenticator},
      {"no key of the seal's", [](ByteVec&, const wav::Layout&) {}, Reason::UntrustedKey, false},
  };
  for (const SealMode mode : {SealMode::Circle, SealMode::Public}) {
    for (const LargeCase& c : cases) {
      ByteVec file = mode == SealMode::Circle ? circle : pub;
      const wav::Layout sealed_layout = [&] {
        FakeSource s(file);
        return layout_of(s);
      }();
      ASSERT_GE(sealed_layout.seal->len, std::uint64_t{1} << 20);
      c.change(file, sealed_layout);
      const TrustedKeys trust = !c.trusted              ? TrustedKeys{}
                                : mode == SealMode::Circle ? circle_trust
                                                           : kTrust;
      const auto whole = verify_wav(file, trust);
      ASSERT_TRUE(whole.has_value());
      const Reason expected = mode == SealMode::Public && c.reason == Reason::BadAuthenticator
                                  ? Reason::BadSignature
                                  : c.reason;
      for (const bool list_last : {true, false}) {
        for (const unsigned jobs : {1U, 3U, 8U}) {
          SCOPED_TRACE(std::string(c.name) + (mode == SealMode::Circle ? ", circle" : ", public") +
                       (list_last ? ", the list read last" : ", the audio read last") +
                       ", jobs " + std::to_string(jobs));
          FakeSource source(file);
          const wav::Layout layout = layout_of(source);
          if (list_last) {
            source.slow_from = layout.seal->offset;
          } else {
            source.slow_below = layout.data.offset + layout.data.len / 4;
          }
          const auto got = verify_sealed_source(source, layout, trust, {.count = jobs});
          ASSERT_TRUE(got.has_value()) << got.error();
          EXPECT_EQ(*got, *whole);
          EXPECT_EQ(reason_name(got->reason), reason_name(expected));

          FakeSource failing(file);
          failing.why = "input/output error";
          failing.fail_at = layout.seal->offset + kHeaderLen + 32 * 30'000;
          if (list_last) failing.slow_from = layout.seal->offset;
          const auto failed = verify_sealed_source(failing, layout, trust, {.count = jobs});
          ASSERT_FALSE(failed.has_value());
          EXPECT_EQ(failed.error(), "input/output error");
        }
      }
    }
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
