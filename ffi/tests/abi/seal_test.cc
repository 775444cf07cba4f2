// seal_wav and verify_wav end to end through the shared library: the order in which their
// arguments decode, how core errors reach the caller, the sealed result and the Report's bytes.
// The core sealer, linked in beside the library, is the reference for the sealed bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "abi/host.h"
#include "file/seal.h"
#include "orsena_ffi.h"

namespace orsena_test {
namespace {

// Wire indexes.
enum Mode : std::uint8_t { kCircle = 1, kPublic = 2 };
// Compared with the whole four-byte index at the head of a report. A Mode value instead goes in as
// the last byte of {0, 0, 0, mode}, the low byte of a big-endian index.
enum Check : std::uint32_t { kValid = 1, kInvalid = 2, kUnknownKey = 3, kAbsent = 4 };

// Appends the low `bytes` bytes of v, least significant first, and drops the rest. samples()
// relies on the cut to wrap its values to 16 bits; 7932 (0x1EFC) in two bytes becomes FC 1E.
void le(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The size field counts the body without its pad byte, so a 3-byte body is stored with size 3 but
// takes 8 + 3 + 1 = 12 bytes. `pad` lets a test put something other than zero there, and is
// ignored for an even body.
Bytes chunk(std::string_view id, const Bytes& body, std::uint8_t pad = 0) {
  Bytes out(id.begin(), id.end());
  le(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(pad);
  return out;
}

Bytes riff(std::initializer_list<Bytes> chunks) {
  const Bytes area = concat(chunks);
  Bytes out{'R', 'I', 'F', 'F'};
  // The RIFF size leaves out its own 8-byte header but includes the 4 bytes of "WAVE". For wav(10)
  // the chunks take 24 + 28 = 52 bytes, so the field holds 56 in a file of 64.
  le(out, area.size() + 4, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

Bytes fmt(std::uint32_t rate, std::uint16_t channels, const Bytes& extension = {},
          std::uint8_t pad = 0) {
  // The fields below make a 16-byte body. The extension is appended raw, with no length field
  // before it, so a one-byte extension gives an odd body of 17 bytes and brings `pad` into play.
  Bytes b;
  le(b, 1, 2);  // integer PCM
  le(b, channels, 2);
  le(b, rate, 4);
  // Bytes per second, then bytes per frame: both follow from 2-byte samples and must change
  // together with the 16 bits written last.
  le(b, rate * 2u * channels, 4);
  le(b, 2u * channels, 2);
  le(b, 16, 2);
  b.insert(b.end(), extension.begin(), extension.end());
  return chunk("fmt ", b, pad);
}

// 16-bit samples that all differ.
Bytes samples(std::size_t frames, std::uint16_t channels) {
  Bytes b;
  // 7919 is odd, so the products repeat modulo 65536 only after 65536 samples. Longer recordings
  // do repeat, which is harmless where a test needs nothing but their length.
  for (std::size_t i = 0; i < frames * channels; ++i) le(b, i * 7919 + 13, 2);
  return b;
}

// With fmt first and no extension, the samples start at offset 44 and the file is 44 + 2 * frames
// * channels bytes long.
Bytes wav(std::size_t frames, std::uint16_t channels = 1, std::uint32_t rate = 8000) {
  return riff({fmt(rate, channels), chunk("data", samples(frames, channels))});
}

// Offset of the body of the first chunk with this id in a well-formed file.
std::size_t body_at(const Bytes& file, std::string_view id) {
  // Skips "RIFF", the size and "WAVE"; the first chunk header starts at 12.
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    // Each byte is widened to 32 unsigned bits before its shift. A plain byte would be promoted to
    // int, where a top byte of 0x80 or more reaches the sign bit.
    const std::uint32_t size = std::uint32_t{file[pos + 4]} | std::uint32_t{file[pos + 5]} << 8 |
                               std::uint32_t{file[pos + 6]} << 16 |
                               std::uint32_t{file[pos + 7]} << 24;
    if (std::string_view(reinterpret_cast<const char*>(&file[pos]), 4) == id) return pos + 8;
    // An odd body is followed by a pad byte that its size does not count. Without the last term,
    // the walk would read the next header one byte early.
    pos += 8 + size + (size & 1);
  }
  // Marks the test as failed but does not stop it: the caller goes on with offset 0.
  ADD_FAILURE() << "no chunk " << id;
  return 0;
}

// Arguments and reports are big-endian, unlike the WAV fields that le() writes.
Bytes u32_be(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Encodes the trust record: an optional key, the identifier, an optional key. The identifier is
// written even when there is no circle key, so the shortest record is 1 + 4 + 1 = 6 zero bytes for
// an identifier of 0.
Bytes trust(const std::optional<Bytes>& circle_key, std::uint32_t circle_key_id,
            const std::optional<Bytes>& pinned_public_key) {
  auto optional_bytes = [](const std::optional<Bytes>& b) {
    // Tag 1 and a counted string, or the single tag byte 0. A present but empty key is therefore
    // 1, 0, 0, 0, 0, distinct from an absent one, and reaches the length check as 0 bytes.
    return b ? concat({{1}, byte_string(*b)}) : Bytes{0};
  };
  return concat(
      {optional_bytes(circle_key), u32_be(circle_key_id), optional_bytes(pinned_public_key)});
}

// An empty list stands for a null buffer in the decoding tests, so a case can pass "no data at
// all" as {}.
ByteBuffer buffer_or_null(const Bytes& b) {
  return b.empty() ? ByteBuffer{0, 0, nullptr} : to_buffer(b);
}

const Bytes kCircleKey(32, 0x11);
// RFC 8032, section 7.1, TEST 1.
const Bytes kSeed = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// The public key that belongs to kSeed: files sealed in public mode with kSeed embed it, and
// pinning it in the trust record authenticates them.
const Bytes kPublicKey = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

// The sealed file, or empty after a failure (the status says which).
Bytes seal(const Bytes& file, std::uint8_t mode, const Bytes& key, Status& st,
           std::uint32_t chunk_frames = 4, std::uint32_t key_id = 0x01020304) {
  // The timestamp and counter are fixed so that the report test can read them back as
  // 1'700'000'000 and 7. The buffers built here pass to the library, which releases them on
  // failure too.
  ByteBuffer out = bind_orsena_ffi_fn_func_seal_wav(
      to_buffer(byte_string(file)), to_buffer({0, 0, 0, mode}), to_buffer(byte_string(key)), key_id,
      1'700'000'000, 7, chunk_frames, st.out());
  if (st.code() != CALL_SUCCESS) {
    EXPECT_TRUE(is_null(out));
    return {};
  }
  const Bytes result = take(out);
  // Checks the count against the bytes that came back before the next line strips it, so the
  // callers work with plain file offsets.
  EXPECT_EQ(be32(result, 0), result.size() - 4) << "a byte string: its count, then the file";
  return Bytes(result.begin() + 4, result.end());
}

// Returns the encoded Report as it stands. Unlike the sealed file it has no count in front: its
// first four bytes are the check index.
Bytes verify(const Bytes& file, const Bytes& trust_arg, Status& st) {
  ByteBuffer out = bind_orsena_ffi_fn_func_verify_wav(to_buffer(byte_string(file)),
                                                      to_buffer(trust_arg), st.out());
  if (st.code() != CALL_SUCCESS) {
    EXPECT_TRUE(is_null(out));
    return {};
  }
  return take(out);
}

// A Report read back field by field, independently of the library's encoder.
struct HostReport {
  // The fields are declared in wire order, which decode_report follows.
  std::uint32_t check = 0;
  std::string reason;
  // A name such as "public", not the wire index that seal_wav takes.
  std::optional<std::string> mode;
  std::optional<std::uint32_t> key_id;
  std::optional<std::uint64_t> created_unix;
  std::optional<std::uint32_t> counter;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t n_frames = 0;
  std::optional<std::uint32_t> chunk_frames;
  std::optional<std::uint32_t> n_chunks;
  bool authenticated = false;
  bool authenticator_valid = false;
  bool content_matches = false;
  // Chunk numbers counted from 0.
  std::vector<std::uint32_t> modified_chunks;
  std::optional<Bytes> embedded_public_key;
};

// Reads forward through one byte string and throws at its end, so a truncated report fails the
// test instead of reading past the storage.
class Cursor {
 public:
  explicit Cursor(const Bytes& b) : b_(b) {}
  // Each byte shifts the earlier ones up by eight: 0xBB then 0x80 gives 0xBB80, or 48000. n may be
  // at most 8, since more would push the first bytes out of v.
  std::uint64_t be(int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | byte();
    return v;
  }
  std::uint8_t byte() {
    if (at_ >= b_.size()) throw std::out_of_range("report ends early");
    return b_[at_++];
  }
  // Grows byte by byte rather than reserving n up front, so a corrupt count of four billion throws
  // as soon as the report runs out instead of first asking for that much memory.
  Bytes bytes(std::size_t n) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(byte());
    return out;
  }
  template <class F>
  auto optional(F read) -> std::optional<decltype(read())> {
    // An absent field costs just its tag byte, and `read` is not called. Any other tag counts as
    // present, so this decoder is laxer than the library, which rejects tag 2 in a trust record.
    if (byte() == 0) return std::nullopt;
    return read();
  }
  bool done() const { return at_ == b_.size(); }

 private:
  // A reference, not a copy: the bytes must outlive the cursor.
  const Bytes& b_;
  std::size_t at_ = 0;
};

HostReport decode_report(const Bytes& b) {
  Cursor c(b);
  HostReport r;
  auto string = [&] {
    const Bytes s = c.bytes(static_cast<std::size_t>(c.be(4)));
    return std::string(s.begin(), s.end());
  };
  auto u32 = [&] { return static_cast<std::uint32_t>(c.be(4)); };
  // Each read moves the shared cursor, so these statements must stay in wire order. One swapped or
  // missed would shift every field after it.
  r.check = u32();
  r.reason = string();
  r.mode = c.optional(string);
  r.key_id = c.optional(u32);
  r.created_unix = c.optional([&] { return c.be(8); });
  r.counter = c.optional(u32);
  r.sample_rate = u32();
  r.channels = static_cast<std::uint16_t>(c.be(2));
  r.n_frames = c.be(8);
  r.chunk_frames = c.optional(u32);
  r.n_chunks = c.optional(u32);
  r.authenticated = c.byte() != 0;
  r.authenticator_valid = c.byte() != 0;
  r.content_matches = c.byte() != 0;
  // The count is read once, in the loop's initializer; each pass then consumes one four-byte chunk
  // number.
  for (std::uint32_t n = u32(); n > 0; --n) r.modified_chunks.push_back(u32());
  r.embedded_public_key = c.optional([&] { return c.bytes(static_cast<std::size_t>(c.be(4))); });
  // Catches a field added to the wire format, which the reads above would otherwise leave behind
  // unnoticed.
  EXPECT_TRUE(c.done()) << "bytes after the report";
  return r;
}

TEST(SealWavAbi, ReturnsTheSealedFileBehindItsCount) {
  Status st;
  const Bytes sealed = seal(wav(10), kCircle, kCircleKey, st);
  ASSERT_EQ(st.code(), CALL_SUCCESS);
  // 10 frames by 4: three chunks, a 46 + 96 + 32 byte seal chunk body, last in the file.
  const Bytes input = wav(10);
  // The extra 8 bytes are the seal chunk's header. Its 174-byte body is even, so no pad byte
  // follows.
  ASSERT_EQ(sealed.size(), input.size() + 8 + 174);
  // The comparison starts at 12 because the RIFF size in bytes 4 to 7 has to grow with the added
  // chunk.
  EXPECT_TRUE(std::equal(input.begin() + 12, input.end(), sealed.begin() + 12));
  const std::size_t body = body_at(sealed, "ORSN");
  EXPECT_EQ(body, sealed.size() - 174);
  // Offset 6 within the manifest holds the identifier, big-endian even though the surrounding WAV
  // fields are not.
  EXPECT_EQ(be32(sealed, body + 6), 0x01020304u);  // key_id, written in circle mode
}

TEST(SealWavAbi, GivesTheCoreSealersBytesInTheArgumentStorageOrAFreshBuffer) {
  const Bytes audio = samples(6, 1);
  struct Case {
    const char* rule;
    Bytes wav;
    bool in_place;  // sealed in the storage of the wav argument
  } cases[] = {
      {"plain mono file", wav(10), true},
      {"stereo", wav(9, 2, 44100), true},
      // every pad byte comes out 0x00, whatever the input held there
      {"odd chunks with non-zero pad bytes",
       riff({fmt(8000, 1, {0xEE}, 0x55), chunk("JUNK", {1, 2, 3}, 0xFF), chunk("data", audio),
             chunk("LIST", {'I', 'N', 'F', 'O', 'x'}, 0xAB)}),
       true},
      {"LIST after data",
       riff({fmt(8000, 1), chunk("data", audio), chunk("LIST", {'I', 'N', 'F', 'O'})}), true},
      {"fmt after data", riff({chunk("data", audio), fmt(8000, 1)}), true},
      // an old seal chunk has to leave the middle of the file: a fresh buffer
      {"seal chunk in front of fmt",
       riff({chunk("ORSN", {9, 9, 9}, 0x77), fmt(8000, 1), chunk("data", audio),
             chunk("LIST", {'I', 'N', 'F', 'O'})}),
       false},
  };
  // The same mode in both vocabularies, the wire index for the library and the enum for the core
  // sealer, with the key each mode takes.
  struct Sealer {
    std::uint8_t wire;
    orsena::core::file::SealMode core;
    Bytes key;
  } sealers[] = {{kCircle, orsena::core::file::SealMode::Circle, kCircleKey},
                 {kPublic, orsena::core::file::SealMode::Public, kSeed}};
  for (const Case& c : cases) {
    for (const Sealer& m : sealers) {
      // Room to spare leaves the storage where it is, so the path taken shows in the address;
      // none makes the library grow it.
      for (const std::size_t room : {std::size_t{0}, std::size_t{4096}}) {
        SCOPED_TRACE(std::string(c.rule) + (m.wire == kCircle ? ", circle" : ", public") +
                     (room == 0 ? ", no room" : ", room to spare"));
        const orsena::core::crypto::SecretKey key(std::span(m.key).first<32>());
        // These settings must match the arguments of the library call below, or the two results
        // would differ for reasons unrelated to the boundary.
        const auto expected = orsena::core::file::seal_wav(c.wav, {.mode = m.core,
                                                                   .key = key,
                                                                   .key_id = 0x01020304,
                                                                   .created_unix = 1'700'000'000,
                                                                   .counter = 7,
                                                                   .chunk_frames = 4});
        ASSERT_TRUE(expected.has_value());

        const Bytes arg = byte_string(c.wav);
        Status st;
        ByteBuffer in = ffi_orsena_ffi_buffer_alloc(arg.size() + room, st.out());
        ASSERT_EQ(st.code(), CALL_SUCCESS);
        std::memcpy(in.data, arg.data(), arg.size());
        // The allocation comes back with len equal to the size asked for, room included. Cutting
        // it to the argument leaves the rest as spare capacity; otherwise the 4096 extra bytes
        // would be taken as part of the wav argument.
        in.len = arg.size();
        // Saved before the call, which takes over the buffer. The address is just compared
        // afterwards, not read through.
        const std::uint8_t* const in_data = in.data;
        ByteBuffer out = bind_orsena_ffi_fn_func_seal_wav(in, to_buffer({0, 0, 0, m.wire}),
                                                          to_buffer(byte_string(m.key)), 0x01020304,
                                                          1'700'000'000, 7, 4, st.out());
        ASSERT_EQ(st.code(), CALL_SUCCESS);
        // With no room the library has to grow the storage, and growing may or may not move it, so
        // the address proves nothing.
        if (room != 0) {
          EXPECT_EQ(out.data == in_data, c.in_place);
        }
        EXPECT_EQ(take(out), byte_string(*expected));
      }
    }
  }
}

TEST(SealWavAbi, DecodesWavThenModeThenKey) {
  struct Case {
    const char* rule;
    // Complete encoded arguments, counts included, so that a case can break the encoding itself.
    // seal() could not do this, as it always writes a correct count.
    Bytes wav, mode, key;
    const char* message;
  } cases[] = {
      // wav fails first; mode and key are released undecoded
      {"null wav",
       {},
       {0, 0, 0, kCircle},
       byte_string(kCircleKey),
       "Failed to convert arg 'wav':\nnot enough bytes remaining in buffer (0 < 4)"},
      // mode fails before the key is decoded, however broken the key
      {"mode index 3",
       byte_string(wav(4)),
       {0, 0, 0, 3},
       {0, 0},
       "Failed to convert arg 'mode':\nInvalid SealMode enum value: 3"},
      {"mode index -1",
       byte_string(wav(4)),
       {0xFF, 0xFF, 0xFF, 0xFF},
       byte_string(kCircleKey),
       "Failed to convert arg 'mode':\nInvalid SealMode enum value: -1"},
      {"mode with a byte left over",
       byte_string(wav(4)),
       {0, 0, 0, kPublic, 0},
       byte_string(kSeed),
       "Failed to convert arg 'mode':\njunk data left in buffer after lifting (count: 1)"},
      // a key that does not decode is not a key-length error
      {"key cut short",
       byte_string(wav(4)),
       {0, 0, 0, kCircle},
       {0, 0, 0, 32, 1},
       "Failed to convert arg 'key':\nnot enough bytes remaining in buffer (0 < 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    // chunk_frames 0 too: decoding comes before every check of the operation
    ByteBuffer out = bind_orsena_ffi_fn_func_seal_wav(buffer_or_null(c.wav), buffer_or_null(c.mode),
                                                      buffer_or_null(c.key), 0, 0, 0, 0, st.out());
    EXPECT_TRUE(is_null(out));
    // The text pins down how far decoding got. The short key announces 32 bytes and holds one, and
    // "0 < 1" means the shortage was met at the second byte, not by checking the count in advance.
    EXPECT_EQ(st.message(), c.message);
  }
}

TEST(SealWavAbi, ReportsOperationErrorsInTheirOrder) {
  // One byte short of the 12-byte RIFF header. The first rows use it so that the key and
  // chunk_frames errors must win over a file that is broken as well.
  const Bytes broken(11, 0);
  const Bytes two_seals =
      riff({fmt(8000, 1), chunk("data", samples(4, 1)), chunk("ORSN", {}), chunk("ORSN", {})});
  struct Case {
    const char* rule;
    Bytes wav;
    std::uint8_t mode;
    std::size_t key_len;
    std::uint32_t chunk_frames;
    // Variant 1 is an invalid argument and 2 a file error. A chunk_frames of 0 comes under 2,
    // although it is an argument.
    std::int32_t variant;
    const char* reason;
  } cases[] = {
      // the key length first, in either mode, whatever else is wrong
      {"31-byte circle key", broken, kCircle, 31, 0, 1, "key must be 32 bytes, got 31"},
      {"31-byte seed", broken, kPublic, 31, 0, 1, "key must be 32 bytes, got 31"},
      // then chunk_frames, before the file is looked at
      {"chunk_frames 0", broken, kCircle, 32, 0, 2, "chunk size must be at least one frame"},
      // then the container's own message
      {"11-byte file", broken, kCircle, 32, 1, 2, "file is too short to be a WAV file"},
      {"two seal chunks", two_seals, kPublic, 32, 1, 2, "more than one ORSN manifest chunk"},
      {"empty audio", wav(0), kCircle, 32, 1, 2, "the audio is empty"},
      // one frame more than a manifest may count, at one frame a chunk
      {"2^20 + 1 chunks", wav(1'048'577), kCircle, 32, 1, 2,
       "too many chunks; use a larger chunk size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    // The filler key is good enough for the rows with 32 bytes, since they must fail for another
    // reason. seal() also checks that a failure returns the null buffer.
    EXPECT_TRUE(seal(c.wav, c.mode, Bytes(c.key_len, 0x22), st, c.chunk_frames).empty());
    const HostError e = st.error();
    EXPECT_EQ(e.variant, c.variant);
    EXPECT_EQ(e.reason, c.reason);
  }
}

TEST(VerifyWavAbi, DecodesWavThenTrust) {
  struct Case {
    const char* rule;
    // Encoded arguments again. The lone byte 0 in the second row says "no circle key", after which
    // the four bytes of circle_key_id are missing: hence 0 < 4.
    Bytes wav, trust;
    const char* message;
  } cases[] = {
      // wav fails first; trust is released undecoded
      {"null wav",
       {},
       trust(kCircleKey, 0, std::nullopt),
       "Failed to convert arg 'wav':\nnot enough bytes remaining in buffer (0 < 4)"},
      // any fault inside the record names the whole argument
      {"trust ends after circle_key",
       byte_string(wav(4)),
       {0},
       "Failed to convert arg 'trust':\nnot enough bytes remaining in buffer (0 < 4)"},
      {"bad option tag",
       byte_string(wav(4)),
       {2},
       "Failed to convert arg 'trust':\nunexpected tag byte for Option"},
      {"byte after the record", byte_string(wav(4)),
       concat({trust(std::nullopt, 0, std::nullopt), {0}}),
       "Failed to convert arg 'trust':\njunk data left in buffer after lifting (count: 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    ByteBuffer out = bind_orsena_ffi_fn_func_verify_wav(buffer_or_null(c.wav),
                                                        buffer_or_null(c.trust), st.out());
    EXPECT_TRUE(is_null(out));
    EXPECT_EQ(st.message(), c.message);
  }
}

TEST(VerifyWavAbi, ChecksKeyLengthsBeforeTheFile) {
  // A status of its own for the preparation, so that each case below starts with a fresh one.
  Status sealing;
  const Bytes public_sealed = seal(wav(8), kPublic, kSeed, sealing);
  ASSERT_EQ(sealing.code(), CALL_SUCCESS);
  const Bytes broken(11, 0);
  struct Case {
    const char* rule;
    Bytes wav;
    // A well-formed record in every row: the wrong key lengths are correctly encoded, so decoding
    // succeeds and the length check is what refuses them.
    Bytes trust;
    std::int32_t variant;
    const char* reason;
  } cases[] = {
      // checked even for an unsealed file, a broken one, or a seal of the other mode
      {"31-byte circle key, unsealed", wav(4), trust(Bytes(31, 1), 0, std::nullopt), 1,
       "circle_key must be 32 bytes, got 31"},
      {"31-byte circle key, broken file", broken, trust(Bytes(31, 1), 0, std::nullopt), 1,
       "circle_key must be 32 bytes, got 31"},
      {"empty circle key, public seal", public_sealed, trust(Bytes{}, 0, kPublicKey), 1,
       "circle_key must be 32 bytes, got 0"},
      {"33-byte pinned key", wav(4), trust(kCircleKey, 0, Bytes(33, 1)), 1,
       "pinned_public_key must be 32 bytes, got 33"},
      // circle_key is checked first
      {"both wrong", wav(4), trust(Bytes(1, 1), 0, Bytes(2, 1)), 1,
       "circle_key must be 32 bytes, got 1"},
      // only then the file, with the container's message
      {"good keys, broken file", broken, trust(kCircleKey, 0, kPublicKey), 2,
       "file is too short to be a WAV file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Status st;
    EXPECT_TRUE(verify(c.wav, c.trust, st).empty());
    const HostError e = st.error();
    EXPECT_EQ(e.variant, c.variant);
    EXPECT_EQ(e.reason, c.reason);
  }
}

TEST(VerifyWavAbi, ReportWithNoOptionalFieldIs36BytesPlusTheReason) {
  Status st;
  const Bytes report = verify(wav(3, 2, 48000), trust(std::nullopt, 0, std::nullopt), st);
  ASSERT_EQ(st.code(), CALL_SUCCESS);
  // 8 bytes for check and the reason's count, 4 tags, 14 for the audio format and frame count, 2
  // tags, 3 booleans, 4 for the chunk count and 1 tag make 36; "no_manifest" adds 11.
  EXPECT_EQ(report.size(), 36u + 11);
  EXPECT_EQ(report, concat({{0, 0, 0, kAbsent},
                            byte_string({'n', 'o', '_', 'm', 'a', 'n', 'i', 'f', 'e', 's', 't'}),
                            {0, 0, 0, 0},              // mode, key_id, created_unix, counter
                            {0, 0, 0xBB, 0x80},        // sample_rate 48000
                            {0, 2},                    // channels
                            {0, 0, 0, 0, 0, 0, 0, 3},  // n_frames
                            {0, 0},                    // chunk_frames, n_chunks
                            {0, 0, 0},                 // the three booleans
                            {0, 0, 0, 0},              // no modified chunk
                            {0}}));                    // no embedded key
}

TEST(VerifyWavAbi, ReportWithEveryFieldIs106PlusTheReasonPlus4PerChunk) {
  Status st;
  Bytes sealed = seal(wav(12), kPublic, kSeed, st);
  ASSERT_EQ(st.code(), CALL_SUCCESS);
  // Samples are two bytes and the file is mono, so this is the low byte of frame 5, and 5 / 4 = 1.
  // Flipping a bit is sure to change the sample, whatever its value.
  sealed[body_at(sealed, "data") + 2 * 5] ^= 1;  // frame 5 lies in chunk 1

  const Bytes report = verify(sealed, trust(std::nullopt, 0, kPublicKey), st);
  ASSERT_EQ(st.code(), CALL_SUCCESS);
  // The 36 fixed bytes grow by 10 for the counted "public", 4 + 8 + 4 for key_id, created_unix and
  // counter, 4 + 4 for the chunk fields and 36 for the counted key: 106. "modified" adds 8 and the
  // one chunk number 4.
  EXPECT_EQ(report.size(), 106u + 8 + 4 * 1);
  const HostReport r = decode_report(report);
  EXPECT_EQ(r.check, kInvalid);
  EXPECT_EQ(r.reason, "modified");
  EXPECT_EQ(r.mode, "public");
  // Not the 0x01020304 that seal() passes by default: in public mode the identifier comes from the
  // key.
  EXPECT_EQ(r.key_id, 0x21FE31DFu);  // leading bytes of SHA-256 of the RFC 8032 TEST 1 key
  EXPECT_EQ(r.created_unix, 1'700'000'000u);
  EXPECT_EQ(r.counter, 7u);
  EXPECT_EQ(r.sample_rate, 8000u);
  EXPECT_EQ(r.channels, 1u);
  EXPECT_EQ(r.n_frames, 12u);
  EXPECT_EQ(r.chunk_frames, 4u);
  EXPECT_EQ(r.n_chunks, 3u);
  // Changing a sample leaves the seal itself intact, so both authenticator flags stay true and
  // content_matches alone turns false.
  EXPECT_TRUE(r.authenticated);
  EXPECT_TRUE(r.authenticator_valid);
  EXPECT_FALSE(r.content_matches);
  EXPECT_EQ(r.modified_chunks, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(r.embedded_public_key, kPublicKey);
}

TEST(VerifyWavAbi, FindsAFileSealedThroughTheAbiValid) {
  Status st;
  // The same identifier goes into the circle seal and into the trust record, so the verifier can
  // match the two.
  const std::uint32_t circle_id =
      bind_orsena_ffi_fn_func_circle_key_id(to_buffer(byte_string(kCircleKey)), st.out());
  ASSERT_EQ(st.code(), CALL_SUCCESS);
  struct Case {
    const char* rule;
    std::uint8_t mode;
    Bytes key;
    Bytes trust;
    const char* mode_name;
  } cases[] = {
      {"circle, the recommended identifier", kCircle, kCircleKey,
       trust(kCircleKey, circle_id, std::nullopt), "circle"},
      {"public, key pinned", kPublic, kSeed, trust(std::nullopt, 0, kPublicKey), "public"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // 1001 frames by 100 give ten full chunks and an eleventh of a single frame, so a short last
    // chunk is covered in both modes.
    const Bytes sealed = seal(wav(1001, 2, 44100), c.mode, c.key, st, 100, circle_id);
    ASSERT_EQ(st.code(), CALL_SUCCESS);
    // The report is a temporary that lives until the end of this statement, long enough because
    // decode_report copies every field out of it.
    const HostReport r = decode_report(verify(sealed, c.trust, st));
    ASSERT_EQ(st.code(), CALL_SUCCESS);
    EXPECT_EQ(r.check, kValid);
    EXPECT_EQ(r.reason, "none");
    EXPECT_EQ(r.mode, c.mode_name);
    EXPECT_EQ(r.n_chunks, 11u);
    EXPECT_TRUE(r.authenticated && r.authenticator_valid && r.content_matches);
    EXPECT_TRUE(r.modified_chunks.empty());
  }
}

}  // namespace
}  // namespace orsena_test
