#pragma once
// A contacts file's text read into its contacts, with the refusals in the words the tool shows
// (each naming its line), and the rule that a key belongs to one contact applied through
// Trusted, as verification applies it. Whoever opens the file (the tool, a binding) hands its
// text here; keys/contacts.h reads and writes each line.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace orsena::core::policy
