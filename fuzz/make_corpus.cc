// Writes the seed corpora of the fuzz targets: small valid files and files broken in one way each,
// so the fuzzers start from every branch of the decoders. `make_corpus DIR` fills DIR/<target>/;
// the output is the same on every run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/ed25519.h"
#include "file/detached.h"
#include "file/excerpt.h"
#include "file/seal.h"
#include "file/types.h"
#include "keys/key_file.h"
#include "wav/fixture.h"
#include "wav/wav.h"

namespace {

namespace fs = std::filesystem;
namespace t = orsena::core::wav::testing;
using t::File;

// Writes the seeds and remembers whether a write failed. The builders below share one Corpus and
// never look at its state; main reads it once at the end.
class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}

  // target is a directory under the root and name a file in it. A name used twice for one target
  // would replace the first seed, while two targets can use the same name.
  void add(std::string_view target, std::string_view name, const File& bytes) {
    const fs::path dir = root_ / target;
    // Does nothing when the directory is already there, so it can run for each file.
    fs::create_directories(dir);
    // Binary mode keeps line feeds in the seeds from being translated on platforms that do so, and
    // trunc drops what an earlier run left behind.
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Tested after the write, so it also catches a file that could not be opened: writing to a
    // failed stream leaves it failed.
    if (!out) {
      std::fprintf(stderr, "make_corpus: cannot write %s\n", (dir / name).c_str());
      ok_ = false;
    }
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  fs::path root_;
  // Goes from true to false and never back, so one failed write is not hidden by later ones that
  // succeed.
  bool ok_ = true;
};

void wav_files(Corpus& c) {
  constexpr std::string_view kT = "wav_parse";
  // Accepted.
  c.add(kT, "mono.wav", t::riff({t::fmt(), t::data(16)}));
  // A frame of 16-bit stereo is 4 bytes, so 24 bytes are six whole frames.
  c.add(kT, "stereo.wav", t::riff({t::fmt({.channels = 2, .rate = 48000}), t::data(24)}));
  c.add(kT, "list_odd_junk_pad_ff.wav",
        t::riff({t::fmt(), t::data(8), t::chunk("LIST", 10), t::chunk("JUNK", 3)}, 0xFF));
  // The audio comes before its format, so a parser cannot judge the data chunk at the moment it
  // meets it.
  c.add(kT, "fmt_after_data.wav", t::riff({t::data(6), t::fmt()}));
  c.add(kT, "seal_first.wav", t::riff({t::chunk("ORSN", 12), t::fmt(), t::data(4)}));
  c.add(kT, "fmt_extension.wav", t::riff({t::fmt({.len = 18}), t::data(4)}));
  c.add(kT, "empty_data.wav", t::riff({t::fmt(), t::data(0)}));
  // Chunk ids differ by case: "orsn" is not the seal and "Data" is not a second data chunk, so the
  // file is accepted.
  c.add(kT, "case_differs.wav",
        t::riff({t::fmt(), t::chunk("orsn", 5), t::chunk("Data", 2), t::data(2)}));
  c.add(kT, "rate_zero.wav", t::riff({t::fmt({.rate = 0}), t::data(2)}));
  // Refused, one rule each.
  c.add(kT, "too_short.bin", t::minus(t::head("RIFF", 4, "WAVE"), 1));
  c.add(kT, "wave_only.bin", t::head("RIFF", 4, "WAVE"));
  c.add(kT, "rifx.bin", t::head("RIFX", 4, "WAVE"));
  // The size says 5 bytes follow, but only the four of "WAVE" do.
  c.add(kT, "riff_size_past_end.bin", t::head("RIFF", 5, "WAVE"));
  // The size 7 covers "WAVE" and three more bytes, too few for the 8-byte header of a chunk.
  c.add(kT, "riff_size_small.bin", t::plus(t::head("RIFF", 7, "WAVE"), {0, 0, 0}));
  c.add(kT, "trailing_byte.bin", t::plus(t::riff({t::fmt(), t::data(4)}), {0}));
  // Same bytes appended as in the row before; the difference is the call to recounted, which makes
  // the pair reach two different refusals.
  c.add(kT, "stray_byte.bin", t::recounted(t::plus(t::riff({t::fmt(), t::data(4)}), {0})));
  c.add(kT, "pad_missing.bin", t::recounted(t::minus(t::riff({t::fmt(), t::chunk("JUNK", 3)}), 1)));
  // A header that announces 100 bytes with nothing behind it.
  c.add(kT, "chunk_past_end.bin",
        t::recounted(t::plus(t::riff({t::fmt(), t::data(4)}), t::header("LIST", 100))));
  c.add(kT, "two_data.bin", t::riff({t::fmt(), t::data(2), t::data(2)}));
  c.add(kT, "two_seals.bin",
        t::riff({t::fmt(), t::data(2), t::chunk("ORSN", 4), t::chunk("ORSN", 4), t::fmt()}));
  c.add(kT, "no_fmt.bin", t::riff({t::data(2)}));
  c.add(kT, "no_data.bin", t::riff({t::fmt()}));
  // The fmt body of plain PCM has 16 bytes, so 14 end before the bits per sample.
  c.add(kT, "fmt_short.bin", t::riff({t::fmt({.len = 14}), t::data(2)}));
  c.add(kT, "float.bin", t::riff({t::fmt({.tag = 3}), t::data(2)}));
  c.add(kT, "extensible.bin", t::riff({t::fmt({.tag = 0xFFFE}), t::data(2)}));
  // Six bytes are two whole 24-bit mono frames, so the sample width is what gets refused and not
  // the length of the data.
  c.add(kT, "bits24.bin", t::riff({t::fmt({.bits = 24}), t::data(6)}));
  c.add(kT, "channels_zero.bin", t::riff({t::fmt({.channels = 0}), t::data(2)}));
  // Two 16-bit channels need 4 bytes a frame, which contradicts the declared 2.
  c.add(kT, "block_align.bin", t::riff({t::fmt({.channels = 2, .block_align = 2}), t::data(4)}));
  // Six bytes are one and a half stereo frames.
  c.add(kT, "partial_frame.bin", t::riff({t::fmt({.channels = 2}), t::data(6)}));
}

