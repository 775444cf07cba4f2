// The tool's streaming seal and verification against the core's in-memory ones, and what they
// do with a file that changes under them.

#include "system/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keys.h"
#include "wav/source.h"
#include "wav_fixture.h"

namespace orsena::cli {
namespace {

namespace file = core::file;
using test::ByteVec;

// A file in a fresh temporary folder, open for reading, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const ByteVec& bytes) {
    char dir[] = "/tmp/orsena-stream-XXXXXX";
    EXPECT_NE(::mkdtemp(dir), nullptr);
    path_ = std::string(dir) + "/in.wav";
    const int w = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(w, 0);
    EXPECT_EQ(::write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(w);
    fd_ = ::open(path_.c_str(), O_RDONLY);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::fstat(fd_, &st_), 0);
  }
  ~TempFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(path_.substr(0, path_.rfind('/')).c_str());
  }
  FileSource source() const { return FileSource(fd_, st_); }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
  struct stat st_ {};
};

// Everything but mode and chunk size is fixed, the creation time and counter too, so that two
// sealers given the same arguments can be compared byte for byte. The key follows the mode.
file::SealOptions options(file::SealMode mode, std::uint32_t chunk_frames) {
  return {.mode = mode,
          .key = mode == file::SealMode::Circle ? test::kCircleKey : test::kSeed,
          .key_id = 0x01020304,
          .created_unix = 1'700'000'000,
          .counter = 7,
          .chunk_frames = chunk_frames};
}

// A sealed file collected in memory: at any offset, from any thread, like a file; or strictly in
// order, like standard output, which it checks.
class MemoryOutput final : public SealedOutput {
 public:
  explicit MemoryOutput(bool positional) noexcept : positional_(positional) {}
  [[nodiscard]] bool positional() const noexcept override { return positional_; }
  [[nodiscard]] std::expected<void, std::string> write_at(
      std::uint64_t offset, std::span<const std::uint8_t> b) override {
    // Held before the order check, since that reads the size which a write from another thread may
    // be changing.
    const std::lock_guard hold(lock_);
    // In order means that each write starts where the last one ended: with 44 bytes held, only
    // offset 44 is accepted.
    if (!positional_ && offset != bytes.size()) return std::unexpected(std::string("out of order"));
    ++writes;
    // Grows but never shrinks. With 40 bytes held, 50 bytes at offset 100 make it 150 long, and 40
    // to 99 stay zero until their own write comes; a write back at offset 0 leaves the length
    // alone.
    if (bytes.size() < offset + b.size()) bytes.resize(static_cast<std::size_t>(offset + b.size()));
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
  }
  ByteVec bytes;
  // Counts accepted writes only, as one out of order returns before this is raised. Read without
  // the lock, so only once sealing has returned.
  std::uint64_t writes = 0;

 private:
  bool positional_;
  std::mutex lock_;
};

// Runs the path under test from layout to sealed bytes, and turns a failure of either step into
// its message. The header that seal_stream returns is only checked for success.
std::expected<ByteVec, std::string> seal_through_stream(const TempFile& in,
                                                        const file::SealOptions& o, unsigned jobs,
                                                        bool positional) {
  FileSource source = in.source();
  auto layout = core::wav::parse_layout(source);
  if (!layout) return std::unexpected(std::string(core::wav::message(layout.error())));
  MemoryOutput out(positional);
  auto header = seal_stream(source, *layout, o, out, jobs);
  if (!header) return std::unexpected(header.error());
  return std::move(out.bytes);
}

// Files with other chunks around the audio, odd bodies, an old seal, and chunk sizes from a few
// frames to one chunk larger than the sealer's window.
struct Input {
  const char* name;
  ByteVec wav;
  std::uint32_t chunk_frames;
};

