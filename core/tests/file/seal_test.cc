#include "file/seal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

// Only a 64-bit address space maps the nearly 4 GiB of a file too large to seal (and WASI has no
// mmap at all).
#if SIZE_MAX > UINT32_MAX
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "crypto/key_id.h"
#include "file/digests.h"
#include "crypto/mac.h"
#include "crypto/sha256.h"
#include "keys.h"
#include "support/read_file.h"
#include "wav_fixture.h"

namespace orsena::core::file {
namespace {

using test::ByteVec;
using test::key_for;
using test::hex;

// The defaults for identifier, time and counter are constants, so that sealing the same input
// twice can be compared byte for byte. The key follows from the mode.
std::expected<ByteVec, FileError> seal(const ByteVec& wav, SealMode mode,
                                       std::uint32_t chunk_frames,
                                       std::uint32_t key_id = 0x01020304,
                                       std::uint64_t created_unix = 1'700'000'000,
                                       std::uint32_t counter = 7) {
  return seal_wav(wav, {.mode = mode,
                        .key = key_for(mode),
                        .key_id = key_id,
                        .created_unix = created_unix,
                        .counter = counter,
                        .chunk_frames = chunk_frames});
}

// The body of the one seal chunk, which must be the last chunk.
ByteVec seal_body(const ByteVec& file) {
  // A failed EXPECT does not leave the function, so the empty list needs its own return before
  // back() is called on it.
  const auto chunks = test::chunks_of(file);
  EXPECT_FALSE(chunks.empty());
  if (chunks.empty()) return {};
  EXPECT_EQ(chunks.back().id, test::chunk_id("ORSN"));
  return chunks.back().body;
}

const SealMode kModes[] = {SealMode::Circle, SealMode::Public};

TEST(SealWav, RefusesInTheOrderOfItsChecks) {
  struct Case {
    const char* name;
    ByteVec wav;
    std::uint32_t chunk_frames;
    FileError want;
  };
  // Sound apart from the second seal. The seal bodies are empty, since the duplicate has to be
  // found from the chunks alone.
  const ByteVec two_seals = test::riff({test::fmt_chunk(8000, 1),
                                        test::data_chunk(4, 1),
                                        {test::chunk_id("ORSN"), {}},
                                        {test::chunk_id("ORSN"), {}}});
  const Case cases[] = {
      // chunk_frames is checked before the file is looked at.
      {"chunk_frames 0 on a broken file", ByteVec(11, 0), 0, {FileErrorKind::ZeroChunkFrames}},
      // The container's refusal, its own message.
      {"too short", ByteVec(11, 0), 1, FileError::from(wav::WavError::TooShort)},
      {"two seal chunks", two_seals, 1, FileError::from(wav::WavError::DuplicateSeal)},
      {"24-bit audio",
       test::riff({test::fmt_chunk(8000, 1, 24), {test::chunk_id("data"), ByteVec(6, 0)}}), 1,
       FileError::from(wav::WavError::UnsupportedFormat)},
      // Nothing to seal.
      {"empty data chunk", test::make_wav(8000, 1, 0), 1, {FileErrorKind::EmptyAudio}},
      // One chunk more than a manifest may declare.
      {"MAX_CHUNKS + 1 chunks",
       test::make_wav(8000, 1, MAX_CHUNKS + 1),
       1,
       {FileErrorKind::TooManyChunks}},
  };
  // Both modes run through each case, as these refusals must not depend on the kind of key.
  for (const Case& c : cases) {
    for (SealMode mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + (mode == SealMode::Circle ? " (circle)" : " (public)"));
      auto out = seal(c.wav, mode, c.chunk_frames);
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), c.want);
    }
  }
}

