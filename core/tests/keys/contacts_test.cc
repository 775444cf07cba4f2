// The lines of a contacts file: each rule of a line, as one row that a line keeps or breaks, and
// every contact read written back as a line that reads as the same contact.

#include "keys/contacts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orsena::core::keys {
namespace {

// RFC 8032, section 7.1, TEST 1: a public key.
const std::string kHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Builds the contact a good speaker line should read as. The key is the one in kHex for each
// speaker row, so rows differ by name and options alone. The result of hex_key is dereferenced
// unchecked, which holds because kHex is 64 hex digits.
ContactEntry speaker(std::string name) {
  ContactEntry c{.name = std::move(name), .kind = KeyKind::SpeakerPublicKey};
  c.public_key = *hex_key(kHex);
  return c;
}

// The key file is given bare, without the quotes a line may need: the row with "/my keys/f.key" in
// quotes expects the path alone. The path is only stored here, not opened.
ContactEntry circle(std::string name, std::string key_file) {
  return ContactEntry{.name = std::move(name), .kind = KeyKind::CircleKey,
                      .key_file = std::move(key_file)};
}

// Takes the contact by value, so it can wrap speaker() or circle() directly. All three options are
// overwritten, so leaving key_id out clears it rather than keeping an earlier one.
ContactEntry with(ContactEntry c, bool always_seals, bool strict,
                  std::optional<std::uint32_t> key_id = std::nullopt) {
  c.always_seals = always_seals;
  c.strict = strict;
  c.key_id = key_id;
  return c;
}

// A row has one of three outcomes. With code set, the line is refused; with entry set, it reads as
// that contact; with neither, it reads as no contact at all. Rows are filled by position, so the
// order of the fields matters: refused rows write {} and false only to get past entry and
// canonical.
struct Line {
  std::string name;
  std::string line;
  // Read: the contact, none for a comment, and whether contact_line writes this very line.
  std::optional<ContactEntry> entry = std::nullopt;
  // Left false where the line reads but the writer would spell it differently, as with upper-case
  // hex, extra spaces or options in another order. The written text is then not compared with the
  // line itself.
  bool canonical = false;
  // Refused: why, and what it names.
  std::optional<ContactErrorCode> code = std::nullopt;
  // The text the refusal should quote, without the quotes around its field: "#x" in quotes gives
  // #x. For a bad key id it is the value alone, 4294967296, without key-id=. It is also empty
  // where the offending option is itself empty, as after a trailing comma.
  std::string found = {};
  // Compared only for an unknown option. Other refused rows leave it at the default even when
  // their line is a circle.
  KeyKind kind = KeyKind::SpeakerPublicKey;
};

// Limits are covered from both sides, such as a name of 200 bytes read and one of 201 refused. The
// row with a NUL byte passes the length 13 to std::string, because a plain literal would end at
// the NUL: 9 bytes up to the second space, then a quote, the NUL, a carriage return and a quote.
std::vector<Line> lines() {
  using E = ContactErrorCode;
  const std::string name200(200, 'n');
  std::string upper_hex = kHex;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF, and char may be signed.
  for (char& c : upper_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return {
      // What is read.
      {"a speaker", "Alice speaker " + kHex, speaker("Alice"), true},
      {"the hex digits in either case", "Alice speaker " + upper_hex, speaker("Alice")},
      {"tabs and runs of spaces between fields", "Alice\t speaker\t\t" + kHex + "  ",
       speaker("Alice")},
      {"a quoted name with a space", "\"Bob Stone\" speaker " + kHex, speaker("Bob Stone"), true},
      {"a # inside a name", "A#b speaker " + kHex, speaker("A#b"), true},
      {"a name of 200 bytes", name200 + " speaker " + kHex, speaker(name200), true},
      {"a name in UTF-8", "Zoë speaker " + kHex, speaker("Zoë"), true},
      {"a circle", "Family circle /k/family.key", circle("Family", "/k/family.key"), true},
      {"a relative key file, kept as written", "Family circle keys/f.key",
       circle("Family", "keys/f.key"), true},
      {"a quoted key file with a space", "Family circle \"/my keys/f.key\"",
       circle("Family", "/my keys/f.key"), true},
      {"a key file that starts with # is quoted", "Family circle \"#f.key\"",
       circle("Family", "#f.key"), true},
      {"every option, in the order written",
       "Team circle /k/t.key always-seals,strict,key-id=0x27df8c06",
       with(circle("Team", "/k/t.key"), true, true, 0x27df8c06), true},
      {"options in any order, a decimal key id", "Team circle /k/t.key key-id=5,strict,always-seals",
       with(circle("Team", "/k/t.key"), true, true, 5)},
      {"always-seals on a speaker", "Alice speaker " + kHex + " always-seals",
       with(speaker("Alice"), true, false), true},
      // Comments.
      {"a comment", "# my people", std::nullopt},
      {"a comment after spaces and tabs", " \t# my people", std::nullopt},
      {"a blank line", "", std::nullopt},
      {"a line of spaces and tabs", " \t ", std::nullopt},
      // Fields and quotes.
      {"a quote left open", "\"Zed speaker " + kHex, {}, false, E::OpenQuote},
      {"text right after a closing quote", "\"Zed\"x speaker " + kHex, {}, false,
       E::TextAfterQuote},
      {"two fields", "Zed speaker", {}, false, E::FieldCount},
      {"five fields", "Zed speaker " + kHex + " always-seals strict", {}, false, E::FieldCount},
      // Names.
      {"an empty name", "\"\" speaker " + kHex, {}, false, E::NoName},
      {"a name of 201 bytes", name200 + "n speaker " + kHex, {}, false, E::LongName},
      {"a double quote in a name", "Ca\"rol speaker " + kHex, {}, false, E::HiddenInName,
       "Ca\"rol"},
      {"a zero-width space in a name", "memo\u200b speaker " + kHex, {}, false, E::HiddenInName,
       "memo\u200b"},
      {"a backslash in a name, which would not show as itself", "a\\b speaker " + kHex, {}, false,
       E::HiddenInName, "a\\b"},
      {"a byte that is not UTF-8 in a name", "Zo\xff speaker " + kHex, {}, false, E::HiddenInName,
       "Zo\xff"},
      {"a name that starts with -", "-x speaker " + kHex, {}, false, E::NameStart, "-x"},
      {"a quoted name that starts with #", "\"#x\" speaker " + kHex, {}, false, E::NameStart, "#x"},
      // Kinds and keys.
      {"neither speaker nor circle", "Zed friend " + kHex, {}, false, E::UnknownKind, "friend"},
      {"a short public key", "Zed speaker 1234", {}, false, E::BadPublicKey, "1234"},
      {"a public key with a digit that is not hex", "Zed speaker " + kHex.substr(1) + "g", {},
       false, E::BadPublicKey, kHex.substr(1) + "g"},
      {"a circle without its key file", "Family circle \"\"", {}, false, E::NoKeyFile},
      // No field holds a double quote: written back in quotes, this one would not read.
      {"a double quote in a key file", "ni circle #\"miy\"\"", {}, false, E::BadKeyFile,
       "#\"miy\"\""},
      {"a control character in a key file", std::string("n circle \"\0\r\"", 13), {}, false,
       E::BadKeyFile, std::string("\0\r", 2)},
      // Options.
      {"an unknown option", "Zed speaker " + kHex + " loud", {}, false, E::UnknownOption, "loud"},
      {"an unknown option on a circle", "Family circle f.key loud", {}, false, E::UnknownOption,
       "loud", KeyKind::CircleKey},
      {"an empty option after a comma", "Zed speaker " + kHex + " always-seals,", {}, false,
       E::UnknownOption, ""},
      {"key-id on a speaker", "Zed speaker " + kHex + " key-id=5", {}, false, E::UnknownOption,
       "key-id=5"},
      {"a key id past 2^32", "Family circle f.key key-id=4294967296", {}, false, E::BadKeyId,
       "4294967296"},
      {"strict without always-seals", "Zed speaker " + kHex + " strict", {}, false,
       E::StrictAlone},
  };
}

// The ASSERT checks leave the whole test, not just the current row, so after one of them fails the
// later rows are not run. The trace names the row that failed.
TEST(ContactLine, ReadsEveryRuleAndRefusesTheRest) {
  for (const Line& l : lines()) {
    SCOPED_TRACE(l.name);
    const auto got = parse_contact_line(l.line);
    if (l.code) {
      // Has to stop here on failure, since error() may not be called on a result that holds a
      // value.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().code, *l.code);
      EXPECT_EQ(got.error().found, l.found);
      if (*l.code == ContactErrorCode::UnknownOption) {
        EXPECT_EQ(got.error().kind, l.kind);
      }
      continue;
    }
    ASSERT_TRUE(got.has_value()) << message(got.error().code);
    // Both sides are optionals, so this one check covers comments and blank lines too: there, both
    // must be empty.
    EXPECT_EQ(*got, l.entry);
    // A comment has no contact to write back, and contact_line below needs one.
    if (!l.entry) continue;
    // Written back, it reads as the same contact; a line in the form the writer uses comes back
    // byte for byte.
    const std::string written = contact_line(*l.entry);
    if (l.canonical) {
      EXPECT_EQ(written, l.line);
    }
    // The second reading is what covers rows that are not canonical: their text may change on
    // writing, but the contact may not.
    const auto again = parse_contact_line(written);
    ASSERT_TRUE(again.has_value()) << written;
    EXPECT_EQ(*again, l.entry) << written;
  }
}

// The name is passed bare, so "The Team" needs no quotes here, though a line would need them
// around the space. Likewise the tab in a\tb is part of the name and refused as hidden, where an
// unquoted tab in a line separates fields.
TEST(ContactLine, ANameIsCheckedAsALineChecksIt) {
  EXPECT_TRUE(check_contact_name("The Team").has_value());
  EXPECT_EQ(check_contact_name("").error().code, ContactErrorCode::NoName);
  EXPECT_EQ(check_contact_name("a\tb").error().code, ContactErrorCode::HiddenInName);
  EXPECT_EQ(check_contact_name("#x").error().code, ContactErrorCode::NameStart);
}

// The lists differ only by key-id, in step with the table above, where key-id=5 is refused as an
// unknown option on a speaker and read on a circle.
TEST(ContactLine, OptionsAreNamedForTheKindThatTakesThem) {
  EXPECT_EQ(contact_options(KeyKind::SpeakerPublicKey), "always-seals, strict");
  EXPECT_EQ(contact_options(KeyKind::CircleKey), "always-seals, strict, key-id=ID");
}

}  // namespace
}  // namespace orsena::core::keys
