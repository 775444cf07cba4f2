// Key files: every form a reader meets, each with the key or the refusal it gives. The typed
// files are written out here in full, with the key ids worked out apart from the library (the
// first four bytes of SHA-256), so a change to the first line or to an id shows.

#include "keys/key_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orsena::core::keys {
namespace {

// RFC 8032, section 7.1, TEST 1: a seed and its public key.
constexpr std::string_view kSeedHex =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// Written in lower case, which is also how the typed file below spells it.
constexpr std::string_view kPublicHex =
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
// The seed and its public key name the same id, so the two files can be matched as a pair. The
// number in parentheses is the same id in decimal: 0x21fe31df is 570307039.
const std::string kSeedFile =
    "orsena speaker seed, key id 0x21fe31df (570307039)\n" + std::string(kSeedHex) + "\n";
const std::string kPublicFile =
    "orsena speaker public key, key id 0x21fe31df (570307039)\n" + std::string(kPublicHex) + "\n";
// The same public key as OpenSSH writes it into id_ed25519.pub (the base64 of its wire blob,
// worked out apart from the library).
const std::string kSshLine =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINdamAGCsQq31Uv+08lkBzoO4XLz2qYjJa8CGmj3B1Ea "
    "alice@laptop\n";
// The seed's bytes, as a circle key.
const std::string kCircleFile =
    "orsena circle key, key id 0x8216a2bf (2182521535)\n" + std::string(kSeedHex) + "\n";

// Copies the characters as they are. Neither a line feed nor a terminating zero is added, so the
// size of the file in a row is exactly the size of its text.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Decodes two digits at a time without calling hex_key, so expected keys do not depend on the code
// under test: "9d61" gives 0x9d, 0x61. It expects an even number of hex digits; std::stoi throws
// when a pair starts with something that is not a digit.
std::vector<std::uint8_t> key_bytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Changes letters only, so hex digits keep their value. The cast to unsigned char keeps toupper
// defined where char is signed.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Puts a carriage return before each line feed. The input must use bare line feeds, since an
// existing "\r\n" would become "\r\r\n". A typed file has two lines, so it grows by two bytes.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// One file and the kind the caller asks for, with the outcome. Rows name their fields, so they can
// skip those that keep their defaults, but the names must follow the order declared here.
struct Read {
  std::string name;
  std::vector<std::uint8_t> file;
  KeyKind want;
  // Read: the key and whether the file said its kind.
  std::string_view key_hex = {};
  // True for the OpenSSH rows as well as the typed ones, since both say what they hold. Raw bytes
  // and bare hex do not, and those rows read as whatever kind is wanted.
  bool typed = false;
  // Refused: why, and the details the words need.
  std::optional<KeyFileErrorCode> code = std::nullopt;
  // Empty in the row of 257 bytes, where the refusal is expected to carry no size; the row of 256
  // bytes still expects its own.
  std::optional<std::uint64_t> size = std::nullopt;
  // Counted from 1, with 0 for a refusal that points at no line. It is compared for every refused
  // row, so a row that leaves it out also checks that no line is named.
  std::size_t line = 0;
  // The id as the first line spells it, against id below, which is the one worked out from the
  // key. It is empty when the text in that place is not an id, so that a key pasted there is not
  // repeated in a message.
  std::string named_id = {};
  std::uint32_t id = 0;
  // The kind the file declares. It is compared only for WrongKind and BadKeyLine, so the default
  // carries no meaning in other rows.
  KeyKind found = KeyKind::SpeakerSeed;
};

// Several rows differ from a good file by one thing, so the refusal can only come from that. The
// same seed bytes serve as seed, public key and circle key, because a file without a first line
// gives the reader no kind to object to.
std::vector<Read> reads() {
  const std::string seed(kSeedHex);
  const std::string one_line_header = "orsena speaker seed, key id 0x21fe31df (570307039)\n";
  std::string edited_id = kSeedFile;
  // Replaces the ten characters of the hex id and leaves the decimal beside it alone. The row
  // therefore expects "0x21fe31de (570307039)", the text as it stands in the file, even though the
  // two numbers no longer agree.
  edited_id.replace(edited_id.find("0x21fe31df"), 10, "0x21fe31de");
  std::string bad_line = kPublicFile;
  // The last byte is the line feed, so size() - 2 is the last digit of the key. The line keeps its
  // 64 characters, which leaves the g as the only reason to refuse it.
  bad_line[bad_line.size() - 2] = 'g';
  // With the key line and both line feeds the file comes to 136 bytes, below the 256 of the size
  // rows, so it is refused for its first line and not for its size.
  const std::string long_head(70, 'x');
  using E = KeyFileErrorCode;
  return {
      {.name = "32 raw bytes, as a circle key", .file = key_bytes(seed),
       .want = KeyKind::CircleKey, .key_hex = kSeedHex},
      {.name = "64 hex digits alone", .file = bytes_of(seed), .want = KeyKind::SpeakerSeed,
       .key_hex = kSeedHex},
      {.name = "upper-case hex and a line feed", .file = bytes_of(upper(seed) + "\n"),
       .want = KeyKind::SpeakerPublicKey, .key_hex = kSeedHex},
      {.name = "hex and a carriage return and a line feed", .file = bytes_of(seed + "\r\n"),
       .want = KeyKind::CircleKey, .key_hex = kSeedHex},
      {.name = "typed seed", .file = bytes_of(kSeedFile), .want = KeyKind::SpeakerSeed,
       .key_hex = kSeedHex, .typed = true},
      {.name = "typed public key", .file = bytes_of(kPublicFile),
       .want = KeyKind::SpeakerPublicKey, .key_hex = kPublicHex, .typed = true},
      {.name = "typed circle key with Windows line ends", .file = bytes_of(crlf(kCircleFile)),
       .want = KeyKind::CircleKey, .key_hex = kSeedHex, .typed = true},
      {.name = "typed, no line feed at the end",
       .file = bytes_of(kSeedFile.substr(0, kSeedFile.size() - 1)), .want = KeyKind::SpeakerSeed,
       .key_hex = kSeedHex, .typed = true},
      {.name = "OpenSSH public key line", .file = bytes_of(kSshLine),
       .want = KeyKind::SpeakerPublicKey, .key_hex = kPublicHex, .typed = true},
      {.name = "OpenSSH line without comment or line feed",
       .file = bytes_of(kSshLine.substr(0, kSshLine.find(" alice"))),
       .want = KeyKind::SpeakerPublicKey, .key_hex = kPublicHex, .typed = true},
      {.name = "OpenSSH public key where a seed is wanted", .file = bytes_of(kSshLine),
       .want = KeyKind::SpeakerSeed, .code = E::WrongKind, .found = KeyKind::SpeakerPublicKey},
      {.name = "OpenSSH key of another type",
       .file = bytes_of("ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAEQCrq6urq6urq6urq6urq6ur bob\n"),
       .want = KeyKind::SpeakerPublicKey, .code = E::SshKey},
      {.name = "a public key where a seed is wanted", .file = bytes_of(kPublicFile),
       .want = KeyKind::SpeakerSeed, .code = E::WrongKind, .found = KeyKind::SpeakerPublicKey},
      {.name = "a seed where a circle key is wanted", .file = bytes_of(kSeedFile),
       .want = KeyKind::CircleKey, .code = E::WrongKind, .found = KeyKind::SpeakerSeed},
      {.name = "first line names another id", .file = bytes_of(edited_id),
       .want = KeyKind::SpeakerSeed, .code = E::IdMismatch,
       .named_id = "0x21fe31de (570307039)", .id = 0x21fe31df},
      {.name = "circle key's line over a seed's id",
       .file = bytes_of("orsena circle key, key id 0x21fe31df (570307039)\n" + seed + "\n"),
       .want = KeyKind::CircleKey, .code = E::IdMismatch, .named_id = "0x21fe31df (570307039)",
       .id = 0x8216a2bf},
      {.name = "unknown first line", .file = bytes_of(long_head + "\n" + seed + "\n"),
       .want = KeyKind::CircleKey, .code = E::UnknownKind, .line = 1},
      {.name = "unknown kind", .file = bytes_of("orsena speaker secret, key id 0x1\r\n" + seed),
       .want = KeyKind::SpeakerSeed, .code = E::UnknownKind, .line = 1},
      // What an editor leaves after a key: the format has no blank lines and no comments.
      {.name = "hex and a blank line", .file = bytes_of(seed + "\n\n"),
       .want = KeyKind::CircleKey, .code = E::TextAfterKey, .line = 2},
      {.name = "hex and a blank line, Windows line ends", .file = bytes_of(seed + "\r\n\r\n"),
       .want = KeyKind::SpeakerSeed, .code = E::TextAfterKey, .line = 2},
      {.name = "hex and a comment", .file = bytes_of(seed + "\n# the family's key\n"),
       .want = KeyKind::CircleKey, .code = E::TextAfterKey, .line = 2},
      {.name = "typed and a blank line", .file = bytes_of(kCircleFile + "\n"),
       .want = KeyKind::CircleKey, .code = E::TextAfterKey, .line = 3},
      {.name = "typed and a comment with no line feed", .file = bytes_of(kSeedFile + "# mine"),
       .want = KeyKind::SpeakerSeed, .code = E::TextAfterKey, .line = 3},
      {.name = "a blank line before the key", .file = bytes_of("\n" + seed + "\n"),
       .want = KeyKind::CircleKey, .code = E::UnknownKind, .line = 1},
      {.name = "an id that is not one is not shown",
       .file = bytes_of("orsena circle key, key id " + seed + "\n" + seed + "\n"),
       .want = KeyKind::CircleKey, .code = E::IdMismatch, .named_id = "", .id = 0x8216a2bf},
      {.name = "first line and no key", .file = bytes_of(one_line_header),
       .want = KeyKind::SpeakerSeed, .code = E::NoKeyLine},
      {.name = "typed, second line not hex", .file = bytes_of(bad_line),
       .want = KeyKind::SpeakerPublicKey, .code = E::BadKeyLine, .line = 2,
       .found = KeyKind::SpeakerPublicKey},
      {.name = "typed, second line short", .file = bytes_of(one_line_header + seed.substr(2)),
       .want = KeyKind::SpeakerSeed, .code = E::BadKeyLine, .line = 2,
       .found = KeyKind::SpeakerSeed},
      {.name = "64 characters not all hex", .file = bytes_of(std::string(64, 'z')),
       .want = KeyKind::CircleKey, .code = E::NotHex},
      {.name = "empty", .file = {}, .want = KeyKind::CircleKey, .code = E::WrongSize, .size = 0},
      {.name = "31 bytes", .file = std::vector<std::uint8_t>(31, 7), .want = KeyKind::CircleKey,
       .code = E::WrongSize, .size = 31},
      {.name = "33 bytes: raw key and a line feed",
       .file = bytes_of(std::string(32, 'k') + "\n"), .want = KeyKind::CircleKey,
       .code = E::WrongSize, .size = 33},
      {.name = "65 hex digits", .file = bytes_of(seed + "0"), .want = KeyKind::CircleKey,
       .code = E::WrongSize, .size = 65},
      {.name = "256 bytes", .file = std::vector<std::uint8_t>(256, 'a'),
       .want = KeyKind::CircleKey, .code = E::WrongSize, .size = 256},
      {.name = "more than a key file holds", .file = std::vector<std::uint8_t>(257, 'a'),
       .want = KeyKind::CircleKey, .code = E::WrongSize},
  };
}

// Runs each row through read_key_file and compares only the details that belong to its error code.
// A failed ASSERT ends the test, so later rows are then not run; the trace names the row.
TEST(KeyFile, ReadsEveryFormAndRefusesTheRest) {
  for (const Read& r : reads()) {
    SCOPED_TRACE(r.name);
    auto got = read_key_file(r.file, r.want);
    // A row without a code is one that must be read, and its key, kind and typed flag are all
    // checked.
    if (!r.code) {
      ASSERT_TRUE(got.has_value()) << message(got.error().code);
      EXPECT_EQ(got->kind, r.want);
      EXPECT_EQ(got->typed, r.typed);
      // The key is copied into a vector so that it can be compared whole, length included, with
      // the bytes decoded by key_bytes.
      EXPECT_EQ(std::vector<std::uint8_t>(got->key.bytes().begin(), got->key.bytes().end()),
                key_bytes(r.key_hex));
      continue;
    }
    ASSERT_FALSE(got.has_value());
    // Refers into got, so it is valid only while got lives, which here is to the end of this pass
    // of the loop.
    const KeyFileError& e = got.error();
    EXPECT_EQ(e.code, *r.code) << message(e.code);
    // Size is left unset in rows with other codes, so comparing it there would test something the
    // table does not state.
    if (e.code == KeyFileErrorCode::WrongSize) {
      EXPECT_EQ(e.size, r.size);
    }
    EXPECT_EQ(e.line, r.line);
    // Both ids matter to the message: the one the file names and the one its key gives. For a
    // circle key's line over a seed's id these are 0x21fe31df and 0x8216a2bf, from the same 32
    // bytes, because the id differs with the kind.
    if (e.code == KeyFileErrorCode::IdMismatch) {
      EXPECT_EQ(e.named_id, r.named_id);
      EXPECT_EQ(e.id, r.id);
    }
    if (e.code == KeyFileErrorCode::WrongKind || e.code == KeyFileErrorCode::BadKeyLine) {
      EXPECT_EQ(e.found, r.found);
    }
    // The kind asked for must come back in the error, so that a message can name both it and the
    // kind found.
    if (e.code == KeyFileErrorCode::WrongKind) {
      EXPECT_EQ(e.wanted, r.want);
    }
  }
}

// The writer must give the files above byte for byte, and the table reads those same texts, so
// together the two tests tie writing to reading.
TEST(KeyFile, WritesTheTypedFormItReads) {
  const std::vector<std::uint8_t> seed = key_bytes(kSeedHex);
  const std::vector<std::uint8_t> pk = key_bytes(kPublicHex);
  // A span of fixed length requires exactly 32 bytes behind it, which the 64 hex digits of each
  // constant give. The spans do not own the bytes, so both vectors must outlive them.
  const std::span<const std::uint8_t, 32> seed32(seed.data(), 32);
  const std::span<const std::uint8_t, 32> pk32(pk.data(), 32);
  EXPECT_EQ(key_file_text(KeyKind::SpeakerSeed, seed32), kSeedFile);
  EXPECT_EQ(key_file_text(KeyKind::SpeakerPublicKey, pk32), kPublicFile);
  EXPECT_EQ(key_file_text(KeyKind::CircleKey, seed32), kCircleFile);
  // The seed file is 116 bytes, 51 for the first line and 65 for the key line, each with its line
  // feed.
  EXPECT_LE(kSeedFile.size(), kKeyFileMostBytes);
}

TEST(KeyFile, HexKeyTakesExactly64HexDigits) {
  // The array of zeros stands in when hex_key refuses, so a refusal shows up as 0 against 0xd7
  // instead of as a read of a missing value.
  EXPECT_EQ(hex_key(kPublicHex).value_or(std::array<std::uint8_t, 32>{})[0], 0xd7);
  EXPECT_TRUE(hex_key(upper(kPublicHex)).has_value());
  // These are 65, 63, 64 and 0 characters long. The third has the right length because 0x takes
  // the place of two digits, so only the x can get it refused.
  for (const std::string& bad : {std::string(kPublicHex) + "\n", std::string(kPublicHex.substr(1)),
                                 "0x" + std::string(kPublicHex.substr(2)), std::string()}) {
    EXPECT_FALSE(hex_key(bad).has_value()) << bad;
  }
}

// The prefix decides the base: 0x27df8c06 and 668961798 are the same id, while 27df8c06 without a
// prefix is refused instead of being taken as hex.
TEST(KeyFile, KeyIdFromTextTakesHexOrDecimalBelow2To32) {
  struct Case {
    std::string_view text;
    // Empty means the text must be refused.
    std::optional<std::uint32_t> id;
  };
  const Case cases[] = {
      {"0x27df8c06", 0x27df8c06},  // hex, as key_id_text writes it
      {"0X27DF8C06", 0x27df8c06},  // either case, of the prefix and of the digits
      {"0x5", 5},                  // fewer than 8 digits
      {"668961798", 0x27df8c06},   // decimal
      {"4294967295", 0xffffffff},  // the largest id
      {"4294967296", std::nullopt},   // one past it
      {"0x123456789", std::nullopt},  // more than 8 hex digits
      {"0x", std::nullopt},           // a prefix and no digits
      {"", std::nullopt},             // nothing
      {"27df8c06", std::nullopt},     // hex digits without the prefix
      {"+1", std::nullopt},           // no sign
      {" 1", std::nullopt},           // no space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares optionals, so a refusal is told apart from an id of 0.
    EXPECT_EQ(key_id_from_text(c.text), c.id);
  }
}

}  // namespace
}  // namespace orsena::core::keys
