// orsena_ext through the shared library, as a binding calls it: key files read and written, and
// verification under several keys and contacts, the answers decoded independently of the
// library's wire code.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "abi/host.h"
#include "crypto/ed25519.h"
#include "file/excerpt.h"
#include "file/manifest.h"
#include "file/seal.h"
#include "keys/key_file.h"
#include "orsena_ext.h"
#include "wav/wav.h"

namespace orsena_test {
namespace {

namespace core = orsena::core;

// The numbers the wire uses for a kind, both in key files and in contact lines. A contact is
// kPublicKey or kCircle; kSeed is refused there.
enum KeyKind : std::uint8_t { kSeed = 1, kPublicKey = 2, kCircle = 3 };
// A failed check does not settle the verdict alone: the cases below get kWarning or kAlert for the
// same reason, no_manifest, depending on what was said of the sender.
enum Verdict : std::uint32_t { kVerified = 1, kUnsealed = 2, kWarning = 3, kAlert = 4 };

// For the library's wire form, most significant byte first: be(out, 7, 4) appends 00 00 00 07.
void be(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// For the fields of the WAV file, least significant byte first: le(out, 2000, 4) appends D0 07 00
// 00.
void le(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Strings and byte strings share one form on the wire, so text goes out through byte_string.
Bytes text(std::string_view s) {
  return byte_string(Bytes(s.begin(), s.end()));
}
// The value must already be in its wire form, as this puts just the flag byte 1 before it. kNone
// is the other half: a lone 0 with nothing after it.
Bytes some(const Bytes& v) {
  return concat({{1}, v});
}
const Bytes kNone{0};

// A mono 16-bit recording of `frames` frames at 1000 Hz.
Bytes recording(std::size_t frames) {
  Bytes fmt;
  le(fmt, 1, 2);
  le(fmt, 1, 2);
  le(fmt, 1000, 4);
  le(fmt, 2000, 4);
  le(fmt, 2, 2);
  le(fmt, 16, 2);
  Bytes data;
  for (std::size_t i = 0; i < frames; ++i) le(data, i * 31 + 5, 2);
  Bytes out{'R', 'I', 'F', 'F'};
  // Counts WAVE, then the fmt and data chunks with their eight-byte headers. 3000 frames give 4 +
  // 24 + 6008 = 6036. The audio starts at byte 44 (12 + 8 + 16 + 8), an offset the tests below use
  // to edit single samples.
  le(out, 4 + 8 + fmt.size() + 8 + data.size(), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  le(out, fmt.size(), 4);
  out.insert(out.end(), fmt.begin(), fmt.end());
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  le(out, data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Keys made from different bytes differ, which is all these tests need of them.
Bytes key_of(std::uint8_t b) {
  return Bytes(32, b);
}

// 3000 frames in chunks of 1000 make three full chunks, each one second long. The expected ranges
// and places below rest on these numbers, so changing them here changes the answers there.
Bytes sealed(core::file::SealMode mode, const Bytes& key, std::uint32_t key_id) {
  const core::crypto::SecretKey k(std::span<const std::uint8_t>(key).first<32>());
  auto out = core::file::seal_wav(recording(3000), {.mode = mode,
                                                    .key = k,
                                                    .key_id = key_id,
                                                    .created_unix = 1,
                                                    .counter = 0,
                                                    .chunk_frames = 1000});
  EXPECT_TRUE(out.has_value());
  return *out;
}

// A contact holds either a public key or a circle key. The struct allows both or neither, so that
// the refusal of such contacts can be tested.
struct Contact {
  std::string name = {};
  std::optional<Bytes> public_key = std::nullopt;
  std::optional<Bytes> circle_key = std::nullopt;
  std::optional<std::uint32_t> key_id = std::nullopt;
  bool always_seals = false;
  bool strict = false;
};

// The default has no keys, contacts or claim and is a valid argument: verifying with it works, as
// the cases with empty braces show.
struct KeysArg {
  std::vector<std::pair<Bytes, std::uint32_t>> circles = {};
  std::vector<Bytes> pins = {};
  std::vector<Contact> contacts = {};
  bool always_seals = false;
  bool strict = false;
  std::optional<std::string> claimed = std::nullopt;

  // Each list goes out as a four-byte count and then its items. The two flags and the claim for
  // the whole call come after the contacts, whose own flags close each contact. The order is the
  // format, as no field is named on the wire.
  Bytes wire() const {
    Bytes out;
    be(out, circles.size(), 4);
    for (const auto& [key, id] : circles) {
      out = concat({out, byte_string(key)});
      be(out, id, 4);
    }
    be(out, pins.size(), 4);
    for (const Bytes& p : pins) out = concat({out, byte_string(p)});
    be(out, contacts.size(), 4);
    for (const Contact& c : contacts) {
      out = concat({out, text(c.name), c.public_key ? some(byte_string(*c.public_key)) : kNone,
                    c.circle_key ? some(byte_string(*c.circle_key)) : kNone});
      if (c.key_id) {
        out.push_back(1);
        be(out, *c.key_id, 4);
      } else {
        out.push_back(0);
      }
      out.push_back(c.always_seals ? 1 : 0);
      out.push_back(c.strict ? 1 : 0);
    }
    out.push_back(always_seals ? 1 : 0);
    out.push_back(strict ? 1 : 0);
    return concat({out, claimed ? some(text(*claimed)) : kNone});
  }
};

// The parts of a Verification these tests look at, read from its wire form.
struct Verified {
  std::uint32_t check = 0;
  std::string reason;
  std::uint32_t verdict = 0;
  std::optional<std::string> contact;
  std::vector<std::string> sealed_by;
  std::optional<std::string> refuted_claim;
  // Ranges end before their last number: chunk 1 alone covers frames 1000 to 2000. The two
  // millisecond values are added when the reply carries them, so a row has four to six numbers.
  std::vector<std::vector<std::uint64_t>> ranges;  // first, last, start, end frame, start, end ms
  // Set for an excerpt: its place (first chunk, chunks, of chunks, start, end, of frames, then
  // start, end, of ms), empty when its proof does not say, and its ranges in the original.
  struct Excerpt {
    std::vector<std::uint64_t> place;
    std::vector<std::vector<std::uint64_t>> ranges;
  };
  // Unset when the file was not judged as an excerpt. Set with an empty place, it was taken for an
  // excerpt whose proof does not say where it lies.
  std::optional<Excerpt> excerpt;
};

// Reads the reply front to back and holds a reference to it, so the buffer must outlive the
// cursor. skip() moves on without looking; going too far shows in done(), which wants the exact
// end.
class Cursor {
 public:
  explicit Cursor(const Bytes& b) : b_(b) {}
  std::uint64_t n(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b_.at(at_++);
    return v;
  }
  std::string str() {
    const auto len = static_cast<std::size_t>(n(4));
    std::string s(b_.begin() + static_cast<long>(at_), b_.begin() + static_cast<long>(at_ + len));
    at_ += len;
    return s;
  }
  bool present() { return n(1) == 1; }
  void skip(std::uint64_t bytes) { at_ += static_cast<std::size_t>(bytes); }
  bool done() const { return at_ == b_.size(); }

 private:
  const Bytes& b_;
  std::size_t at_ = 0;
};

// Fields the tests do not look at are still read or skipped, since a field left unread would shift
// all that follow. A change to the library's Verification has to be followed here in the same
// place.
Verified decode(const Bytes& b) {
  Cursor c(b);
  Verified v;
  v.check = static_cast<std::uint32_t>(c.n(4));
  v.reason = c.str();
  if (c.present()) (void)c.str();  // mode
  if (c.present()) c.skip(4);      // key_id
  if (c.present()) c.skip(8);      // created_unix
  if (c.present()) c.skip(4);      // counter
  c.skip(4 + 2 + 8);               // sample rate, channels, frames
  if (c.present()) c.skip(4);      // chunk_frames
  if (c.present()) c.skip(4);      // n_chunks
  c.skip(3);                       // three booleans
  // The count is read first, as the argument, and then four bytes are skipped for each chunk: a
  // count of 2 skips 8 bytes.
  c.skip(4 * c.n(4));              // modified chunks
  if (c.present()) (void)c.str();  // embedded public key
  v.verdict = static_cast<std::uint32_t>(c.n(4));
  if (c.present()) v.contact = c.str();
  for (auto i = c.n(4); i > 0; --i) v.sealed_by.push_back(c.str());
  if (c.present()) v.refuted_claim = c.str();
  // Used twice, as the ranges in the file and those in the original have the same layout.
  const auto ranges = [&c](std::vector<std::vector<std::uint64_t>>& out) {
    for (auto i = c.n(4); i > 0; --i) {
      // A braced list evaluates its items from left to right, so the four reads keep the wire
      // order.
      std::vector<std::uint64_t> r{c.n(4), c.n(4), c.n(8), c.n(8)};
      // Start and end in milliseconds have a flag each, so both flags are read even if a value is
      // absent.
      for (int t = 0; t < 2; ++t) {
        if (c.present()) r.push_back(c.n(8));
      }
      out.push_back(r);
    }
  };
  ranges(v.ranges);
  if (c.present()) {
    Verified::Excerpt& e = v.excerpt.emplace();
    // One flag covers the first six numbers of the place.
    if (c.present()) e.place = {c.n(4), c.n(4), c.n(4), c.n(8), c.n(8), c.n(8)};
    // The three times have their own flags, which are on the wire even when the place before them
    // is absent.
    for (int t = 0; t < 3; ++t) {
      if (c.present()) e.place.push_back(c.n(8));
    }
    ranges(e.ranges);
  }
  // Nothing may be left over, which shows that the fields were read in step with the library to
  // the very end.
  EXPECT_TRUE(c.done());
  return v;
}

// After a declared error, verified is empty and error is filled; otherwise verified holds the
// decoded reply.
struct Outcome {
  std::optional<Verified> verified;
  HostError error;
};

Outcome verify(const Bytes& wav, const KeysArg& keys) {
  Status s;
  ByteBuffer out = bind_orsena_ext_fn_func_verify_with(to_buffer(byte_string(wav)),
                                                       to_buffer(keys.wire()), s.out());
  // Code 1 is an error the interface declares and goes back to the test. Any other code but 0 is a
  // failure in itself.
  if (s.code() == 1) return {std::nullopt, s.error()};
  EXPECT_EQ(s.code(), 0) << s.message();
  return {decode(take(out)), {}};
}

TEST(ExtVerify, JudgesUnderSeveralKeysAndContacts) {
  const Bytes a = key_of(0xA1), b = key_of(0xB2), seed = key_of(0x5E);
  // Public seals are made with the seed but checked against the public key, so the key for pins
  // and contacts is derived here from the same seed that signs below.
  core::crypto::PublicKey pk = core::crypto::ed25519_public(core::crypto::SecretKey(std::span<const std::uint8_t>(seed).first<32>()));
  const Bytes alice(pk.begin(), pk.end());
  // Id 7 is given to B's seal and, in the cases, to A's key as well, so the id alone cannot pick
  // the right key.
  const Bytes by_b = sealed(core::file::SealMode::Circle, b, 7);
  Bytes by_b_edited = by_b;
  by_b_edited[by_b_edited.size() / 2] ^= 1;
  const Bytes by_alice = sealed(core::file::SealMode::Public, seed, 0);
  // With always_seals and strict, a recording claimed to be Alice's but carrying no seal is an
  // alert. The case with always_seals alone gives a warning.
  const Contact alice_c{.name = "Alice", .public_key = alice, .always_seals = true, .strict = true};
  const Contact bob_c{.name = "Bob", .public_key = key_of(0x0B)};
  const Contact family_c{.name = "Family", .circle_key = b, .key_id = 7};
  struct Case {
    const char* name;
    // A reference, so large recordings are not copied into the table. A temporary such as
    // recording(3000) lives as long as the array because it is bound in braces; storing it by
    // another route would leave the reference dangling.
    const Bytes& wav;
    KeysArg keys;
    std::uint32_t verdict;
    std::string reason;
    std::optional<std::string> contact;
    std::optional<std::string> refuted;
  };
  // The first three cases belong together. Under A alone the authenticator fails; with B's key in
  // the list the seal holds, and an edit is then told as modified audio. Likewise Alice's intact
  // seal counts for nothing until her key is pinned or held by a contact, and it refutes a claim
  // that Bob sent it.
  const Case cases[] = {
      // The key that answers to the seal's id is tried whatever its place among the others.
      {"B's seal under A then B, both id 7", by_b, {.circles = {{a, 7}, {b, 7}}}, kVerified,
       "none", std::nullopt, std::nullopt},
      {"B's seal under A alone, id 7", by_b, {.circles = {{a, 7}}}, kAlert, "bad_authenticator",
       std::nullopt, std::nullopt},
      {"B's seal, edited, under A then B", by_b_edited, {.circles = {{a, 7}, {b, 7}}}, kAlert,
       "modified", std::nullopt, std::nullopt},
      {"the circle Family's seal names it", by_b, {.contacts = {family_c}}, kVerified, "none",
       "Family", std::nullopt},
      {"Alice's seal, pinned", by_alice, {.pins = {alice}}, kVerified, "none", std::nullopt,
       std::nullopt},
      {"Alice's seal, not pinned", by_alice, {}, kUnsealed, "untrusted_key", std::nullopt,
       std::nullopt},
      {"Alice's seal, a contact", by_alice, {.contacts = {alice_c, bob_c}}, kVerified, "none",
       "Alice", std::nullopt},
      {"Alice's seal said to be Bob's", by_alice,
       {.contacts = {alice_c, bob_c}, .claimed = "Bob"}, kUnsealed, "none", "Alice", "Bob"},
      {"no seal from Alice, who always seals strictly", recording(3000),
       {.contacts = {alice_c}, .claimed = "Alice"}, kAlert, "no_manifest", "Alice",
       std::nullopt},
      {"no seal, always-seals given", recording(3000), {.always_seals = true}, kWarning,
       "no_manifest", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = verify(c.wav, c.keys);
    // ASSERT, because the lines below dereference verified.
    ASSERT_TRUE(got.verified.has_value()) << got.error.reason;
    EXPECT_EQ(got.verified->verdict, c.verdict);
    EXPECT_EQ(got.verified->reason, c.reason);
    EXPECT_EQ(got.verified->contact, c.contact);
    EXPECT_EQ(got.verified->refuted_claim, c.refuted);
  }
}

TEST(ExtVerify, GivesTheModifiedRangesInMilliseconds) {
  const Bytes b = key_of(0xB2);
  Bytes edited = sealed(core::file::SealMode::Circle, b, 7);
  edited[44 + 2 * 1500] ^= 1;  // a sample of the second chunk (frames 1000 to 1999)
  const Outcome got = verify(edited, {.circles = {{b, 7}}});
  ASSERT_TRUE(got.verified.has_value());
  // Byte 3044 is in frame 1500, so chunk 1 is named as first and last, with frames 1000 to 2000.
  // At 1000 Hz a frame lasts one millisecond, which is why the last two numbers repeat the two
  // before them.
  EXPECT_EQ(got.verified->ranges,
            (std::vector<std::vector<std::uint64_t>>{{1, 1, 1000, 2000, 1000, 2000}}));
}

TEST(ExtVerify, RefusesKeysAndContactsThatCannotBeRight) {
  const Bytes b = key_of(0xB2);
  // The recording itself is fine and has no seal, so each refusal can come from the keys argument
  // alone.
  const Bytes wav = recording(3000);
  struct Case {
    const char* name;
    KeysArg keys;
    std::string reason;  // the start of it
  };
  // The reasons open with the argument at fault and its index, counted from 0, so a binding's user
  // can find it. For a clash between two contacts the later one is named, hence contacts[1].
  const Case cases[] = {
      {"a short circle key", {.circles = {{Bytes(31, 1), 7}}}, "circle_keys[0].key"},
      {"a short pin", {.pins = {Bytes(33, 1)}}, "pinned_public_keys[0]"},
      {"a contact with both keys",
       {.contacts = {{.name = "X", .public_key = b, .circle_key = b}}}, "contacts[0]: a contact"},
      {"a contact with neither", {.contacts = {{.name = "X"}}}, "contacts[0]: a contact"},
      {"two contacts of one name",
       {.contacts = {{.name = "X", .public_key = b}, {.name = "X", .circle_key = b}}},
       "contacts[1].name: two contacts"},
      {"two speakers of one public key",
       {.contacts = {{.name = "X", .public_key = b}, {.name = "Y", .public_key = b}}},
       "contacts[1]: holds the key of another contact"},
      {"two circles of one key and id",
       {.contacts = {{.name = "X", .circle_key = b}, {.name = "Y", .circle_key = b}}},
       "contacts[1]: holds the key of another contact"},
      {"strict without always-seals", {.strict = true}, "strict:"},
      {"a claim nobody answers to", {.claimed = "Nobody"}, "claimed:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = verify(wav, c.keys);
    ASSERT_FALSE(got.verified.has_value());
    EXPECT_EQ(got.error.variant, 1);
    EXPECT_TRUE(got.error.reason.starts_with(c.reason)) << got.error.reason;
  }
}

// verify_step and chunk_digests as a caller that never holds the file calls them: pieces read as
// asked for, from a head of 16 bytes, the audio digested two chunks at a time.
Outcome verify_in_pieces(const Bytes& wav, const KeysArg& keys) {
  // The file must have at least 16 bytes. That head covers the 12-byte RIFF header and the id of
  // the first chunk, so the rest has to be asked for.
  std::vector<std::pair<std::uint64_t, Bytes>> pieces{{0, Bytes(wav.begin(), wav.begin() + 16)}};
  Bytes digests;
  // Each round sends everything gathered so far. Twenty rounds are far more than these files need,
  // and the limit makes endless requests a failure instead of a hang.
  for (int round = 0; round < 20; ++round) {
    Bytes list;
    be(list, pieces.size(), 4);
    for (const auto& [offset, bytes] : pieces) {
      be(list, offset, 8);
      list = concat({list, byte_string(bytes)});
    }
    Status s;
    ByteBuffer out = bind_orsena_ext_fn_func_verify_step(
        wav.size(), to_buffer(list), to_buffer(byte_string(digests)), to_buffer(keys.wire()), s.out());
    if (s.code() == 1) return {std::nullopt, s.error()};
    EXPECT_EQ(s.code(), 0) << s.message();
    const Bytes step = take(out);
    Cursor c(step);
    const auto status = c.n(4);
    // Seven numbers of eight bytes follow the status in every reply, and the initialisers read
    // them from left to right. The offset of the Verification below counts on there being exactly
    // seven.
    const auto need_offset = c.n(8), need_len = c.n(8), audio_offset = c.n(8), audio_len = c.n(8),
               chunk_size = c.n(8), audio_chunks = c.n(8), first_index = c.n(8);
    if (status == 1) {  // NeedBytes
      // The request is taken as it stands, so it must lie within the file; the sealing test's
      // helper cuts its requests at the end instead.
      pieces.emplace_back(need_offset, Bytes(wav.begin() + static_cast<long>(need_offset),
                                             wav.begin() + static_cast<long>(need_offset + need_len)));
    } else if (status == 2) {  // NeedDigests
      // With three chunks of 2000 bytes, the first call covers chunks 0 and 1 in 4000 bytes. The
      // second starts 4000 bytes in, where 2000 are left, and covers chunk 2 alone.
      for (std::uint64_t first = 0; first < audio_chunks; first += 2) {
        const auto at = audio_offset + first * chunk_size;
        const auto len = std::min<std::uint64_t>(2 * chunk_size, audio_offset + audio_len - at);
        Status d;
        // The step says which index its first chunk has, and that is added to the position in this
        // file, so the digests are made for the indices the step expects.
        ByteBuffer got = bind_orsena_ext_fn_func_chunk_digests(
            to_buffer(byte_string(Bytes(wav.begin() + static_cast<long>(at),
                                        wav.begin() + static_cast<long>(at + len)))),
            chunk_size, first_index + first, d.out());
        EXPECT_EQ(d.code(), 0);
        const Bytes b = take(got);
        // The loop goes upwards, so appending keeps the digests in chunk order. The four bytes
        // skipped are the length of the returned byte string.
        digests.insert(digests.end(), b.begin() + 4, b.end());
      }
    } else {
      EXPECT_EQ(status, 4u);  // Done
      EXPECT_TRUE(c.present());
      // The Verification starts after 61 bytes: 4 of status, 56 for the seven numbers and 1 for
      // the flag just read. From there on it has the form verify_with returns, so the same decoder
      // serves both.
      return {decode(Bytes(step.begin() + 4 + 7 * 8 + 1, step.end())), {}};
    }
  }
  ADD_FAILURE() << "no end";
  return {};
}

TEST(ExtVerifyStep, GivesWhatVerifyWithGivesForTheWholeFile) {
  const Bytes b = key_of(0xB2);
  const Bytes sealed_b = sealed(core::file::SealMode::Circle, b, 7);
  Bytes edited = sealed_b;
  edited[44 + 2 * 1500] ^= 1;
  // Pointers, since an initializer_list of Bytes would copy both recordings.
  for (const Bytes* wav : std::initializer_list<const Bytes*>{&sealed_b, &edited}) {
    // The empty KeysArg checks that both ways also agree when no key is there to try.
    for (const KeysArg& keys : {KeysArg{.circles = {{b, 7}}}, KeysArg{}}) {
      const Outcome whole = verify(*wav, keys);
      const Outcome pieces = verify_in_pieces(*wav, keys);
      ASSERT_TRUE(whole.verified && pieces.verified);
      EXPECT_EQ(pieces.verified->verdict, whole.verified->verdict);
      EXPECT_EQ(pieces.verified->reason, whole.verified->reason);
      EXPECT_EQ(pieces.verified->ranges, whole.verified->ranges);
    }
  }
  // Without a seal the steps must still reach an end, with a reason and not an error.
  const Outcome unsealed = verify_in_pieces(recording(3000), {});
  ASSERT_TRUE(unsealed.verified.has_value());
  EXPECT_EQ(unsealed.verified->reason, "no_manifest");
  EXPECT_FALSE(unsealed.verified->excerpt.has_value());
}

// Chunks [first, first + n) of `sealed_wav` as `orsena cut` writes them: the audio exactly, and
// the proof of where it came from after it.
Bytes excerpt_of(const Bytes& sealed_wav, std::uint32_t first, std::uint32_t n) {
  auto parsed = core::wav::parse(sealed_wav);
  EXPECT_TRUE(parsed && parsed->seal);
  // The manifest in the seal gives the chunk length the recording was sealed with; the cut has to
  // follow those chunks.
  auto m = core::file::decode_manifest(*parsed->seal);
  EXPECT_TRUE(m.has_value());
  const auto stretch = core::file::stretch_of(m->header, first, n);
  EXPECT_TRUE(stretch.has_value());
  auto clip = core::file::plan_clip(parsed->format(), 0, *stretch, m->header.chunk_frames,
                                    *parsed->seal);
  EXPECT_TRUE(clip.has_value());
  // The planned offset counts from the start of the audio data, not of the file. Chunks 1 and 2 of
  // the test recording start 2000 bytes in and take 4000.
  const auto audio = parsed->data.subspan(static_cast<std::size_t>(clip->audio_offset),
                                          static_cast<std::size_t>(clip->audio_len));
  // The planned head and tail go around the samples unchanged, so the excerpt's audio is the
  // original's byte for byte.
  return concat({clip->head, Bytes(audio.begin(), audio.end()), clip->tail});
}

// An excerpt verified in one call and in pieces is judged as one, with its place in the
// original, and a change in it is placed in the original too; a proof that is not whole is no
// place, never taken for the whole file.
TEST(ExtVerify, AnExcerptSaysWhereItLiesAndWhereItChanged) {
  const Bytes b = key_of(0xB2);
  const KeysArg keys{.circles = {{b, 7}}};
  // The last two of three chunks, so that positions in the excerpt and in the original differ by
  // one chunk. An excerpt from the start could not tell the two apart.
  const Bytes clip = excerpt_of(sealed(core::file::SealMode::Circle, b, 7), 1, 2);
  Bytes edited = clip;
  edited[44 + 2 * 1500] ^= 1;  // the excerpt's second chunk: the original's third
  // The proof's chunk follows the audio (2000 frames); its seal ends the proof, pad aside.
  const std::size_t proof_at = 44 + 2 * 2000 + 8;
  // Reads the two low bytes of the chunk's little-endian size, which stands just before the proof:
  // 2C 01 would give 300. This holds while the proof is shorter than 65536 bytes.
  const std::size_t proof_len = clip[proof_at - 4] | std::size_t{clip[proof_at - 3]} << 8;
  Bytes broken = clip;
  broken[proof_at + proof_len - 1] ^= 1;  // the last byte of the seal's authenticator
  // Starts at chunk 1 and has 2 chunks of 3; frames 1000 to 3000 of 3000; then the same stretch in
  // milliseconds, equal in number at 1000 Hz.
  const std::vector<std::uint64_t> place{1, 2, 3, 1000, 3000, 3000, 1000, 3000, 3000};
  struct Case {
    const char* name;
    const Bytes& wav;
    std::uint32_t verdict;
    std::string reason;
    std::vector<std::uint64_t> place;
    // The same change is told twice: as chunk 1 at frames 1000 to 2000 of the excerpt, and as
    // chunk 2 at frames 2000 to 3000 of the original.
    std::vector<std::vector<std::uint64_t>> ranges, in_original;
  };
  // With the authenticator broken the place is still given, since the proof can be read, but the
  // verdict is an alert and no ranges are named.
  const Case cases[] = {
      {"the excerpt", clip, kVerified, "none", place, {}, {}},
      {"the excerpt, edited", edited, kAlert, "modified", place,
       {{1, 1, 1000, 2000, 1000, 2000}}, {{2, 2, 2000, 3000, 2000, 3000}}},
      {"its seal broken", broken, kAlert, "bad_authenticator", place, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Outcome& got : {verify(c.wav, keys), verify_in_pieces(c.wav, keys)}) {
      ASSERT_TRUE(got.verified.has_value()) << got.error.reason;
      EXPECT_EQ(got.verified->verdict, c.verdict);
      EXPECT_EQ(got.verified->reason, c.reason);
      EXPECT_EQ(got.verified->ranges, c.ranges);
      ASSERT_TRUE(got.verified->excerpt.has_value());
      EXPECT_EQ(got.verified->excerpt->place, c.place);
      EXPECT_EQ(got.verified->excerpt->ranges, c.in_original);
    }
  }
  // A proof cut short says nothing of where the excerpt lies.
  Bytes short_proof = clip;
  // Flipping this bit moves the stated length by 64, so it no longer agrees with the bytes that
  // follow.
  short_proof[proof_at + 16] ^= 0x40;  // the low byte of the seal's length
  for (const Outcome& got : {verify(short_proof, keys), verify_in_pieces(short_proof, keys)}) {
    ASSERT_TRUE(got.verified.has_value()) << got.error.reason;
    EXPECT_EQ(got.verified->reason, "malformed");
    ASSERT_TRUE(got.verified->excerpt.has_value());
    // The file is still told to be an excerpt, just one without a place, so a caller cannot
    // mistake it for a whole recording.
    EXPECT_TRUE(got.verified->excerpt->place.empty());
  }
}

// typed is true when the file itself says what kind of key it holds. Bare hex digits do not, and
// kind then repeats what was asked for.
struct ReadKey {
  std::optional<Bytes> key = std::nullopt;  // the KeyFile's key, when read
  std::uint32_t kind = 0;
  bool typed = false;
  HostError error = {};
};

ReadKey read_key(const std::string& file, KeyKind want) {
  Status s;
  ByteBuffer out = bind_orsena_ext_fn_func_read_key_file(
      to_buffer(byte_string(Bytes(file.begin(), file.end()))), to_buffer({0, 0, 0, want}),
      s.out());
  if (s.code() == 1) return {.error = s.error()};
  EXPECT_EQ(s.code(), 0) << s.message();
  const Bytes b = take(out);
  Cursor c(b);
  ReadKey r;
  r.kind = static_cast<std::uint32_t>(c.n(4));
  r.typed = c.present();
  const auto len = c.n(4);
  // The key starts at byte 9, after 4 bytes of kind, 1 of typed and 4 of length. Change this if a
  // field is added before it.
  r.key = Bytes(b.begin() + 9, b.begin() + 9 + static_cast<long>(len));
  return r;
}

// A file that names its kind is held to it, while bare digits are accepted as the kind the caller
// wants. The refusal of a wrong kind must name both the kind found and the one wanted.
TEST(ExtKeyFiles, ReadWhatTheToolWritesAndRefuseOtherKinds) {
  const Bytes key = key_of(0x42);
  const core::crypto::SecretKey k(std::span<const std::uint8_t>(key).first<32>());
  const std::string circle = core::keys::key_file_text(core::keys::KeyKind::CircleKey, k.bytes());
  const std::string hex64(64, 'a');

  ReadKey got = read_key(circle, kCircle);
  ASSERT_TRUE(got.key.has_value()) << got.error.reason;
  EXPECT_EQ(*got.key, key);
  EXPECT_EQ(got.kind, kCircle);
  EXPECT_TRUE(got.typed);

  got = read_key(hex64 + "\n", kSeed);  // the older form: read as the kind asked for
  ASSERT_TRUE(got.key.has_value()) << got.error.reason;
  EXPECT_EQ(got.kind, kSeed);
  EXPECT_FALSE(got.typed);

  got = read_key(circle, kSeed);
  ASSERT_FALSE(got.key.has_value());
  EXPECT_NE(got.error.reason.find("circle key"), std::string::npos) << got.error.reason;
  EXPECT_NE(got.error.reason.find("speaker seed"), std::string::npos) << got.error.reason;

  // A key a little off (an editor's extra lines) is refused without any of its digits.
  const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  got = read_key(digits + "\n\n# mine\n", kCircle);
  ASSERT_FALSE(got.key.has_value());
  EXPECT_EQ(got.error.reason.find("0123456789"), std::string::npos) << got.error.reason;
}

// Writing and reading are both done by the library here, so the check is that the two agree and
// that the first line names the kind.
TEST(ExtKeyFiles, TheTextReadsBack) {
  const Bytes key = key_of(0x42);
  Status s;
  ByteBuffer out = bind_orsena_ext_fn_func_key_file_text(to_buffer({0, 0, 0, kCircle}),
                                                         to_buffer(byte_string(key)), s.out());
  ASSERT_EQ(s.code(), 0);
  const Bytes b = take(out);
  const std::string file(b.begin() + 4, b.end());
  EXPECT_TRUE(file.starts_with("orsena circle key, key id ")) << file;
  const ReadKey back = read_key(file, kCircle);
  ASSERT_TRUE(back.key.has_value());
  EXPECT_EQ(*back.key, key);
}

// A ContactLine as the wire carries it, one way and the other.
struct Line {
  std::string name = {};
  // Decides which of the two fields below has to be filled: public_key for a speaker, key_file for
  // a circle.
  std::uint32_t kind = kPublicKey;
  std::optional<Bytes> public_key = std::nullopt;
  std::optional<std::string> key_file = std::nullopt;
  std::optional<std::uint32_t> key_id = std::nullopt;
  bool always_seals = false;
  bool strict = false;
  // Compares all fields, so the round trip below also notices a flag or key id that got lost.
  friend bool operator==(const Line&, const Line&) = default;
};

// Writes the fields in the order read_contacts() reads them; the two must change together.
Bytes encode(const Line& l) {
  Bytes out = text(l.name);
  be(out, l.kind, 4);
  out = concat({out, l.public_key ? some(byte_string(*l.public_key)) : kNone,
                l.key_file ? some(text(*l.key_file)) : kNone});
  if (l.key_id) {
    out.push_back(1);
    be(out, *l.key_id, 4);
  } else {
    out.push_back(0);
  }
  out.push_back(l.always_seals ? 1 : 0);
  out.push_back(l.strict ? 1 : 0);
  return out;
}

// A refused file gives no lines at all, not the ones before the bad line.
struct ReadContacts {
  std::vector<Line> lines = {};
  HostError error = {};
};

ReadContacts read_contacts(std::string_view file) {
  Status s;
  ByteBuffer out = bind_orsena_ext_fn_func_read_contacts(
      to_buffer(byte_string(Bytes(file.begin(), file.end()))), s.out());
  if (s.code() == 1) return {.error = s.error()};
  EXPECT_EQ(s.code(), 0) << s.message();
  const Bytes b = take(out);
  Cursor c(b);
  ReadContacts r;
  for (auto n = c.n(4); n > 0; --n) {
    // The reference is good until the next emplace_back, which may move the vector's items, so it
    // is taken anew in each round.
    Line& l = r.lines.emplace_back();
    l.name = c.str();
    l.kind = static_cast<std::uint32_t>(c.n(4));
    if (c.present()) {
      // str() serves for raw bytes too, as both have the same length-prefixed form; the key is
      // then copied into Bytes.
      const std::string k = c.str();
      l.public_key = Bytes(k.begin(), k.end());
    }
    if (c.present()) l.key_file = c.str();
    if (c.present()) l.key_id = static_cast<std::uint32_t>(c.n(4));
    // Plain booleans are a single byte, the same as the flag of an optional, so present() reads
    // them.
    l.always_seals = c.present();
    l.strict = c.present();
  }
  // Catches a field the library writes and this reader does not know of.
  EXPECT_TRUE(c.done());
  return r;
}

struct LineText {
  std::optional<std::string> line = std::nullopt;
  HostError error = {};
};

// The opposite direction to read_contacts(): one contact goes in on the wire and one line of text
// comes back.
LineText contact_line(const Line& l) {
  Status s;
  ByteBuffer out = bind_orsena_ext_fn_func_contact_line(to_buffer(encode(l)), s.out());
  if (s.code() == 1) return {.error = s.error()};
  EXPECT_EQ(s.code(), 0) << s.message();
  const Bytes b = take(out);
  return {.line = std::string(b.begin() + 4, b.end())};
}

TEST(ExtContacts, ReadsTheLinesAndWritesThemBack) {
  const std::string hex(64, 'a');
  // The text mixes a comment, a blank line, a CRLF ending, a quoted name with a space, options
  // joined by commas, and a last line without a line end.
  const ReadContacts got = read_contacts(
      "# mine\n\nann speaker " + hex + " always-seals\r\n"
      "\"the family\" circle ../keys/family.key key-id=7,always-seals,strict\n"
      "bob circle /k/bob.key");
  ASSERT_EQ(got.lines.size(), 3u) << got.error.reason;
  EXPECT_EQ(got.lines[0], (Line{.name = "ann", .kind = kPublicKey,
                                .public_key = Bytes(32, 0xaa), .always_seals = true}));
  EXPECT_EQ(got.lines[1], (Line{.name = "the family", .kind = kCircle,
                                .key_file = "../keys/family.key", .key_id = 7,
                                .always_seals = true, .strict = true}));
  EXPECT_EQ(got.lines[2], (Line{.name = "bob", .kind = kCircle, .key_file = "/k/bob.key"}));
  std::string written;
  for (const Line& l : got.lines) {
    const LineText t = contact_line(l);
    ASSERT_TRUE(t.line.has_value()) << t.error.reason;
    written += *t.line + "\n";
  }
  // The parsed lines are compared and not the texts, because comments, blank lines and line
  // endings are no part of a contact.
  EXPECT_EQ(read_contacts(written).lines, got.lines) << written;
}

TEST(ExtContacts, RefusesInTheToolsWordsNamingTheLine) {
  const std::string a = "ann speaker " + std::string(64, 'a') + "\n";
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {"# fine\nann speaker zz\n",
       "line 2: a speaker's public key is 64 hex digits, not zz"},
      {a + "ann circle k.key\n", "line 2: ann is named twice"},
      {a + "bob speaker " + std::string(64, 'A') + "\n",
       "line 2: the public key of bob is that of ann on line 1; a key belongs to one contact"},
      {"ann circle k.key key-id=x\n",
       "line 1: --key-id takes a key id, 0x and up to 8 hex digits (0x27df8c06) or a decimal "
       "number below 2^32, not x"},
      {"ann circle \"k\xff.key\"\n",
       "line 1: the key file of ann is named in bytes that are not UTF-8: k\\xff.key"},
  };
  for (const auto& c : cases) {
    const ReadContacts got = read_contacts(c.file);
    EXPECT_TRUE(got.lines.empty()) << c.file;
    EXPECT_EQ(got.error.variant, 1) << c.file;
    EXPECT_EQ(got.error.reason, c.reason) << c.file;
  }
}

// Each contact here breaks one rule, starting from a good speaker or circle: a quote in the name,
// a 31-byte key, a key file for a speaker, strict alone, a circle without a file, a line break in
// the path, and a kind no contact has.
TEST(ExtContacts, RefusesAContactNoLineHolds) {
  const Line speaker{.name = "ann", .kind = kPublicKey, .public_key = Bytes(32, 1)};
  Line quoted = speaker;
  quoted.name = "an\"n";
  Line short_key = speaker;
  short_key.public_key = Bytes(31, 1);
  Line with_file = speaker;
  with_file.key_file = "k.key";
  Line strict_alone = speaker;
  strict_alone.strict = true;
  const Line no_file{.name = "fam", .kind = kCircle};
  const Line broken_file{.name = "fam", .kind = kCircle, .key_file = "k\n.key"};
  const Line seed{.name = "ann", .kind = kSeed, .public_key = Bytes(32, 1)};
  for (const Line& l : {quoted, short_key, with_file, strict_alone, no_file, broken_file, seed}) {
    const LineText t = contact_line(l);
    // The streamed text is evaluated when the check fails, that is when there is a line to show,
    // so the dereference does no harm on success.
    EXPECT_FALSE(t.line.has_value()) << *t.line;
    EXPECT_EQ(t.error.variant, 1);
    EXPECT_FALSE(t.error.reason.empty());
  }
  EXPECT_EQ(contact_line(strict_alone).error.reason,
            "contact: strict goes with always-seals only");
}

// A caller reads at most this many bytes of a file. If the limit is reached the file is too large,
// so the caller need not read on or ask for its size.
TEST(ExtReadBytes, AsMuchAsTellsTheLargestFileFromALargerOne) {
  Status s;
  const std::uint32_t key_bytes = bind_orsena_ext_fn_func_key_file_read_bytes(s.out());
  ASSERT_EQ(s.code(), 0);
  const std::uint32_t contacts_bytes = bind_orsena_ext_fn_func_contacts_read_bytes(s.out());
  ASSERT_EQ(s.code(), 0);

  const Bytes key = key_of(0x42);
  const core::crypto::SecretKey k(std::span<const std::uint8_t>(key).first<32>());
  std::string file = core::keys::key_file_text(core::keys::KeyKind::CircleKey, k.bytes());
  ASSERT_LT(file.size(), key_bytes);
  EXPECT_TRUE(read_key(file, kCircle).key.has_value());
  // Filled up with line ends to exactly the limit, the good key file from above is refused.
  file.resize(key_bytes, '\n');
  EXPECT_FALSE(read_key(file, kCircle).key.has_value());

  // Comment lines, up to one byte short of what is read: no contact, and no refusal.
  std::string comments(contacts_bytes - 1, '#');
  // Puts a line end at 79, 159 and so on, which makes lines of 80 bytes that each begin with a
  // hash sign.
  for (std::size_t at = 79; at < comments.size(); at += 80) comments[at] = '\n';
  const ReadContacts most = read_contacts(comments);
  // Variant 0 is the untouched default, so it means no error came back. An empty list alone would
  // not show that, as a refusal gives one too.
  EXPECT_EQ(most.error.variant, 0) << most.error.reason;
  EXPECT_TRUE(most.lines.empty());
  // One more byte brings the text to the limit, and the refusal then speaks of its size.
  const ReadContacts more = read_contacts(comments + "\n");
  EXPECT_EQ(more.error.variant, 1);
  EXPECT_EQ(more.error.reason, "text: larger than a contacts file can be (1 MiB)");
}

TEST(ExtTimeText, RoundsAsTheToolDoesAndRefusesNoSampleRate) {
  using Op = ByteBuffer (*)(std::uint64_t, std::uint32_t, CallStatus*);
  // Both functions take frames and a rate and return text, so one table can drive them.
  const Op length = bind_orsena_ext_fn_func_seconds_text;
  const Op clock = bind_orsena_ext_fn_func_clock_text;
  // The text comes from whole numbers rounded to milliseconds. The third row needs 64 bits, as 4
  // times 0xFFFFFFFF frames at 1 Hz are 17179869180 seconds. On the clock, 3723 seconds are 1
  // hour, 2 minutes and 3 seconds, and hours appear when there are some.
  const struct {
    Op op;
    std::uint64_t frames;
    std::uint32_t rate;
    const char* text;
  } cases[] = {
      {length, 2001, 2000, "1.001 s"},  // 1.0005 s: half up, where a float rounds it down
      {length, 0, 48000, "0.000 s"},
      {length, std::uint64_t{0xFFFFFFFF} * 4, 1, "17179869180.000 s"},
      {length, 1, 3, "0.333 s"},
      {clock, 2001, 2000, "0:01.001"},
      {clock, 44100 * 3723, 44100, "1:02:03.000"},
      {clock, 48000 * 60 - 24, 48000, "1:00.000"},  // 59.9995 s rounds up to the minute
      {clock, 0, 8000, "0:00.000"},
  };
  for (const auto& c : cases) {
    Status s;
    ByteBuffer out = c.op(c.frames, c.rate, s.out());
    ASSERT_EQ(s.code(), 0) << s.message();
    const Bytes b = take(out);
    EXPECT_EQ(std::string(b.begin() + 4, b.end()), c.text);
  }
  // With no sample rate there is no length to show. The call must fail with the declared error and
  // leave an empty buffer.
  for (const Op op : {length, clock}) {
    Status s;
    ByteBuffer out = op(2000, 0, s.out());
    EXPECT_EQ(s.code(), 1);
    EXPECT_EQ(s.error().variant, 1);
    EXPECT_TRUE(take(out).empty());
  }
}

TEST(ExtDateText, ShowsADateOrTheNumberPastYear9999) {
  // 253402300799 is the last second of the year 9999. One second more, and on up to the largest
  // 64-bit number, gives the number itself; that is a normal answer with code 0 and not an error.
  const struct {
    std::uint64_t unix_seconds;
    const char* text;
  } cases[] = {
      {1766052000, "2025-12-18 10:00:00 UTC"},
      {0, "1970-01-01 00:00:00 UTC"},
      {253402300799, "9999-12-31 23:59:59 UTC"},
      {253402300800, "253402300800 (not a date)"},
      {~std::uint64_t{0}, "18446744073709551615 (not a date)"},
  };
  for (const auto& c : cases) {
    Status s;
    ByteBuffer out = bind_orsena_ext_fn_func_date_text(c.unix_seconds, s.out());
    ASSERT_EQ(s.code(), 0) << s.message();
    const Bytes b = take(out);
    EXPECT_EQ(std::string(b.begin() + 4, b.end()), c.text);
  }
}

// The two interfaces in the library number their contracts separately, so a change to one must
// leave the other's number alone.
TEST(ExtInterface, ChecksItsOwnContract) {
  EXPECT_EQ(ffi_orsena_ext_contract_version(), 1u);
  EXPECT_EQ(ffi_orsena_ffi_contract_version(), 30u);  // untouched beside it
  Status s;
  ByteBuffer buf = ffi_orsena_ext_buffer_alloc(5, s.out());
  ASSERT_EQ(s.code(), 0);
  // Buffers have to be interchangeable, because a binding may pass what it got from one interface
  // to the other's free function.
  ffi_orsena_ffi_buffer_free(buf, s.out());  // a buffer of one interface goes to the other
  EXPECT_EQ(s.code(), 0);
}

}  // namespace
}  // namespace orsena_test