TEST(SealWav, AcceptsTheSmallestAndLargestChunkCounts) {
  struct Case {
    const char* name;
    ByteVec wav;
    std::uint32_t chunk_frames;
    std::uint64_t n_frames;
    std::uint32_t n_chunks;
  };
  const Case cases[] = {
      {"one stereo frame", test::make_wav(44100, 2, 1), 1000, 1, 1},
      {"MAX_CHUNKS chunks", test::make_wav(8000, 1, MAX_CHUNKS), 1, MAX_CHUNKS, MAX_CHUNKS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = seal(c.wav, SealMode::Circle, c.chunk_frames);
    ASSERT_TRUE(out.has_value()) << message(out.error());
    const ByteVec body = seal_body(*out);
    // 30 bytes lie in front of the frame count: magic 4, version 1, mode 1, identifier 4, time 8,
    // counter 4, rate 4, channels 2 and bits 2. The reads are chained with && and so happen in
    // this order.
    bytes::Reader r(body);
    std::uint64_t n_frames = 0;
    std::uint32_t chunk_frames = 0;
    std::uint32_t n_chunks = 0;
    ASSERT_TRUE(r.skip(30) && r.u64be(&n_frames) && r.u32be(&chunk_frames) && r.u32be(&n_chunks));
    EXPECT_EQ(n_frames, c.n_frames);
    EXPECT_EQ(chunk_frames, c.chunk_frames);
    EXPECT_EQ(n_chunks, c.n_chunks);
    // The digests and one tag must account for all that is left, with nothing behind them.
    EXPECT_EQ(r.remaining(), 32u * c.n_chunks + 32);
  }
}

// A file of nearly 4 GiB whose audio cannot be read at all: every page after the first is
// inaccessible, so hashing any of it would crash the test. Its sealed form would not fit the
// 32-bit RIFF size, and that must be found before the audio is touched.
TEST(SealWav, RefusesAFileTooLargeToSealBeforeHashingIt) {
#if SIZE_MAX > UINT32_MAX
  constexpr std::uint64_t kAudio = (std::uint64_t{1} << 32) - 38;  // RIFF size 2^32 - 2
  // 44 bytes of headers in front of the audio. The RIFF size of 2^32 - 2 still fits its field, so
  // the file itself is well formed; it is the added seal that would go past the limit.
  constexpr std::uint64_t kFile = 12 + 24 + 8 + kAudio;
  void* map = ::mmap(nullptr, kFile, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const long page = ::sysconf(_SC_PAGESIZE);
  // Opens only the first page, which is enough for the 44 header bytes.
  ASSERT_EQ(::mprotect(map, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE), 0);
  auto* bytes = static_cast<std::uint8_t*>(map);
  // The data header is added by hand because the audio exists only in the mapping and cannot be
  // passed to riff() as a chunk.
  test::ByteVec head = test::riff({test::fmt_chunk(8000, 1)});
  head.insert(head.end(), {'d', 'a', 't', 'a'});
  for (int i = 0; i < 4; ++i) head.push_back(static_cast<std::uint8_t>(kAudio >> (8 * i)));
  // The size that riff() wrote counts the fmt chunk alone, so it is replaced with the length of
  // the whole mapping less the 8 bytes that a RIFF size leaves out.
  const std::uint64_t riff_size = kFile - 8;
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(riff_size >> (8 * i));
  std::copy(head.begin(), head.end(), bytes);

  for (const SealMode mode : {SealMode::Circle, SealMode::Public}) {
    // With 2^20 frames per chunk the audio makes 2048 chunks, which leaves the size as the reason
    // for the refusal.
    auto out = prepare_seal(bytes::View(bytes, static_cast<std::size_t>(kFile)),
                            {.mode = mode, .key = key_for(mode), .chunk_frames = 1u << 20});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), FileError::from(wav::WavError::TooLarge));
  }
  ::munmap(map, kFile);
#else
  GTEST_SKIP() << "a 32-bit address space cannot hold 4 GiB";
#endif
}

// The sealed bytes of one fixed recording under fixed keys, pinned: a change of shape anywhere in
// sealing must leave every byte of a sealed file as it was.
TEST(SealWav, SealsAFixedRecordingToPinnedBytes) {
  const auto read = orsena::test::read_file(std::string(ORSENA_TEST_DATA_DIR) + "/voice_16k.wav");
  ASSERT_TRUE(read.has_value());
  const ByteVec& wav = *read;
  // A changed recording fails here, where the cause is plain, and not as a digest that does not
  // match.
  ASSERT_EQ(wav.size(), 64044u);
  ByteVec circle_bytes(32);
  ByteVec seed_bytes(32);
  // Fixed keys of this test's own: the bytes 0 to 31 for the circle and 100 to 131 for the seed.
  // The digests below depend on them.
  for (std::uint8_t i = 0; i < 32; ++i) {
    circle_bytes[i] = i;
    seed_bytes[i] = static_cast<std::uint8_t>(100 + i);
  }
  const crypto::SecretKey circle{std::span(circle_bytes).first<32>()};
  const crypto::SecretKey seed{std::span(seed_bytes).first<32>()};
  // Seals with a fixed time and counter and returns the SHA-256 of the whole sealed file as
  // lower-case hex, so that one short string stands for all of its bytes.
  const auto digest_of = [&](SealMode mode, const crypto::SecretKey& key, std::uint32_t frames,
                             std::uint32_t key_id) {
    auto out = seal_wav(wav, {.mode = mode,
                              .key = key,
                              .key_id = key_id,
                              .created_unix = 1'700'000'000,
                              .counter = 7,
                              .chunk_frames = frames});
    EXPECT_TRUE(out.has_value());
    std::string hex;
    for (std::uint8_t b : crypto::sha256({bytes::View(*out)})) {
      // The high four bits give the first digit: 0x5a becomes "5a".
      hex += "0123456789abcdef"[b >> 4];
      hex += "0123456789abcdef"[b & 15];
    }
    return hex;
  };
  EXPECT_EQ(digest_of(SealMode::Circle, circle, 4000, crypto::circle_key_id(circle)),
            "fef80411d15577f8b4732cb97f111ca53d85f21f94ea56daec9cbda62fe84654");
  // The identifier passed here has no effect, as public mode derives its own from the seed's
  // public key.
  EXPECT_EQ(digest_of(SealMode::Public, seed, 16000, 0),
            "ab218d7573f2ce1b1eb1a425d4e77efdf2ba265df4cf248e405f9b43c1a52b88");
}