// Each file is one type byte (as the target reads it) and then the argument buffer.
void wire_buffers(Corpus& c) {
  constexpr std::string_view kT = "wire_decode";
  // The values 0 to 4 go into the seeds as the type byte, so their order has to match the
  // target's. Reordered, each buffer would be handed to a decoder it was not written for.
  enum : std::uint8_t { kBytes, kMode, kCheck, kContact, kTrust };
  const auto add = [&](std::string_view name, std::uint8_t type, File buf) {
    // buf is the lambda's own copy, so putting a byte in front leaves the caller's buffer alone.
    buf.insert(buf.begin(), type);
    c.add(kT, name, buf);
  };
  const File key = t::filler(32, 0xA0);
  add("bytes_empty", kBytes, {0, 0, 0, 0});
  add("bytes_key", kBytes, t::plus({0, 0, 0, 32}, key));
  add("bytes_junk", kBytes, {0, 0, 0, 0, 0});
  add("bytes_short_body", kBytes, {0, 0, 0, 5, 1, 2});
  add("bytes_short_count", kBytes, {0, 0});
  add("bytes_negative", kBytes, {0x80, 0, 0, 0});
  add("mode_public", kMode, {0, 0, 0, 2});
  add("mode_zero", kMode, {0, 0, 0, 0});
  add("mode_minus_one", kMode, {0xFF, 0xFF, 0xFF, 0xFF});
  add("check_absent", kCheck, {0, 0, 0, 4});
  // Both the index and the extra byte are wrong, which exercises the order of the two checks.
  add("check_five_and_junk", kCheck, {0, 0, 0, 5, 0});
  add("check_short", kCheck, {0, 0, 0});
  add("contact_none", kContact, {0});
  add("contact_always", kContact, {1, 1, 0});
  add("contact_bad_tag", kContact, {2});
  add("contact_bad_bool", kContact, {1, 2, 0});
  add("contact_cut", kContact, {1, 1});
  add("contact_junk", kContact, {0, 0});
  add("trust_pinned", kTrust, t::plus({0, 0x0A, 0x0B, 0x0C, 0x0D, 1, 0, 0, 0, 32}, key));
  add("trust_none", kTrust, {0, 0x0A, 0x0B, 0x0C, 0x0D, 0});
  // The key is one byte short but its count agrees with it, so the buffer still decodes; the five
  // bytes behind it are the id 1 and an absent pinned key.
  add("trust_circle_31", kTrust,
      t::plus(t::plus({1, 0, 0, 0, 31}, t::filler(31)), {0, 0, 0, 1, 0}));
  add("trust_cut", kTrust, {0});
  // A zero tag and four id bytes come first, so the bad tag 7 is the one of the pinned key.
  add("trust_bad_tag", kTrust, {0, 0, 0, 0, 0, 7});
}

