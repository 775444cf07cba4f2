// orsena_ext's sealing through the shared library, as a binding calls it: seal_with, and
// seal_step with chunk_digests as a caller that never holds the recording, the sealed bytes
// compared with the core sealer's under the tool's defaults, and the already-sealed refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "abi/host.h"
#include "crypto/key_id.h"
#include "file/seal.h"
#include "orsena_ext.h"

namespace orsena_test {
namespace {

namespace core = orsena::core;

// The mode goes out as the last byte of a four-byte big-endian number, so a value has to fit in
// one byte.
enum Mode : std::uint8_t { kCircle = 1, kPublic = 2 };
// These numbers belong to seal_step. verify_step counts differently: there 2 asks for digests and
// 4 means done.
enum SealStatus : std::uint32_t {
  kNeedBytes = 1,
  kAlreadySealed = 2,
  kNeedDigests = 3,
  kBadDigests = 4,
  kDone = 5
};

// The wire form is big-endian: be(out, 7, 4) appends 00 00 00 07. Bits above the given width are
// dropped.
void be(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// WAV fields are little-endian: le(out, 1000, 2) appends E8 03.
void le(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The size is written before the pad byte and leaves it out. A body of 11 bytes gives size 11 and
// 20 bytes in all: 8 of header, 11 of body, 1 of padding.
Bytes chunk(std::string_view id, const Bytes& body) {
  Bytes out(id.begin(), id.end());
  le(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
  return out;
}

// A mono 16-bit recording of `frames` frames at `rate` Hz, with `extra` chunks between the fmt
// and the data chunks.
Bytes recording(std::size_t frames, std::uint32_t rate = 1000, const std::vector<Bytes>& extra = {}) {
  // In order: PCM, one channel, the rate, bytes per second, bytes per frame, bits per sample. The
  // bytes per second and per frame follow from two-byte mono frames, so another sample width means
  // changing all three.
  Bytes fmt;
  le(fmt, 1, 2);
  le(fmt, 1, 2);
  le(fmt, rate, 4);
  le(fmt, 2ULL * rate, 4);
  le(fmt, 2, 2);
  le(fmt, 16, 2);
  Bytes data;
  // Samples run 5, 36, 67 and so on, cut to 16 bits. As 31 is odd, no value comes back within
  // 65536 frames, so audio copied from the wrong place shows up in the comparison.
  for (std::size_t i = 0; i < frames; ++i) le(data, i * 31 + 5, 2);
  Bytes area = chunk("fmt ", fmt);
  for (const Bytes& c : extra) area = concat({area, c});
  area = concat({area, chunk("data", data)});
  Bytes out{'R', 'I', 'F', 'F'};
  // The RIFF size counts the four bytes of WAVE and the chunks, but not its own eight-byte header.
  // Ten frames give 52 bytes of chunks, size 56 and a file of 64 bytes.
  le(out, area.size() + 4, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  return concat({out, area});
}

struct SealArg {
  std::uint8_t mode = kCircle;
  Bytes key = Bytes(32, 0x5A);
  std::optional<std::uint32_t> key_id = std::nullopt;
  // Fixed, so that separate sealings can be compared byte for byte. reference() dereferences it,
  // so a case compared with the core sealer must keep a value here.
  std::optional<std::uint64_t> created = 1700000000;
  std::uint32_t counter = 3;
  std::optional<std::uint32_t> chunk_frames = std::nullopt;
  bool replace = false;

  // The fields carry no names on the wire, so their order here is the format itself. A field added
  // or moved on the library's side has to be added or moved here too.
  Bytes wire() const {
    Bytes out{0, 0, 0, mode};
    out = concat({out, byte_string(key)});
    // An optional is a flag byte, then the value if there is one: key id 7 goes out as 01 00 00 00
    // 07, no key id as a single 00.
    const auto optional = [&](const auto& v, int bytes) {
      out.push_back(v ? 1 : 0);
      if (v) be(out, *v, bytes);
    };
    optional(key_id, 4);
    optional(created, 8);
    be(out, counter, 4);
    optional(chunk_frames, 4);
    out.push_back(replace ? 1 : 0);
    return out;
  }
};

// The core sealer with the tool's defaults spelled out: one second of frames, the key's own id.
Bytes reference(const Bytes& wav, const SealArg& a, std::uint32_t rate = 1000) {
  // first<32>() needs at least 32 bytes, so the short-key case below never comes through here.
  const core::crypto::SecretKey k(std::span<const std::uint8_t>(a.key).first<32>());
  auto out = core::file::seal_wav(
      wav, {.mode = a.mode == kCircle ? core::file::SealMode::Circle : core::file::SealMode::Public,
            .key = k,
            .key_id = a.key_id.value_or(core::crypto::circle_key_id(k)),
            .created_unix = *a.created,
            .counter = a.counter,
            .chunk_frames = a.chunk_frames.value_or(rate)});
  // EXPECT lets the test run on, so a failed seal returns empty bytes and the caller's comparison
  // fails as well, instead of an empty result being dereferenced.
  EXPECT_TRUE(out.has_value());
  return out.value_or(Bytes{});
}

// An error from the library leaves bytes empty and fills error. A stop at kAlreadySealed also
// leaves bytes empty, but with error untouched, so status tells the two apart.
struct Sealed {
  std::optional<Bytes> bytes = std::nullopt;
  HostError error = {};
  // seal_step only: the ExistingSeal, when the file carried one.
  std::optional<std::string> existing_mode = std::nullopt;
  std::optional<std::uint32_t> existing_id = std::nullopt;
  std::optional<std::string> existing_text = std::nullopt;
  std::uint32_t status = 0;
};

Sealed seal_with(const Bytes& wav, const SealArg& a) {
  Status s;
  ByteBuffer out =
      bind_orsena_ext_fn_func_seal_with(to_buffer(byte_string(wav)), to_buffer(a.wire()), s.out());
  // Code 1 is an error the interface declares, which tests may expect, so it is handed back. Any
  // other code but 0 fails the test here.
  if (s.code() == 1) return {.bytes = std::nullopt, .error = s.error()};
  EXPECT_EQ(s.code(), 0) << s.message();
  const Bytes b = take(out);
  // The result is itself a byte string, so its four length bytes are dropped.
  return {.bytes = Bytes(b.begin() + 4, b.end())};
}

// Holds a reference to the buffer, which must outlive the cursor. Reads have to follow the wire
// order, since each one starts where the last one ended.
class Cursor {
 public:
  explicit Cursor(const Bytes& b) : b_(b) {}
  std::uint64_t n(int bytes) {
    std::uint64_t v = 0;
    // Builds the number from its high byte down: 00 00 01 00 gives 256. at() throws past the end,
    // so a reply that is too short fails the test.
    for (int i = 0; i < bytes; ++i) v = v << 8 | b_.at(at_++);
    return v;
  }
  Bytes raw() {
    const auto len = static_cast<std::size_t>(n(4));
    Bytes s(b_.begin() + static_cast<long>(at_), b_.begin() + static_cast<long>(at_ + len));
    at_ += len;
    return s;
  }
  std::string str() {
    const Bytes r = raw();
    return {r.begin(), r.end()};
  }
  // Consumes the flag, so call it once for each optional and read the value straight after it.
  bool present() { return n(1) == 1; }
  bool done() const { return at_ == b_.size(); }

 private:
  const Bytes& b_;
  std::size_t at_ = 0;
};

Bytes slice(const Bytes& b, std::uint64_t at, std::uint64_t len) {
  return {b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len)};
}

// seal_step as a caller that never holds the file: pieces read as asked for from a head of 16
// bytes, the audio digested a chunk at a time from the last chunk to the first, and the sealed
// file put together from the pieces the last step gives, the audio copied from the input.
Sealed seal_in_pieces(const Bytes& wav, const SealArg& a) {
  std::vector<std::pair<std::uint64_t, Bytes>> pieces{{0, slice(wav, 0, 16)}};
  Bytes digests;
  // The pieces and digests gathered so far are sent again in each round. The limit turns a library
  // that keeps asking into a failed test instead of an endless loop.
  for (int round = 0; round < 20; ++round) {
    Bytes list;
    be(list, pieces.size(), 4);
    for (const auto& [offset, bytes] : pieces) {
      be(list, offset, 8);
      list = concat({list, byte_string(bytes)});
    }
    Status s;
    ByteBuffer out = bind_orsena_ext_fn_func_seal_step(wav.size(), to_buffer(list),
                                                       to_buffer(byte_string(digests)),
                                                       to_buffer(a.wire()), s.out());
    if (s.code() == 1) return {.bytes = std::nullopt, .error = s.error()};
    EXPECT_EQ(s.code(), 0) << s.message();
    const Bytes step = take(out);
    Cursor c(step);
    Sealed got{};
    got.status = static_cast<std::uint32_t>(c.n(4));
    // Declarators in one declaration are initialised from left to right, so these reads follow the
    // wire order. As arguments of one function call they would have no fixed order.
    const auto need_offset = c.n(8), need_len = c.n(8), audio_offset = c.n(8), audio_len = c.n(8),
               chunk_size = c.n(8), audio_chunks = c.n(8);
    // The outer flag covers the whole existing seal. Mode and key id have flags of their own
    // inside it, while the text comes without one.
    if (c.present()) {
      if (c.present()) got.existing_mode = c.str();
      if (c.present()) got.existing_id = static_cast<std::uint32_t>(c.n(4));
      got.existing_text = c.str();
    }
    (void)c.n(4);  // key_id
    (void)c.n(4);  // chunk_frames
    const auto sealed_size = c.n(8);
    const auto n_pieces = c.n(4);
    if (got.status == kNeedBytes) {
      // A request may run past the end of the file, so its length is cut to what is left.
      pieces.emplace_back(need_offset, slice(wav, need_offset, std::min<std::uint64_t>(
                                                                   need_len, wav.size() - need_offset)));
    } else if (got.status == kAlreadySealed) {
      EXPECT_TRUE(c.done());
      return got;
    } else if (got.status == kNeedDigests) {
      // Digests are made from the last chunk back but must be handed over in chunk order; the map
      // sorts them by index.
      std::map<std::uint64_t, Bytes> by_chunk;
      // Testing before decrementing lets the unsigned index reach 0 without wrapping, and no
      // chunks means no rounds.
      for (std::uint64_t i = audio_chunks; i-- > 0;) {
        const auto at = audio_offset + i * chunk_size;
        // The last chunk may be short. 3500 frames are 7000 bytes; with chunks of 2000 bytes,
        // chunk 3 starts 6000 bytes in and has 1000 left.
        const auto len = std::min<std::uint64_t>(chunk_size, audio_offset + audio_len - at);
        Status d;
        ByteBuffer one = bind_orsena_ext_fn_func_chunk_digests(
            to_buffer(byte_string(slice(wav, at, len))), chunk_size, i, d.out());
        EXPECT_EQ(d.code(), 0);
        const Bytes b = take(one);
        by_chunk[i] = Bytes(b.begin() + 4, b.end());
      }
      for (const auto& [i, d] : by_chunk) digests = concat({digests, d});
    } else {
      EXPECT_EQ(got.status, static_cast<std::uint32_t>(kDone));
      Bytes file;
      for (std::uint64_t i = 0; i < n_pieces; ++i) {
        const auto at = c.n(8), len = c.n(8);
        // Pieces must come in file order without gap or overlap, so each offset equals the bytes
        // put together so far.
        EXPECT_EQ(at, file.size());
        std::optional<std::uint64_t> from;
        // With a source offset the piece is copied from the input and carries no bytes; without
        // one it carries its own.
        if (c.present()) from = c.n(8);
        const Bytes bytes = c.raw();
        if (from) {
          EXPECT_TRUE(bytes.empty());
          file = concat({file, slice(wav, *from, len)});
        } else {
          EXPECT_EQ(bytes.size(), len);
          file = concat({file, bytes});
        }
      }
      EXPECT_TRUE(c.done());
      EXPECT_EQ(file.size(), sealed_size);
      got.bytes = file;
      return got;
    }
  }
  ADD_FAILURE() << "no end";
  return {};
}

TEST(ExtSeal, InPiecesGivesTheBytesOfTheWholeSealWithTheToolsDefaults) {
  const Bytes kept(70000, 0x33);  // a chunk kept and copied whole
  // The audio ends in a short chunk in each case: 3500 frames make four chunks by default and
  // twelve of 300, the last with 200 frames, and 2001 leave a single frame for the third. The LIST
  // body of 11 bytes brings in a pad byte.
  const struct {
    const char* name;
    Bytes wav;
    SealArg seal;
  } cases[] = {
      {"circle, defaults", recording(3500), {}},
      {"circle, named id and chunk", recording(3500), {.key_id = 7, .chunk_frames = 300}},
      {"public", recording(2001), {.mode = kPublic}},
      {"chunks around the audio",
       recording(1200, 1000, {chunk("LIST", Bytes(11, 'i')), chunk("junk", kept)}),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes want = reference(c.wav, c.seal);
    const Sealed whole = seal_with(c.wav, c.seal);
    const Sealed pieces = seal_in_pieces(c.wav, c.seal);
    ASSERT_TRUE(whole.bytes && pieces.bytes) << whole.error.reason << pieces.error.reason;
    EXPECT_EQ(*whole.bytes, want);
    EXPECT_EQ(*pieces.bytes, want);
    EXPECT_FALSE(pieces.existing_text.has_value());
  }
}

TEST(ExtSeal, RefusesASealedFileNamingItsSealUnlessAskedToReplaceIt) {
  const Bytes wav = recording(2500);
  const SealArg other{.key = Bytes(32, 0x77), .key_id = 0x3d054a7e};
  const Bytes sealed = *seal_with(wav, other).bytes;
  const std::string named = "already sealed, circle mode, key id 0x3d054a7e (1023756926)";

  const Sealed whole = seal_with(sealed, {});
  EXPECT_FALSE(whole.bytes.has_value());
  EXPECT_EQ(whole.error.variant, 2);
  EXPECT_EQ(whole.error.reason, named + "; SealWith.replace replaces it");

  // seal_with reports the existing seal as an error, seal_step as a status in a successful reply.
  // The step's text stops before the hint about SealWith.replace, which the whole call adds.
  const Sealed pieces = seal_in_pieces(sealed, {});
  EXPECT_EQ(pieces.status, static_cast<std::uint32_t>(kAlreadySealed));
  EXPECT_EQ(pieces.existing_mode, "circle");
  EXPECT_EQ(pieces.existing_id, 0x3d054a7eu);
  EXPECT_EQ(pieces.existing_text, named);

  // Replaced, the old seal goes: the same file as sealing the recording itself.
  const Bytes want = reference(wav, {});
  EXPECT_EQ(seal_with(sealed, {.replace = true}).bytes, want);
  const Sealed replaced = seal_in_pieces(sealed, {.replace = true});
  EXPECT_EQ(replaced.bytes, want);
  // The step still describes the old seal when it is being replaced, so a caller can say what
  // went.
  EXPECT_EQ(replaced.existing_text, named);
}

// GCC 12 at -O3 takes the defaulted key vectors of the cases below for uninitialised when it
// destroys them (-Wmaybe-uninitialized, a false positive of its aggregate initialisation).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(ExtSeal, RefusesWhatTheToolRefuses) {
  // A key of the wrong length is variant 1, the other refusals variant 2. Reasons are compared by
  // their start, so the empty one accepts any text. The 64 bytes of the last case are enough for
  // the 16-byte head seal_in_pieces cuts.
  const struct {
    const char* name;
    Bytes wav;
    SealArg seal;
    std::int32_t variant;
    std::string reason;
  } cases[] = {
      {"short key", recording(10), {.key = Bytes(31, 1)}, 1, "seal.key must be 32 bytes, got 31"},
      {"key id of a public seal", recording(10), {.mode = kPublic, .key_id = 7}, 2,
       "a key id goes with a circle key only"},
      {"no sample rate for the default chunk", recording(10, 0), {}, 2,
       "a chunk of 1 s is shorter than one frame at 0 Hz"},
      {"not a WAV file", Bytes(64, 'x'), {}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Sealed& got : {seal_with(c.wav, c.seal), seal_in_pieces(c.wav, c.seal)}) {
      EXPECT_FALSE(got.bytes.has_value());
      EXPECT_EQ(got.error.variant, c.variant);
      EXPECT_TRUE(got.error.reason.starts_with(c.reason)) << got.error.reason;
    }
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The audio has three chunks (2500 frames, 1000 to a chunk) but 32 bytes are handed over as its
// digests. The call itself succeeds with code 0, and the complaint comes as a status.
TEST(ExtSeal, BadDigestsAreToldNotSealed) {
  const Bytes wav = recording(2500);
  Bytes list;
  be(list, 1, 4);
  // One piece at offset 0 holds the whole file, so the step has no bytes left to ask for and goes
  // on to the digests.
  be(list, 0, 8);
  list = concat({list, byte_string(wav)});
  Status s;
  ByteBuffer out = bind_orsena_ext_fn_func_seal_step(wav.size(), to_buffer(list),
                                                     to_buffer(byte_string(Bytes(32, 0))),
                                                     to_buffer(SealArg{}.wire()), s.out());
  ASSERT_EQ(s.code(), 0);
  const Bytes step = take(out);
  EXPECT_EQ(Cursor(step).n(4), static_cast<std::uint64_t>(kBadDigests));
}

// The same form, hex and then decimal, stands in the already-sealed refusal above.
TEST(ExtSeal, KeyIdTextIsTheTools) {
  Status s;
  ByteBuffer out = bind_orsena_ext_fn_func_key_id_text(1023756926, s.out());
  ASSERT_EQ(s.code(), 0);
  const Bytes b = take(out);
  EXPECT_EQ(std::string(b.begin() + 4, b.end()), "0x3d054a7e (1023756926)");
}

}  // namespace
}  // namespace orsena_test