TEST(SealWav, WritesTheHeaderOfTheWorkedExample) {
  auto out = seal(test::make_wav(8000, 1, 16000), SealMode::Circle, 8000, 16'909'060);
  ASSERT_TRUE(out.has_value());
  const ByteVec body = seal_body(*out);
  // 46 header bytes, two digests of 32 for 16000 frames by 8000, and a tag of 32. The size is
  // asserted first because the next comparison slices the body.
  ASSERT_EQ(body.size(), 142u);
  EXPECT_EQ(ByteVec(body.begin(), body.begin() + 46),
            hex("4F 52 53 4E 00 00 01 02 03 04 00 00 00 00 65 53 F1 00 00 00 00 07 00 00 1F 40"
                " 00 01 00 10 00 00 00 00 00 00 3E 80 00 00 1F 40 00 00 00 02"));
}

TEST(SealWav, WritesCreatedAndCounterUnchanged) {
  struct Case {
    const char* name;
    std::uint64_t created_unix;
    std::uint32_t counter;
    ByteVec want;  // bytes 10 to 21
  };
  // A zero time must stay zero and not be taken as unset, and the largest values must come through
  // without losing a byte.
  const Case cases[] = {
      {"zeros", 0, 0, ByteVec(12, 0x00)},
      {"largest values", 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF, ByteVec(12, 0xFF)},
  };
  for (const Case& c : cases) {
    for (SealMode mode : kModes) {
      SCOPED_TRACE(c.name);
      auto out = seal(test::make_wav(8000, 1, 10), mode, 4, 1, c.created_unix, c.counter);
      ASSERT_TRUE(out.has_value());
      const ByteVec body = seal_body(*out);
      // The time takes 8 bytes from offset 10 and the counter the 4 after it.
      EXPECT_EQ(ByteVec(body.begin() + 10, body.begin() + 22), c.want);
    }
  }
}

TEST(SealWav, LaysOutBothModes) {
  // 10 mono frames by 4: three chunks, so 46 + 96 bytes of manifest.
  const ByteVec wav = test::make_wav(8000, 1, 10);
  const ByteVec circle = seal_body(*seal(wav, SealMode::Circle, 4));
  const ByteVec pub = seal_body(*seal(wav, SealMode::Public, 4));
  // The manifest has 142 bytes in both modes; a tag adds 32, a key and signature add 96.
  ASSERT_EQ(circle.size(), 174u);
  ASSERT_EQ(pub.size(), 238u);

  bytes::Reader r(circle);
  // Starts as 0xFF so that the 0 expected for circle mode has to come from the file.
  std::uint8_t mode = 0xFF;
  std::uint32_t key_id = 0;
  std::uint64_t n_frames = 0;
  std::uint32_t chunk_frames = 0;
  std::uint32_t n_chunks = 0;
  // The first skip passes the magic and version, the second the time, counter, rate, channels and
  // bits: 8 + 4 + 4 + 2 + 2 = 20.
  ASSERT_TRUE(r.skip(5) && r.u8(&mode) && r.u32be(&key_id) && r.skip(20) && r.u64be(&n_frames) &&
              r.u32be(&chunk_frames) && r.u32be(&n_chunks));
  EXPECT_EQ(mode, 0);  // circle
  EXPECT_EQ(key_id, 0x01020304u);
  EXPECT_EQ(n_frames, 10u);
  EXPECT_EQ(chunk_frames, 4u);
  EXPECT_EQ(n_chunks, 3u);

  // Public mode: the identifier is that of the seed's public key, and the key follows the
  // digests.
  const crypto::Digest id = crypto::sha256({bytes::View(test::kPublicKey)});
  EXPECT_EQ(pub[5], 1);
  // The identifier is the first four bytes of the digest, in the same order.
  EXPECT_EQ(ByteVec(pub.begin() + 6, pub.begin() + 10), ByteVec(id.begin(), id.begin() + 4));
  // The digests end at 46 + 96 = 142, the key fills the next 32 bytes, and the signature runs from
  // 174 to the end.
  EXPECT_EQ(ByteVec(pub.begin() + 142, pub.begin() + 174),
            ByteVec(test::kPublicKey.begin(), test::kPublicKey.end()));
  // The manifest bytes are the same but for mode and identifier.
  EXPECT_TRUE(std::equal(circle.begin() + 10, circle.begin() + 142, pub.begin() + 10));
}