namespace file = orsena::core::file;
namespace crypto = orsena::core::crypto;
namespace wav = orsena::core::wav;

// Byte i is seed + 3 * i modulo 256, so key_of(1) starts 1, 4, 7. No randomness is involved, which
// keeps the seals and the whole corpus the same on each run.
crypto::SecretKey key_of(std::uint8_t seed) {
  crypto::SecretKey k;
  const std::span<std::uint8_t> bytes = k.writable();
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + 3 * i);
  return k;
}

// Ten mono frames, so a chunk_frames of 4 gives three chunks, the last one short.
File ten_frames() {
  // Twenty bytes are ten 16-bit frames. Chunks of 4 split them 4, 4, 2; chunks of 3 split them 3,
  // 3, 3, 1; a chunk_frames of 100 gives a single chunk.
  return t::riff({t::fmt(), t::data(20)});
}

// Time and counter are constants, again so that runs agree. The default key_id is the one
// verify_calls puts into its trust arguments, and the two have to stay equal for circle_valid.
File seal(const File& wav_file, file::SealMode mode, const crypto::SecretKey& key,
          std::uint32_t chunk_frames, std::uint32_t key_id = 0x01020304) {
  auto sealed = file::seal_wav(wav_file, {.mode = mode,
                                          .key = key,
                                          .key_id = key_id,
                                          .created_unix = 1'700'000'000,
                                          .counter = 7,
                                          .chunk_frames = chunk_frames});
  // Many seeds are cut from a sealed file, so there is nothing useful to go on with; the program
  // ends here with status 1.
  if (!sealed) {
    std::fprintf(stderr, "make_corpus: sealing failed\n");
    std::exit(1);
  }
  return *sealed;
}

// Takes the body of the seal chunk out of a file and returns it as a copy of its own. The argument
// must be a file made by seal, because the parse result is used without a test.
File seal_body(const File& sealed) {
  const auto parsed = wav::parse(sealed);
  return File(parsed->seal->begin(), parsed->seal->end());
}

