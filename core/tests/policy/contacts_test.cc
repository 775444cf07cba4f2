// Adding a contact to a contacts file: what another contact has already (a name, a speaker's
// key, a circle's key id) refuses it, in the words the tool shows, and what is added reads back.

#include "policy/contacts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/key_id.h"
#include "keys/key_file.h"

namespace orsena::core::policy {
namespace {

using keys::ContactEntry;
using keys::KeyKind;

// A key of 32 equal bytes, so one number tells which key a case means: 1 is Family's, 2 is Team's,
// and 3 belongs to no listed contact.
crypto::SecretKey key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return crypto::SecretKey(bytes);
}

// Family's line gives no key-id, so its id comes from the key itself; working it out here lets the
// cases name that id without a literal.
const std::uint32_t kFamilyId = crypto::circle_key_id(key(1));

// Alice (a speaker); Family (key 1, its own id); Team (key 2, id 7); Lost (id 9, a key file
// that cannot be read).
ContactsText listed() {
  // 64 hex digits 'a' are 32 bytes of 0xaa, which is why speaker("Carol", 0xaa) below holds
  // Alice's key.
  const std::string pin(64, 'a');
  auto file = read_contacts("# mine\nAlice speaker " + pin +
                            "\nFamily circle family.key\nTeam circle team.key key-id=7\n"
                            "Lost circle lost.key key-id=9\n");
  EXPECT_TRUE(file.has_value());
  return *file;
}

// Takes the place of opening key files, so the paths in the list need not exist. Lost gets no key,
// as a file that cannot be read would give none.
std::optional<crypto::SecretKey> key_of(const ListedContact& c) {
  if (c.name == "Family") return key(1);
  if (c.name == "Team") return key(2);
  return std::nullopt;
}

ContactEntry speaker(std::string name, std::uint8_t fill) {
  ContactEntry c{.name = std::move(name), .kind = KeyKind::SpeakerPublicKey};
  c.public_key.fill(fill);
  return c;
}

// Without `key_id` the entry carries no id, and the one compared is that of the key handed to
// add_contact beside it.
ContactEntry circle(std::string name, std::optional<std::uint32_t> key_id = std::nullopt) {
  return ContactEntry{.name = std::move(name), .kind = KeyKind::CircleKey,
                      .key_file = "/keys/new.key", .key_id = key_id};
}

TEST(AddContact, RefusedForWhatAnotherHas) {
  struct Case {
    const char* what;
    ContactEntry contact;
    std::uint8_t circle_key;  // 0: a speaker
    std::optional<Taken> taken;
  };
  // A given id counts in place of the key's own. Kin with key 1 and no id clashes with Family;
  // with id 7 the same key clashes with Team instead, and with id 8 with nobody. Id 9 passes
  // although Lost has it, because Lost's key is not to be had.
  const std::vector<Case> cases = {
      {"a name given", speaker("Alice", 0xbb), 0, Taken{.what = Taken::What::Name, .other = "Alice"}},
      {"a speaker's key", speaker("Carol", 0xaa), 0,
       Taken{.what = Taken::What::PublicKey, .other = "Alice"}},
      {"a new speaker", speaker("Carol", 0xbb), 0, std::nullopt},
      {"the same circle key", circle("Kin"), 1,
       Taken{.what = Taken::What::KeyId, .other = "Family", .key_id = kFamilyId}},
      // Stricter than reading, which takes two keys under one id.
      {"another key under a circle's id", circle("Kin", kFamilyId), 3,
       Taken{.what = Taken::What::KeyId, .other = "Family", .key_id = kFamilyId}},
      {"an id given, as a circle's", circle("Kin", 7), 1,
       Taken{.what = Taken::What::KeyId, .other = "Team", .key_id = 7}},
      {"the same key under an id of its own", circle("Kin", 8), 1, std::nullopt},
      {"the id of a circle whose key cannot be read", circle("Kin", 9), 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh list for each case, since add_contact changes the one it is given and an added Carol
    // or Kin would clash with later cases.
    ContactsText file = listed();
    const std::size_t before = file.lines.size();
    auto added = add_contact(file, c.contact,
                             c.circle_key != 0 ? std::optional(key(c.circle_key)) : std::nullopt,
                             key_of);
    if (c.taken) {
      ASSERT_FALSE(added.has_value());
      EXPECT_EQ(added.error().what, c.taken->what);
      EXPECT_EQ(added.error().other, c.taken->other);
      EXPECT_EQ(added.error().key_id, c.taken->key_id);
      // A refusal must leave the file's lines as they were.
      EXPECT_EQ(file.lines.size(), before);
      continue;
    }
    ASSERT_TRUE(added.has_value());
    // The new line, after the others, reads back as the contact, on its line.
    ASSERT_EQ(file.lines.size(), before + 1);
    // Going back through the text shows that the written line parses, not just that the entry was
    // stored.
    std::string text;
    for (const std::string& line : file.lines) text += line + "\n";
    auto read = read_contacts(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    const ListedContact* found = read->find(c.contact.name);
    ASSERT_NE(found, nullptr);
    // Compares only the ContactEntry part; the line number, which the added contact did not have,
    // is checked next.
    EXPECT_EQ(static_cast<const ContactEntry&>(*found), c.contact);
    // Lines count from 0, so the old ones are 0 to before - 1 and the new one is `before`.
    EXPECT_EQ(found->line, before);
    // add_contact has to extend `contacts` along with `lines`, or the list in memory would differ
    // from its own text.
    EXPECT_EQ(read->contacts.size(), file.contacts.size());
  }
}

TEST(AddContact, ASpeakerOpensNoCircleKeyFile) {
  ContactsText file = listed();
  int asked = 0;
  auto added = add_contact(file, speaker("Carol", 0xbb), std::nullopt,
                           [&asked](const ListedContact&) -> std::optional<crypto::SecretKey> {
                             // Counts the calls: a speaker has no circle key id to compare, so no
                             // circle's key should be asked for.
                             ++asked;
                             return std::nullopt;
                           });
  EXPECT_TRUE(added.has_value());
  EXPECT_EQ(asked, 0);
}

TEST(AddContact, WordsAsTheToolShowsThem) {
  // The name holds a real newline, and the words show it as a backslash and an n, so a name cannot
  // break the message into two lines.
  EXPECT_EQ(taken_text({.what = Taken::What::Name, .other = "Al\nice"}),
            "Al\\nice is a contact already");
  EXPECT_EQ(taken_text({.what = Taken::What::PublicKey, .other = "Alice"}),
            "that public key is the contact Alice's already");
  EXPECT_EQ(taken_text({.what = Taken::What::KeyId, .other = "Family", .key_id = 7}),
            "the circle Family answers to key id " + keys::key_id_text(7) +
                " already: a seal under that id could not say which of the two circles made it");
}

}  // namespace
}  // namespace orsena::core::policy