TEST(SealWav, PublicModeIgnoresKeyId) {
  const ByteVec wav = test::make_wav(8000, 1, 10);
  // Compares the entire files, signature included. That works because Ed25519 signatures are
  // deterministic: the same seed and message give the same 64 bytes.
  EXPECT_EQ(seal(wav, SealMode::Public, 4, 1), seal(wav, SealMode::Public, 4, 0xDEADBEEF));
}

TEST(SealWav, AuthenticatesTheLabelledManifestBytes) {
  const ByteVec wav = test::make_wav(8000, 2, 9);
  // The length is given so that the closing zero byte is part of the label: 20 characters and the
  // zero make 21. Without it the view would end before the zero and the tag would not match.
  const std::string_view circle_label("orsena/0/file-circle\0", 21);
  const std::string_view public_label("orsena/0/file-public\0", 21);
  auto as_bytes = [](std::string_view s) {
    return bytes::View(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };

  const ByteVec circle = seal_body(*seal(wav, SealMode::Circle, 4));
  // 9 frames by 4 need three chunks, the last with a single frame.
  const std::size_t manifest_size = 46 + 32 * 3;
  const auto manifest = bytes::View(circle).first(manifest_size);
  // The MAC runs over the label and then the manifest, and the tag itself is left out. The two
  // modes have different labels, so that their authenticated bytes differ from the start.
  const crypto::Tag tag = crypto::mac(test::kCircleKey, {as_bytes(circle_label), manifest});
  EXPECT_TRUE(std::equal(tag.begin(), tag.end(), circle.begin() + manifest_size));

  const ByteVec pub = seal_body(*seal(wav, SealMode::Public, 4));
  // The verifier takes one contiguous message, so the label and the manifest are joined first.
  ByteVec message(public_label.begin(), public_label.end());
  message.insert(message.end(), pub.begin(), pub.begin() + manifest_size);
  crypto::Signature sig{};
  // Skips the embedded key; the 64 bytes from there to the end are the signature.
  std::copy(pub.begin() + manifest_size + 32, pub.end(), sig.begin());
  EXPECT_TRUE(crypto::ed25519_verify(test::kPublicKey, sig, message));
}

TEST(SealWav, KeepsOtherChunksInOrderAndPutsTheSealLast) {
  const test::TestChunk list{test::chunk_id("LIST"), {'I', 'N', 'F', 'O', 'x'}};
  // The old seal stands even before the fmt chunk, and LIST has an odd body behind the audio. Only
  // the old seal may go: the others keep their order, and the new seal comes after LIST.
  const ByteVec wav = test::riff({{test::chunk_id("ORSN"), ByteVec(6, 1)},
                                  test::fmt_chunk(8000, 1),
                                  test::data_chunk(10, 1),
                                  list});
  auto out = seal(wav, SealMode::Circle, 4);
  ASSERT_TRUE(out.has_value());
  const auto chunks = test::chunks_of(*out);
  EXPECT_EQ(test::ids_of(chunks), (std::vector<std::string>{"fmt ", "data", "LIST", "ORSN"}));
  EXPECT_EQ(chunks[2].body, list.body);
  EXPECT_EQ(chunks[1].body, test::data_chunk(10, 1).body);
}

TEST(SealWav, ResealingGivesTheSameBytesAndOneSeal) {
  const ByteVec wav = test::make_wav(8000, 1, 10);
  for (SealMode mode : kModes) {
    const ByteVec once = *seal(wav, mode, 4);
    // The audio is unchanged and the old seal is dropped first, so sealing again with the same
    // options must give the same file.
    EXPECT_EQ(*seal(once, mode, 4), once);
    // Sealing in the other mode replaces the seal.
    const SealMode other = mode == SealMode::Circle ? SealMode::Public : SealMode::Circle;
    const ByteVec switched = *seal(once, other, 4);
    // Nothing of the first seal may be left over: the result equals sealing the unsealed file in
    // the other mode.
    EXPECT_EQ(switched, *seal(wav, other, 4));
    EXPECT_EQ(test::ids_of(test::chunks_of(switched)),
              (std::vector<std::string>{"fmt ", "data", "ORSN"}));
  }
}

}  // namespace
}  // namespace orsena::core::file

