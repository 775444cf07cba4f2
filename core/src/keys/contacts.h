#pragma once
// The lines of a contacts file: the people and circles a listener trusts, each under a name,
// with what the listener knows of them (whether they always seal). One contact per line:
//
//   NAME speaker PUBLIC_KEY [OPTIONS]      PUBLIC_KEY: 64 hex digits
//   NAME circle KEY_FILE [OPTIONS]         KEY_FILE: a circle key file
//
// OPTIONS is a comma-separated list of always-seals, strict (with always-seals) and, for a
// circle that seals under an id of its own, key-id=ID. Fields are separated by spaces or tabs;
// one that holds a space is written in double quotes. A blank line, or one whose first
// character other than a space or tab is #, is a comment. docs/contacts.md describes the file.
// This is the only reader and writer of a line; whoever opens the file hands its lines here.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/ed25519.h"
#include "keys/key_file.h"

namespace orsena::core::keys {

// One contact, as a line gives it.
struct ContactEntry {
  std::string name = {};
  KeyKind kind = KeyKind::SpeakerPublicKey;  // or KeyKind::CircleKey
  crypto::PublicKey public_key{};            // a speaker's
  std::string key_file = {};                 // a circle's, as written in the line
  std::optional<std::uint32_t> key_id = {};  // a circle's id, when not its key's own
  bool always_seals = false;
  bool strict = false;

  friend bool operator==(const ContactEntry&, const ContactEntry&) = default;
};

// The longest name, in bytes.
inline constexpr std::size_t kContactNameMostBytes = 200;

enum class ContactErrorCode : std::uint8_t {
  OpenQuote,       // a double quote with none to close it
  TextAfterQuote,  // a closing quote followed by more than a space
  FieldCount,      // fewer than three fields or more than four
  NoName,          // an empty name ("")
  LongName,        // a name past kContactNameMostBytes
  HiddenInName,    // a name (`found`) that holds a double quote or does not show as itself
  NameStart,       // a name (`found`) that starts with # or -
  UnknownKind,     // a second field (`found`) that is neither speaker nor circle
  BadPublicKey,    // a speaker's key (`found`) that is not 64 hex digits
  NoKeyFile,       // a circle's key file given as ""
  UnknownOption,   // an option (`found`) that a contact of kind `kind` does not take
  BadKeyId,        // a circle's key-id= whose value (`found`) is no key id
  StrictAlone,     // strict without always-seals
  BadKeyFile,      // a circle's key file (`found`) that holds a double quote or a control character
};

// Why a line is no contact, with what the words about it need.
struct ContactError {
  ContactErrorCode code = ContactErrorCode::FieldCount;
  std::string found = {};  // as written: the caller makes it printable
  KeyKind kind = KeyKind::SpeakerPublicKey;
};

// A sentence about each code, without the details the error carries.
[[nodiscard]] std::string_view message(ContactErrorCode code) noexcept;

// "always-seals, strict", and key-id=ID for a circle: the options a contact of `kind` takes.
[[nodiscard]] std::string_view contact_options(KeyKind kind) noexcept;

// The contact on `line` (without its line feed), or nothing when the line is a comment.
[[nodiscard]] std::expected<std::optional<ContactEntry>, ContactError> parse_contact_line(
    std::string_view line);

// The line for `contact`, which parse_contact_line reads back as the same contact.
[[nodiscard]] std::string contact_line(const ContactEntry& contact);

// Whether `name` can name a contact, and why not.
[[nodiscard]] std::expected<void, ContactError> check_contact_name(std::string_view name);

}  // namespace orsena::core::keys
