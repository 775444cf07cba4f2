#pragma once
// A contacts file's text read into its contacts, with the refusals in the words the tool shows
// (each naming its line), and the rule that a key belongs to one contact applied through
// Trusted, as verification applies it. Whoever opens the file (the tool, a binding) hands its
// text here; keys/contacts.h reads and writes each line.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_key.h"
#include "keys/contacts.h"
#include "policy/judge.h"

namespace orsena::core::policy {

// A contact and the line that gives it.
struct ListedContact : keys::ContactEntry {
  std::size_t line = 0;  // in the text, from 0
};

struct ContactsText {
  std::vector<std::string> lines;  // as given, comments included, without their line ends
  std::vector<ListedContact> contacts;

  [[nodiscard]] const ListedContact* find(std::string_view name) const;
};

// The largest contacts file: a few lines a contact; more than this is no contacts file.
inline constexpr std::size_t kContactsMostBytes = std::size_t{1} << 20;
// Why a larger file is refused.
inline constexpr std::string_view kContactsTooLarge = "larger than a contacts file can be (1 MiB)";

// Why a line is no contact, as the tool says it, without the line's number.
[[nodiscard]] std::string refusal_text(const keys::ContactError& error);

// The sentence that refuses `text` as a key id.
[[nodiscard]] std::string key_id_refusal(std::string_view text);

// The contacts in `text` (lines ended by \n or \r\n). A line that is no contact, a name given
// twice, or a speaker's public key under two names is refused, the words naming the line.
[[nodiscard]] std::expected<ContactsText, std::string> read_contacts(std::string_view text);

// The refusal of the circle `circle` of `file`, whose key Trusted::add_circle found to be that
// of another contact under the same id.
[[nodiscard]] std::string clash_text(const ContactsText& file, const ListedContact& circle,
                                     const Trusted::Clash& clash);

// What a contact to be added would take from one the file has: its name, a speaker's public key
// (Trusted::add_speaker's rule), or a circle's key id. Two circles under one id are read, but
// none is added under the id of another, whatever its key: a seal under that id could not say
// which of the two made it.
struct Taken {
  enum class What : std::uint8_t { Name, PublicKey, KeyId };
  What what = What::Name;
  std::string other;         // the contact that has it
  std::uint32_t key_id = 0;  // the id, for KeyId
};

// The key of a circle in the file, as its key file gives it, or none when that cannot be read:
// such a circle answers to no id, and is passed over.
using CircleKeyOf = std::function<std::optional<crypto::SecretKey>(const ListedContact&)>;

// `contact` written into `file` as a line after the others, unless it would take what another
// contact has (the file's contacts checked in their order, the first that has it named). A
// circle's `circle_key` (from its key file) gives its id when the line names none; `key_of`
// gives the keys of the file's circles, and is asked only when a circle is added.
[[nodiscard]] std::expected<void, Taken> add_contact(
    ContactsText& file, keys::ContactEntry contact,
    const std::optional<crypto::SecretKey>& circle_key, const CircleKeyOf& key_of);

// Why `taken` refuses a contact, as the tool says it; for a name, without the way out (the tool
// adds its own command, a binding its own call).
[[nodiscard]] std::string taken_text(const Taken& taken);

}  // namespace orsena::core::policy