namespace orsena::core::file {
namespace {

// A seal whose seed stays with its keeper: the manifest to sign comes out, the keeper's
// signature goes in, and the file is the one the seed itself seals, byte for byte; a signature
// that does not verify under the signer's key is refused and leaves the seal unsigned.
TEST(SealWithSigner, GivesTheSeedsBytesAndRefusesABadSignature) {
  const ByteVec wav = test::make_wav(8000, 1, 20000);
  const SealOptions by_seed{.mode = SealMode::Public,
                            .key = test::kSeed,
                            .created_unix = 1'700'000'000,
                            .counter = 7,
                            .chunk_frames = 3000};
  const crypto::SecretKey none;
  SealOptions by_signer = {.mode = SealMode::Public,
                           .key = none,
                           .created_unix = 1'700'000'000,
                           .counter = 7,
                           .chunk_frames = 3000,
                           .signer = &test::kPublicKey};
  auto want = seal_wav(wav, by_seed);
  ASSERT_TRUE(want.has_value());

  auto prepared = prepare_seal(wav, by_signer);
  ASSERT_TRUE(prepared.has_value());
  ASSERT_TRUE(prepared->awaits_signature());
  EXPECT_EQ(prepared->header().key_id, crypto::public_key_id(test::kPublicKey));
  const ByteVec message = prepared->to_sign();
  ByteVec out(prepared->size());
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
  EXPECT_THROW(prepared->write_into(out), std::out_of_range);
#endif

  crypto::Signature bad = crypto::ed25519_sign(test::kOtherSeed, message);
  EXPECT_EQ(prepared->sign(bad), std::unexpected(FileError{FileErrorKind::BadSignature}));
  crypto::Signature flipped = crypto::ed25519_sign(test::kSeed, message);
  flipped[5] ^= 1;
  EXPECT_EQ(prepared->sign(flipped), std::unexpected(FileError{FileErrorKind::BadSignature}));
  EXPECT_TRUE(prepared->awaits_signature());

  ASSERT_TRUE(prepared->sign(crypto::ed25519_sign(test::kSeed, message)).has_value());
  EXPECT_FALSE(prepared->awaits_signature());
  prepared->write_into(out);
  EXPECT_EQ(out, *want);

  // The steps give the same message and the same body.
  auto parsed = wav::parse(wav);
  ASSERT_TRUE(parsed.has_value());
  auto pending = begin_seal(parsed->layout, by_signer);
  ASSERT_TRUE(pending.has_value());
  pending->record(0, digests(parsed->data, pending->chunk_size()));
  EXPECT_EQ(pending->to_sign(), message);
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
  EXPECT_THROW((void)pending->finish(), std::out_of_range);
#endif
  EXPECT_EQ(pending->finish_signed(bad), std::unexpected(FileError{FileErrorKind::BadSignature}));
  auto body = pending->finish_signed(crypto::ed25519_sign(test::kSeed, message));
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body, seal_body(*want));

  // A signer seals in public mode only; a seal with its key awaits no signature.
  by_signer.mode = SealMode::Circle;
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
  EXPECT_THROW((void)begin_seal(parsed->layout, by_signer), std::out_of_range);
#endif
  auto keyed = prepare_seal(wav, by_seed);
  ASSERT_TRUE(keyed.has_value());
  EXPECT_FALSE(keyed->awaits_signature());
#if !ORSENA_NO_UNWINDING  // a broken precondition ends the program where nothing unwinds
  EXPECT_THROW((void)keyed->to_sign(), std::out_of_range);
#endif
}

}  // namespace
}  // namespace orsena::core::file
