/*
 * Reads a contacts file's text, adds a contact to it in memory, and words the refusals of both.
 * Every line is kept, comments too, and each contact holds the index of its line, so refusals can
 * name a place and an added contact leaves the other lines as they were. Names are compared here,
 * while speaker keys go one by one through a local Trusted. Circle keys are not in the text, so
 * their ids are compared only on adding, through keys the caller supplies.
 */
#include "policy/contacts.h"

#include <algorithm>
#include <utility>

#include "crypto/key_id.h"
#include "text/utf8.h"

namespace orsena::core::policy {
namespace {

using keys::ContactErrorCode;
using keys::KeyKind;

std::string line_text(std::size_t line) { return "line " + std::to_string(line + 1); }

}  // namespace

// Compares names byte for byte. The pointer leads into `contacts`, so adding a contact may leave
// it dangling.
const ListedContact* ContactsText::find(std::string_view name) const {
  for (const ListedContact& c : contacts) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string key_id_refusal(std::string_view text) {
  return "--key-id takes a key id, 0x and up to 8 hex digits (0x27df8c06) or a decimal number "
         "below 2^32, not " +
         text::printable(text);
}

std::string refusal_text(const keys::ContactError& e) {
  std::string head(keys::message(e.code));
  // There is no default, so a compiler can warn when a new code has no case. Text from the file
  // passes through printable() before it is shown, and the option and key id cases drop `head` for
  // a sentence of their own.
  switch (e.code) {
    case ContactErrorCode::HiddenInName:
    case ContactErrorCode::NameStart:
    case ContactErrorCode::BadKeyFile:
      return head.append(": ").append(text::printable(e.found));
    case ContactErrorCode::UnknownKind:
    case ContactErrorCode::BadPublicKey:
      return head.append(", not ").append(text::printable(e.found));
    case ContactErrorCode::UnknownOption:
      return std::string("no option ")
          .append(text::printable(e.found))
          .append(" (the options are ")
          .append(keys::contact_options(e.kind))
          .append(")");
    case ContactErrorCode::BadKeyId:
      return key_id_refusal(e.found);
    case ContactErrorCode::OpenQuote:
    case ContactErrorCode::TextAfterQuote:
    case ContactErrorCode::FieldCount:
    case ContactErrorCode::NoName:
    case ContactErrorCode::LongName:
    case ContactErrorCode::NoKeyFile:
    case ContactErrorCode::StrictAlone:
      break;
  }
  return head;
}

std::expected<ContactsText, std::string> read_contacts(std::string_view text) {
  ContactsText file;
  for (std::size_t at = 0; at < text.size();) {
    // Without a further line feed, find() gives npos and min() turns it into the text's end.
    // "a\nb\n" gives two lines, as `at` reaches 4, the size, and the loop stops; blank lines in
    // between are kept, so the numbering holds.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line(text.substr(at, end - at));
    if (line.ends_with('\r')) line.pop_back();
    file.lines.push_back(std::move(line));
    at = end + 1;
  }
  // The keys of the speakers so far, so that Trusted's rule (a key is one contact's: under two
  // names, a seal would name both, or neither, and take the options of neither) refuses a
  // second name for one. A circle's key lies in its key file, which the caller opens.
  Trusted speakers;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    auto c = keys::parse_contact_line(file.lines[i]);
    if (!c) return std::unexpected(line_text(i) + ": " + refusal_text(c.error()));
    if (!c->has_value()) continue;  // a comment
    // Checked before the key, so a contact repeated whole is refused for its name, and names stay
    // unique for the lookup of `other` below.
    if (file.find((*c)->name) != nullptr) {
      return std::unexpected(line_text(i) + ": " + text::printable((*c)->name) +
                             " is named twice");
    }
    if ((*c)->kind == KeyKind::SpeakerPublicKey) {
      if (auto added = speakers.add_speaker((*c)->name, (*c)->public_key, {}); !added) {
        // Each speaker given to `speakers` was also put in file.contacts in its own pass, so the
        // contact that holds the key is found here.
        const ListedContact* other = file.find(added.error().other);
        return std::unexpected(line_text(i) + ": the public key of " +
                               text::printable((*c)->name) + " is that of " +
                               text::printable(added.error().other) + " on " +
                               line_text(other->line) + "; a key belongs to one contact");
      }
    }
    file.contacts.push_back(ListedContact{{**std::move(c)}, i});
  }
  return file;
}

std::string clash_text(const ContactsText& file, const ListedContact& circle,
                       const Trusted::Clash& clash) {
  // If no contact has that name, the circle's own line is shown in place of the other's, so a null
  // is not read through.
  const ListedContact* other = file.find(clash.other);
  return line_text(circle.line) + ": the circle " + text::printable(circle.name) +
         " holds the key of the circle " + text::printable(clash.other) + " on " +
         line_text(other != nullptr ? other->line : circle.line) + ", under the same key id " +
         keys::key_id_text(clash.key_id) + "; a key belongs to one contact";
}

std::expected<void, Taken> add_contact(ContactsText& file, keys::ContactEntry contact,
                                       const std::optional<crypto::SecretKey>& circle_key,
                                       const CircleKeyOf& key_of) {
  // All checks come before the first change, so a refusal leaves `file` as it was.
  if (file.find(contact.name) != nullptr) {
    return std::unexpected(Taken{.what = Taken::What::Name, .other = contact.name});
  }
  if (contact.kind == KeyKind::SpeakerPublicKey) {
    // The file's speakers each hold a key of their own (read_contacts refused any other file).
    Trusted speakers;
    for (const ListedContact& c : file.contacts) {
      if (c.kind == KeyKind::SpeakerPublicKey) (void)speakers.add_speaker(c.name, c.public_key, {});
    }
    if (auto added = speakers.add_speaker(contact.name, contact.public_key, {}); !added) {
      return std::unexpected(Taken{.what = Taken::What::PublicKey, .other = added.error().other});
    }
  } else {
    // A circle without its key (the caller could not read it) takes no id of another's.
    const auto id = [](const keys::ContactEntry& c, const std::optional<crypto::SecretKey>& key) {
      // An id the line names wins over the one computed from the key, but without a key there is
      // no id at all, even when the line names one.
      return key ? std::optional(c.key_id.value_or(crypto::circle_key_id(*key))) : std::nullopt;
    };
    // With no id for the new circle the loop is skipped and key_of is not called.
    if (const std::optional<std::uint32_t> wanted = id(contact, circle_key)) {
      for (const ListedContact& other : file.contacts) {
        if (other.kind != KeyKind::CircleKey) continue;
        // An empty optional never equals one that holds a value, so a circle whose key could not
        // be had is passed over.
        if (id(other, key_of(other)) == wanted) {
          return std::unexpected(
              Taken{.what = Taken::What::KeyId, .other = other.name, .key_id = *wanted});
        }
      }
    }
  }
  // Taken before the push, the size is the new line's index: after 3 lines it is 3. The line must
  // be written before `contact` is moved from.
  const std::size_t line = file.lines.size();
  file.lines.push_back(keys::contact_line(contact));
  file.contacts.push_back(ListedContact{{std::move(contact)}, line});
  return {};
}

std::string taken_text(const Taken& taken) {
  switch (taken.what) {
    case Taken::What::Name:
      return text::printable(taken.other) + " is a contact already";
    case Taken::What::PublicKey:
      return "that public key is the contact " + text::printable(taken.other) + "'s already";
    case Taken::What::KeyId:
      return "the circle " + text::printable(taken.other) + " answers to key id " +
             keys::key_id_text(taken.key_id) +
             " already: a seal under that id could not say which of the two circles made it";
  }
  // Reached only by a value outside the enum, since each case returns.
  return {};
}

}  // namespace orsena::core::policy