// Appends the low n bytes of v, highest first: put_be(out, 0x0102, 2) adds 1 and then 2. Higher
// bits are dropped, and n must not exceed 8.
void put_be(File& out, std::uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites n bytes at offset at and keeps the length. at + n must lie within f. f is a copy, so
// one valid seed can serve as the base of many broken ones.
File set_be(File f, std::size_t at, std::uint64_t v, int n) {
  File bytes;
  put_be(bytes, v, n);
  std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
  return f;
}

void manifests(Corpus& c) {
  constexpr std::string_view kT = "manifest_decode";
  const File circle = seal_body(seal(ten_frames(), file::SealMode::Circle, key_of(1), 4));
  const File pub = seal_body(seal(ten_frames(), file::SealMode::Public, key_of(2), 4));
  // With 100 frames a chunk and only ten frames, the single chunk is also the short last one.
  const File one = seal_body(seal(ten_frames(), file::SealMode::Circle, key_of(3), 100));
  c.add(kT, "circle_3_chunks", circle);
  c.add(kT, "public_3_chunks", pub);
  c.add(kT, "circle_1_chunk", one);
  c.add(kT, "bits_8", set_be(circle, 28, 8, 2));  // decodes: the reader does not judge it
  c.add(kT, "magic_only", File(circle.begin(), circle.begin() + 4));
  c.add(kT, "version_0_only", File(circle.begin(), circle.begin() + 5));
  // Cut to five bytes first, then the byte at offset 4 changed, so the version is judged with
  // nothing behind it.
  c.add(kT, "version_1", set_be(File(circle.begin(), circle.begin() + 5), 4, 1, 1));
  // The chunk count occupies offsets 42 to 45, so 45 bytes lack its last byte.
  c.add(kT, "header_45", File(circle.begin(), circle.begin() + 45));
  c.add(kT, "bad_magic", set_be(circle, 0, 'o', 1));
  c.add(kT, "mode_2", set_be(circle, 5, 2, 1));
  c.add(kT, "chunk_frames_0", set_be(circle, 38, 0, 4));
  // Ten frames in chunks of 4 make three chunks, so a declared 4 contradicts the other header
  // fields.
  c.add(kT, "n_chunks_4", set_be(circle, 42, 4, 4));
  // One past the limit, so the boundary itself is tested and not just some huge number.
  c.add(kT, "n_chunks_max_plus_1", set_be(circle, 42, file::MAX_CHUNKS + 1, 4));
  c.add(kT, "circle_extra_byte", t::plus(circle, {0}));
  c.add(kT, "public_short_auth", File(pub.begin(), pub.end() - 64));
  c.add(kT, "public_key_id_changed", set_be(pub, 6, 0, 4));
}

// The Trust argument in wire form.
void detached_seals(Corpus& c) {
  constexpr std::string_view kT = "detached_read";
  const File circle = file::encode_detached(
      seal_body(seal(ten_frames(), file::SealMode::Circle, key_of(1), 4)));
  // Chunks of 3 frames give four chunks here, against three in the circle seal.
  const File pub = file::encode_detached(
      seal_body(seal(ten_frames(), file::SealMode::Public, key_of(2), 3)));
  c.add(kT, "circle_3_chunks", circle);
  c.add(kT, "public_4_chunks", pub);
  // A complete header whose declared length is 0, with nothing behind it.
  c.add(kT, "empty_body", file::encode_detached({}));
  // Eight bytes are the magic alone, so the version byte is already absent; the next row stops at
  // 12, one byte before the 13-byte header is complete.
  c.add(kT, "magic_only", File(circle.begin(), circle.begin() + 8));
  c.add(kT, "header_12", File(circle.begin(), circle.begin() + 12));
  c.add(kT, "version_2", set_be(circle, 8, 2, 1));
  // One byte fewer than declared here and one more in trailing_byte, so the two length errors are
  // met at their closest.
  c.add(kT, "cut_short", File(circle.begin(), circle.end() - 1));
  // Appends to a copy, since circle is still needed for the rows below.
  File longer = circle;
  longer.push_back(0);
  c.add(kT, "trailing_byte", longer);
  c.add(kT, "lf_for_crlf", set_be(File(circle.begin() + 1, circle.end()), 0, 0x89, 1));
  // Skips the 13 header bytes, leaving a bare seal body without the detached magic.
  c.add(kT, "body_alone", File(circle.begin() + 13, circle.end()));
}

void excerpt_proofs(Corpus& c) {
  constexpr std::string_view kT = "excerpt_read";
  const File circle = seal_body(seal(ten_frames(), file::SealMode::Circle, key_of(1), 4));
  const File pub = seal_body(seal(ten_frames(), file::SealMode::Public, key_of(2), 3));
  // Encodes whatever range it is given, including one the seal does not hold, so the rows below
  // can ask for bad ranges directly.
  const auto proof = [](const File& body, std::uint32_t first, std::uint32_t n) {
    return file::encode_excerpt({.first_chunk = first, .n_chunks = n, .seal_body = body});
  };
  c.add(kT, "circle_chunks_1_2", proof(circle, 1, 2));
  // Chunks count from 0, so 3 is the last of the four that chunks of 3 frames give.
  c.add(kT, "public_last_chunk", proof(pub, 3, 1));
  // Asks for chunks 2 and 3 of a seal that has 0 to 2. The proof itself is well formed; the
  // mismatch shows only against the seal.
  c.add(kT, "past_the_seal", proof(circle, 2, 2));
  c.add(kT, "empty_seal", proof({}, 0, 1));
  // The count is zeroed in the encoded bytes, at offset 9, rather than passed to the encoder.
  c.add(kT, "no_chunks", set_be(proof(circle, 0, 1), 9, 0, 4));
  c.add(kT, "version_2", set_be(proof(circle, 0, 1), 4, 2, 1));
  const File whole = proof(circle, 0, 1);
  c.add(kT, "header_16", File(whole.begin(), whole.begin() + 16));
}

// Writes circle key, id and pinned key in the order the wire decoder reads them; a null pointer
// becomes an absent key. key_len applies to both keys and must not exceed 32, as that many bytes
// are read from the pointer. With 31 the count and the bytes agree on a key that is too short.
File trust(const crypto::SecretKey* circle_key, std::uint32_t key_id,
           const crypto::PublicKey* pinned, std::size_t key_len = 32) {
  File out;
  const auto optional_key = [&](const std::uint8_t* k) {
    out.push_back(k != nullptr ? 1 : 0);
    // An absent key is its tag byte 0 alone, without a count.
    if (k == nullptr) return;
    put_be(out, key_len, 4);
    out.insert(out.end(), k, k + key_len);
  };
  optional_key(circle_key != nullptr ? circle_key->bytes().data() : nullptr);
  put_be(out, key_id, 4);
  optional_key(pinned != nullptr ? pinned->data() : nullptr);
  return out;
}

void verify_calls(Corpus& c) {
  constexpr std::string_view kT = "verify_abi";
  const auto add = [&](std::string_view name, const File& trust_arg, const File& wav_file) {
    // One byte gives the length of the trust argument, so that argument must stay below 256 bytes.
    // With one key it has 1 + 4 + 32 + 4 + 1 = 42.
    File in{static_cast<std::uint8_t>(trust_arg.size())};
    in.insert(in.end(), trust_arg.begin(), trust_arg.end());
    in.insert(in.end(), wav_file.begin(), wav_file.end());
    c.add(kT, name, in);
  };
  const crypto::SecretKey circle_key = key_of(1);
  const crypto::SecretKey seed = key_of(2);
  // Derived from the same seed that signs pub below, so public_pinned pins the matching key.
  const crypto::PublicKey pk = crypto::ed25519_public(seed);
  const File circle = seal(ten_frames(), file::SealMode::Circle, circle_key, 4);
  const File pub = seal(ten_frames(), file::SealMode::Public, seed, 4);
  File tampered = circle;
  // The audio starts at 44, behind 12 bytes of RIFF head, 24 of fmt chunk and 8 of data header.
  // Byte 9 belongs to frame 4, the first of the second chunk, and the XOR is sure to change it.
  tampered[44 + 9] ^= 0x20;  // an audio byte of the second chunk

  const File trusted_circle = trust(&circle_key, 0x01020304, nullptr);
  add("circle_valid", trusted_circle, circle);
  // The right key under an id the seal does not carry.
  add("circle_other_id", trust(&circle_key, 0, nullptr), circle);
  add("circle_modified", trusted_circle, tampered);
  add("public_pinned", trust(nullptr, 0, &pk), pub);
  add("public_unpinned", trust(nullptr, 0, nullptr), pub);
  add("unsealed", trusted_circle, ten_frames());
  // The fifth byte is the version. Here it is 1, while seal_malformed has version 0 and then ends,
  // so the two stop at different checks.
  add("seal_version_1", trusted_circle,
      t::riff({t::fmt(), t::data(4), t::chunk("ORSN", File{'O', 'R', 'S', 'N', 1})}));
  add("seal_malformed", trusted_circle,
      t::riff({t::fmt(), t::data(4), t::chunk("ORSN", File{'O', 'R', 'S', 'N', 0})}));
  add("truncated", trusted_circle, t::minus(circle, 3));
  add("key_31", trust(&circle_key, 0, nullptr, 31), circle);
  // A single byte that is no valid option tag, so the trust argument fails before the file
  // matters.
  add("trust_bad_tag", File{3}, circle);
  add("trust_junk", t::plus(trusted_circle, {0}), circle);
}

// A 40-byte head (mode and flags, chunk_frames, key, which audio byte to change and how), then
// the file.
void seal_inputs(Corpus& c) {
  constexpr std::string_view kT = "seal_verify";
  const auto add = [&](std::string_view name, std::uint8_t flags, std::uint32_t chunk_frames,
                       std::uint16_t flip_at, const File& wav_file) {
    // The head is 1 + 4 + 32 + 2 + 1 = 40 bytes. The target finds the fields by position, so a
    // change of order or width here has to be made there too.
    File in{flags};
    put_be(in, chunk_frames, 4);
    // The key depends on flags alone, so rows with equal flags share one.
    const crypto::SecretKey k = key_of(flags);
    in.insert(in.end(), k.bytes().begin(), k.bytes().end());
    put_be(in, flip_at, 2);
    in.push_back(0x5A);
    in.insert(in.end(), wav_file.begin(), wav_file.end());
    c.add(kT, name, in);
  };
  // The flags are separate bits, 1 and 2, so a row could set both.
  constexpr std::uint8_t kPublic = 1;
  constexpr std::uint8_t kWide = 2;
  // Audio byte 9 lies in the second chunk, whose bytes are 8 to 15; the next row changes byte 19,
  // the last one of the audio.
  add("circle_3_chunks", 0, 4, 9, ten_frames());
  add("public_3_chunks", kPublic, 4, 19, ten_frames());
  add("circle_one_chunk", kWide, 1000, 3, ten_frames());
  add("public_stereo", kPublic, 2, 5, t::riff({t::fmt({.channels = 2}), t::data(24)}));
  // Other chunks stand on both sides of the audio. Its 16 bytes are eight frames, split 3, 3, 2.
  add("other_chunks", 0, 3, 7,
      t::riff({t::chunk("LIST", 10), t::fmt(), t::data(16), t::chunk("JUNK", 3)}, 0xFF));
  // The input already carries a seal, made with another key, another mode and another chunk size.
  add("resealed", kPublic, 1, 0, seal(ten_frames(), file::SealMode::Circle, key_of(9), 2));
  add("chunk_frames_0", 0, 0, 0, ten_frames());
  add("empty_audio", 0, 4, 0, t::riff({t::fmt(), t::data(0)}));
  // Three bytes are one and a half 16-bit frames, so the file is refused although its RIFF
  // structure is complete.
  add("not_a_wav", 0, 4, 0, t::riff({t::fmt(), t::data(3)}));
}

// A 3-byte head (mode, chunk_frames, piece length), then a stream whose header carries
// placeholder sizes, as a recorder writing to a pipe leaves it.
void stream_inputs(Corpus& c) {
  constexpr std::string_view kT = "stream_seal";
  const auto add = [&](std::string_view name, std::uint8_t flags, std::uint8_t chunk_frames,
                       std::uint8_t piece, const std::vector<t::Part>& before, std::size_t audio,
                       std::uint32_t riff_size, std::uint32_t data_size) {
    std::vector<t::Part> parts = before;
    // The empty data chunk has to be the last part: its length field is then the last four bytes
    // of the stream, which the loop below overwrites, and the samples can simply be appended.
    parts.push_back(t::data(0));
    File stream = t::with_riff_size(t::riff(parts), riff_size);
    for (std::size_t i = 0; i < 4; ++i) {
      // Lowest byte first, as RIFF sizes are little-endian, unlike the fields put_be writes.
      stream[stream.size() - 4 + i] = static_cast<std::uint8_t>(data_size >> (8 * i));
    }
    const File samples = t::filler(audio);
    stream.insert(stream.end(), samples.begin(), samples.end());
    File in{flags, chunk_frames, piece};
    in.insert(in.end(), stream.begin(), stream.end());
    c.add(kT, name, in);
  };
  // The two sizes differ by 0x24 = 36, the 4 bytes of "WAVE", 24 of fmt chunk and 8 of data
  // header. The 38 audio bytes are 19 frames, so the last chunk of 4 holds three.
  add("sox_mono", 0, 4, 3, {t::fmt()}, 38, 0x7ffff024, 0x7ffff000);
  add("arecord_stereo", 1, 3, 7, {t::fmt({.channels = 2})}, 40, 0x80000024, 0x80000000);
  // Nine bytes end in the middle of a 16-bit sample.
  add("all_ones_odd", 0, 2, 1, {t::fmt()}, 9, 0xFFFFFFFF, 0xFFFFFFFF);
  add("list_and_seal_in_front", 1, 5, 16, {t::fmt(), t::chunk("LIST", 5), t::chunk("ORSN", 12)},
      20, 0, 0);
  // Here the sizes are true: 36 bytes follow the RIFF size and the audio is empty.
  add("no_audio", 0, 4, 1, {t::fmt()}, 0, 36, 0);
  add("chunk_frames_0", 0, 0, 4, {t::fmt()}, 8, 0, 0);
}

File text_file(std::string_view text) { return File(text.begin(), text.end()); }

// The first byte is the kind asked for (0 seed, 1 public key, 2 circle key), then the file.
void key_files(Corpus& c) {
  constexpr std::string_view kT = "key_file";
  namespace keys = orsena::core::keys;
  std::array<std::uint8_t, 32> key{};
  // The largest value is 31 * 7 + 1 = 218, so nothing wraps and the 32 bytes all differ, which
  // makes a shifted or swapped byte visible.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string seed = keys::key_file_text(keys::KeyKind::SpeakerSeed, key);
  const std::string pub = keys::key_file_text(keys::KeyKind::SpeakerPublicKey, key);
  const std::string circle = keys::key_file_text(keys::KeyKind::CircleKey, key);
  // The second line of the typed text is the key in hex. The same key is behind all three texts,
  // so this one string serves each kind.
  const std::string hex = circle.substr(circle.find('\n') + 1, 64);
  const auto add = [&](std::string_view name, std::uint8_t want, std::string_view text) {
    File f{want};
    f.insert(f.end(), text.begin(), text.end());
    c.add(kT, name, f);
  };
  // Added without the helper below, which takes text; here the key bytes themselves follow the
  // kind byte 2.
  File raw{2};
  raw.insert(raw.end(), key.begin(), key.end());
  c.add(kT, "raw_32", raw);
  add("typed_seed", 0, seed);
  add("typed_public", 1, pub);
  add("typed_circle", 2, circle);
  // The words up to "key id " are 26 characters long, so the substr takes the id from there to the
  // line feed. The text is put together again with CR LF at both line ends.
  add("typed_circle_crlf", 2, "orsena circle key, key id " + circle.substr(26, circle.find('\n') - 26) +
                                  "\r\n" + hex + "\r\n");
  // A valid file of one kind while another is asked for.
  add("seed_as_circle", 2, seed);
  add("hex_lf", 2, hex + "\n");
  add("hex_blank_line", 2, hex + "\n\n");
  add("hex_comment", 0, hex + "\n# mine\n");
  // circle already ends with a line feed, so one more makes an empty third line.
  add("typed_blank_line", 2, circle + "\n");
  add("unknown_kind", 2, "orsena banana key, key id 0x00000000 (0)\n" + hex + "\n");
  // Replaces the first line and keeps the key line, so the id named no longer comes from the key.
  add("id_changed", 0, "orsena speaker seed, key id 0x00000000 (0)\n" + seed.substr(seed.find('\n') + 1));
  add("first_line_only", 0, seed.substr(0, seed.find('\n') + 1));
  // The right length for a hex key, but g is not a hex digit.
  add("not_hex", 1, std::string(64, 'g'));
}

void contact_lines(Corpus& c) {
  constexpr std::string_view kT = "contact_line";
  const std::string hex =
      "63c69fed9d4348313ec5c12fe2c7085c19abcfec3a8a6e368ec0bf9a542a9806";
  // The first string becomes the file name and the second the content. The rows mix spaces and a
  // tab, quoted names and paths, and a key id in hex and in decimal; one line ends in a carriage
  // return, which the target strips before parsing.
  const std::pair<std::string_view, std::string> lines[] = {
      {"speaker", "Alice speaker " + hex + " always-seals"},
      {"quoted_name", "\"Bob Stone\" speaker " + hex},
      {"circle_strict", "Family circle /home/carol/keys/family.key always-seals,strict"},
      {"circle_key_id", "Team\tcircle team.key key-id=0x27df8c06"},
      {"quoted_path", "Kin circle \"my keys/kin.key\" key-id=12345\r"},
      {"comment", "  # a comment"},
      {"strict_alone", "Zed speaker " + hex + " strict"},
      {"open_quote", "\"Zed speaker " + hex},
      {"bad_key", "Zed speaker 1234"},
      {"unknown_option", "Zed circle z.key loud"},
      {"utf8_name", "Zo\xc3\xab speaker " + hex},
  };
  // The lines are stored without a line feed, since the target parses only up to the first one.
  for (const auto& [name, line] : lines) c.add(kT, name, text_file(line));
}

// Files the reader refuses, each for what the describer finds in it, and two it accepts.
void refused_files(Corpus& c) {
  constexpr std::string_view kT = "wav_refused";
  c.add(kT, "mono.wav", t::riff({t::fmt(), t::data(16)}));
  // A data size of 0 that is true, because a proper chunk follows. streamed.bin below also
  // declares 0 but has loose audio behind it, and the describer has to tell the two apart.
  c.add(kT, "empty_data_then_list.wav", t::riff({t::fmt(), t::data(0), t::chunk("LIST", 4)}));
  c.add(kT, "bits24.bin", t::riff({t::fmt({.bits = 24}), t::data(6)}));
  c.add(kT, "bits8.bin", t::riff({t::fmt({.bits = 8}), t::data(6)}));
  c.add(kT, "float.bin", t::riff({t::fmt({.tag = 3, .bits = 32}), t::data(8)}));
  c.add(kT, "mulaw.bin", t::riff({t::fmt({.tag = 7, .bits = 8}), t::data(8)}));
  // An extensible fmt body has 40 bytes. The next row keeps the tag but not the length, so the
  // fields that name the real format are absent.
  c.add(kT, "extensible.bin", t::riff({t::fmt({.tag = 0xFFFE, .len = 40}), t::data(4)}));
  c.add(kT, "extensible_short.bin", t::riff({t::fmt({.tag = 0xFFFE}), t::data(4)}));
  c.add(kT, "rf64.bin", t::head("RF64", 4, "WAVE"));
  c.add(kT, "rifx.bin", t::head("RIFX", 4, "WAVE"));
  // The data size stays 0 and the RIFF size is far beyond the file, with 12 bytes of audio at the
  // end.
  c.add(kT, "streamed.bin",
        t::plus(t::with_riff_size(t::riff({t::fmt(), t::data(0)}), 0x7ffff024), t::filler(12)));
  c.add(kT, "trailing_byte.bin", t::plus(t::riff({t::fmt(), t::data(4)}), {0}));
  c.add(kT, "chunk_past_end.bin",
        t::recounted(t::plus(t::riff({t::fmt(), t::data(4)}), t::header("LIST", 100))));
  c.add(kT, "no_fmt.bin", t::riff({t::data(2)}));
  c.add(kT, "too_short.bin", t::minus(t::head("RIFF", 4, "WAVE"), 1));
}

}  // namespace

int main(int argc, char** argv) {
  // Status 2 means wrong usage and 1 a failure to seal or write, so a build script can tell them
  // apart.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  Corpus c{fs::path(argv[1])};
  // The builders can run in any order, as each writes to its own target directory and takes
  // nothing from another.
  wav_files(c);
  wire_buffers(c);
  manifests(c);
  detached_seals(c);
  excerpt_proofs(c);
  verify_calls(c);
  seal_inputs(c);
  stream_inputs(c);
  key_files(c);
  contact_lines(c);
  refused_files(c);
  // Asked after all builders have run, so a failed write leaves the other seeds in place but still
  // gives status 1.
  return c.ok() ? 0 : 1;
}