// The audio between 100,000 empty chunks and as many of 3 bytes (each with its pad byte).
ByteVec many_small_chunks() {
  std::vector<test::TestChunk> chunks(100'000, {test::chunk_id("JUNK"), {}});
  // Even indexes get a body, odd ones stay empty. The two replaced below are at even indexes, with
  // the format ahead of the audio, so small chunks lie before, between and after them.
  for (std::size_t i = 0; i < chunks.size(); i += 2) chunks[i].body = ByteVec(3, 0x5A);
  chunks[40'000] = test::fmt_chunk(8000, 1);
  chunks[60'000] = test::data_chunk(3000, 1);
  return test::riff(chunks);
}

std::vector<Input> inputs() {
  auto with_others = test::riff({{test::chunk_id("LIST"), ByteVec(11, 'x')},
                                 test::fmt_chunk(8000, 2),
                                 test::data_chunk(2001, 2),
                                 {test::chunk_id("JUNK"), ByteVec(3, 0xEE)}});
  auto resealed = *file::seal_wav(test::make_wav(8000, 1, 300), options(file::SealMode::Public, 7));
  return {
      {"many small chunks, others around", with_others, 5},
      {"an old seal to replace", resealed, 16},
      {"one chunk", test::make_wav(8000, 1, 300), 1000},
      {"chunks larger than the window", test::make_wav(8000, 1, 9'000'000), 8'500'000},
      // Over 64 KiB, so read sixteen at a time a slice of each: full groups, a partial one and a
      // short last chunk.
      {"chunks hashed in slices", test::make_wav(8000, 1, 40 * 40'000 + 123), 40'000},
      {"many small chunks around the audio", many_small_chunks(), 100},
      // A seal of over 2 MiB (70,000 digests): its digest list is read while the audio is
      // hashed, into huge pages.
      {"a seal larger than a huge page", test::make_wav(8000, 1, 70'000), 1},
  };
}

TEST(SealStream, GathersSmallChunksIntoFewWrites) {
  const TempFile f(many_small_chunks());
  for (const bool positional : {true, false}) {
    SCOPED_TRACE(positional ? "into a file" : "in order");
    FileSource source = f.source();
    const auto layout = core::wav::parse_layout(source);
    ASSERT_TRUE(layout.has_value());
    MemoryOutput out(positional);
    ASSERT_TRUE(seal_stream(source, *layout, options(file::SealMode::Circle, 100), out, 1));
    // About 1.3 MB of chunk headers and small bodies: a write for each would be 200,000 and
    // more; gathered, they take a few hundred.
    EXPECT_LT(out.writes, 1000u);
  }
}

TEST(SealStream, WritesTheCoreSealersBytes) {
  for (const Input& in : inputs()) {
    const TempFile f(in.wav);
    for (const file::SealMode mode : {file::SealMode::Circle, file::SealMode::Public}) {
      // One result of the in-memory sealer serves all six runs below (two outputs, three job
      // counts), so neither write order nor thread count may show in the bytes.
      const auto want = file::seal_wav(in.wav, options(mode, in.chunk_frames));
      ASSERT_TRUE(want.has_value());
      for (const bool positional : {true, false}) {
        for (const unsigned jobs : {1u, 3u, 16u}) {
          SCOPED_TRACE(std::string(in.name) + ", jobs " + std::to_string(jobs) +
                       (positional ? ", into a file" : ", in order"));
          const auto got = seal_through_stream(f, options(mode, in.chunk_frames), jobs, positional);
          ASSERT_TRUE(got.has_value()) << got.error();
          EXPECT_TRUE(*got == *want);
        }
      }
    }
  }
}

TEST(VerifyStream, ReportsWhatVerifyWavReports) {
  for (const Input& in : inputs()) {
    auto sealed = *file::seal_wav(in.wav, options(file::SealMode::Circle, in.chunk_frames));
    // One flipped bit leaves the size and the layout as they were. The core still has to return a
    // report and not an error, which the check on want below asserts.
    sealed[sealed.size() / 2] ^= 1;  // somewhere in the audio
    const TempFile f(sealed);
    // The id equals the key_id that options() seals with, so the report is made with the matching
    // key at hand.
    const file::CircleKey circle[] = {{test::copy_of(test::kCircleKey), 0x01020304}};
    const file::TrustedKeys trust{.circle_keys = circle, .pinned_public_keys = {}};
    const auto want = file::verify_wav(sealed, trust);
    ASSERT_TRUE(want.has_value());
    for (const unsigned jobs : {1u, 4u, 16u}) {
      SCOPED_TRACE(std::string(in.name) + ", jobs " + std::to_string(jobs));
      FileSource source = f.source();
      const auto got = verify_stream(source, trust, jobs);
      ASSERT_TRUE(got.has_value()) << got.error().text("in.wav");
      EXPECT_EQ(*got, *want);
    }
  }
}

// A detached seal is the seal chunk that sealing writes, and attaching it to the recording gives
// the sealed file itself, byte for byte; an excerpt verifies as the core verifies it.
TEST(DetachedStream, SealsAsTheCoreAndAttachesToTheSameBytes) {
  for (const Input& in : inputs()) {
    const auto o = options(file::SealMode::Public, in.chunk_frames);
    const auto want = file::seal_wav(in.wav, o);
    ASSERT_TRUE(want.has_value());
    const auto chunks = test::chunks_of(*want);
    const ByteVec body = chunks.back().body;
    // The seal goes into a copy without the old seal, as an editor would leave it.
    ByteVec unsealed = in.wav;
    if (auto parsed = core::wav::parse(in.wav); parsed && parsed->seal) {
      auto kept = test::chunks_of(in.wav);
      std::erase_if(kept, [](const test::TestChunk& c) { return c.id == test::chunk_id("ORSN"); });
      unsealed = test::riff(kept);
    }
    const TempFile f(in.wav);
    const TempFile g(unsealed);
    for (const unsigned jobs : {1u, 3u, 16u}) {
      SCOPED_TRACE(std::string(in.name) + ", jobs " + std::to_string(jobs));
      FileSource source = f.source();
      const auto layout = core::wav::parse_layout(source);
      ASSERT_TRUE(layout.has_value());
      const auto detached = seal_detached(source, *layout, o, jobs);
      ASSERT_TRUE(detached.has_value()) << detached.error();
      EXPECT_TRUE(detached->body == body);

      FileSource other = g.source();
      const auto other_layout = core::wav::parse_layout(other);
      ASSERT_TRUE(other_layout.has_value());
      MemoryOutput out(true);
      const auto attached = attach_stream(other, *other_layout, body, out, jobs);
      ASSERT_TRUE(attached.has_value()) << attached.error();
      EXPECT_TRUE(out.bytes == *want);
    }
  }
}

TEST(ExcerptStream, ReportsWhatVerifyExcerptWavReports) {
  const ByteVec wav = test::make_wav(8000, 2, 5000);
  const auto sealed = *file::seal_wav(wav, options(file::SealMode::Circle, 300));
  const ByteVec body = test::chunks_of(sealed).back().body;
  const auto h = file::decode_manifest(body)->header;
  const auto stretch = *file::stretch_of(h, 4, 9);
  const auto clip = *file::plan_clip(core::wav::parse(wav)->format(), 0, stretch, 300, body);
  ByteVec bytes = clip.head;
  const auto audio = core::wav::parse(wav)->data.subspan(
      static_cast<std::size_t>(clip.audio_offset), static_cast<std::size_t>(clip.audio_len));
  bytes.insert(bytes.end(), audio.begin(), audio.end());
  bytes.insert(bytes.end(), clip.tail.begin(), clip.tail.end());
  bytes[44 + 300 * 4 * 5 + 7] ^= 1;  // in the excerpt's chunk 5, the original's 9
  const TempFile f(bytes);
  const file::CircleKey circle[] = {{test::copy_of(test::kCircleKey), 0x01020304}};
  const file::TrustedKeys trust{.circle_keys = circle, .pinned_public_keys = {}};
  const auto want = file::verify_excerpt_wav(bytes, trust);
  ASSERT_TRUE(want.has_value() && want->has_value());
  EXPECT_EQ((*want)->modified_chunks, std::vector<std::uint32_t>{5});
  for (const unsigned jobs : {1u, 4u, 16u}) {
    SCOPED_TRACE(jobs);
    FileSource source = f.source();
    std::optional<ExcerptPlace> place;
    const auto got = verify_stream(source, trust, jobs, std::nullopt, &place);
    ASSERT_TRUE(got.has_value()) << got.error().text("in.wav");
    EXPECT_EQ(*got, **want);
    ASSERT_TRUE(place.has_value() && place->stretch.has_value());
    EXPECT_EQ(place->stretch->first_chunk, 4u);
    EXPECT_EQ(place->stretch->n_chunks, 9u);
  }
}

TEST(Streams, AFileThatChangesWhileReadIsRefused) {
  const ByteVec wav = test::make_wav(8000, 1, 4000);
  auto sealed = *file::seal_wav(wav, options(file::SealMode::Public, 800));
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing. A
    // failed ASSERT_ in one leaves that lambda only, and the test goes on.
    void (*change)(const std::string& path);
  };
  const Case cases[] = {
      {"cut short", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); }},
      {"rewritten in place, same size",
       [](const std::string& p) {
         const int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_EQ(::pwrite(fd, "zz", 2, 3000), 2);
         // Leaves the access time and moves the modification time. It has to follow the pwrite,
         // which would otherwise set that time again.
         const struct timespec later[2] = {{0, UTIME_OMIT}, {2'000'000'000, 0}};
         ASSERT_EQ(::futimens(fd, later), 0);  // a clock that did not tick still shows a change
         ::close(fd);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      const TempFile f(wav);
      FileSource source = f.source();
      const auto layout = core::wav::parse_layout(source);
      ASSERT_TRUE(layout.has_value());
      // Changed after the source and the layout were made, so seal_stream works from a description
      // of the file as it was.
      c.change(f.path());
      MemoryOutput out(true);
      const auto sealed_out =
          seal_stream(source, *layout, options(file::SealMode::Circle, 800), out, 2);
      ASSERT_FALSE(sealed_out.has_value());
      EXPECT_EQ(sealed_out.error(), kFileChanged);
    }
    {
      // A fresh file, as the change has already spoiled the one above. Here nothing is parsed
      // before the change, and with no trusted keys given the answer must still be the error, not
      // a report.
      const TempFile f(sealed);
      FileSource source = f.source();
      c.change(f.path());
      const auto report = verify_stream(source, {}, 2);
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error().text("in.wav"), kFileChanged);
    }
  }
}

// A writer through a shared mapping changes neither the size nor the time stamps: the lease sees
// it open the file, whether before the read (the file is refused as open for writing) or while
// (the lease is broken, and the writer waits for its release).
TEST(Streams, AWriterOfTheFileIsSeenThroughTheLease) {
  const ByteVec sealed = *file::seal_wav(test::make_wav(8000, 1, 4000),
                                         options(file::SealMode::Public, 800));
  const auto map_and_flip = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    void* at = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(at, MAP_FAILED);
    static_cast<char*>(at)[3000] ^= 1;
    ::munmap(at, 4096);
    ::close(fd);
  };
  {
    SCOPED_TRACE("opened for writing before the read");
    const TempFile f(sealed);
    const int writer = ::open(f.path().c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    FileSource source = f.source();
    source.watch_writers();
    const auto report = verify_stream(source, {}, 2);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().text("in.wav"), kFileBusy);
    ::close(writer);
  }
  {
    SCOPED_TRACE("opened for writing during the read");
    const TempFile f(sealed);
    FileSource source = f.source();
    source.watch_writers();
    std::thread writer([&] { map_and_flip(f.path()); });  // waits for the lease to go
    while (::fcntl(f.fd(), F_GETLEASE) == F_RDLCK) std::this_thread::yield();  // broken
    const auto report = verify_stream(source, {}, 2);
    source.release();
    writer.join();
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().text("in.wav"), kFileChanged);
  }
  {
    SCOPED_TRACE("no writer: the lease changes nothing");
    const TempFile f(sealed);
    FileSource source = f.source();
    source.watch_writers();
    EXPECT_TRUE(verify_stream(source, {}, 2).has_value());
    source.release();
    map_and_flip(f.path());  // not kept waiting once the lease is gone
  }
}

}  // namespace
}  // namespace orsena::cli
