#pragma once
// The contacts file: the people and circles a listener trusts, each under a name, with what the
// listener knows of them (whether they always seal). One contact per line:
//
//   NAME speaker PUBLIC_KEY [OPTIONS]      PUBLIC_KEY: 64 hex digits
//   NAME circle KEY_FILE [OPTIONS]         KEY_FILE: a circle key file
//
// OPTIONS is a comma-separated list of always-seals, strict (with always-seals) and, for a
// circle that seals under an id of its own, key-id=ID. A field that holds a space is written in
// double quotes; a line that starts with # is a comment. docs/contacts.md describes the file.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "crypto/ed25519.h"
#include "trust/key_files.h"

namespace orsena::cli {

struct ContactEntry {
  std::string name;
  KeyKind kind = KeyKind::SpeakerPublicKey;  // or KeyKind::CircleKey
  core::crypto::PublicKey public_key{};      // a speaker's
  std::string key_file;                      // a circle's, as written in the file
  std::optional<std::uint32_t> key_id;       // a circle's id, when not its key's own
  bool always_seals = false;
  bool strict = false;
  std::size_t line = 0;  // where it stands in the file, from 0
};

struct ContactsFile {
  std::string path;
  std::vector<std::string> lines;  // as read, comments included, without their line feeds
  std::vector<ContactEntry> contacts;

  [[nodiscard]] const ContactEntry* find(const std::string& name) const;
  // A circle's key file as the tool opens it: relative to the contacts file's folder.
  [[nodiscard]] std::string key_file_path(const ContactEntry& circle) const;
};

// $XDG_CONFIG_HOME/orsena/contacts, else ~/.config/orsena/contacts; empty when neither
// variable names a folder.
[[nodiscard]] std::string default_contacts_path();

// The contacts file at `path`; an absent file is an empty list. Refused when others can change
// it (and so whom you trust); used, with a warning, when others can read it. A line that does
// not parse is an error naming the line.
[[nodiscard]] std::expected<ContactsFile, std::string> load_contacts(const std::string& path);

// One line of the file for `contact`.
[[nodiscard]] std::string contact_line(const ContactEntry& contact);

// Whether `name` can name a contact, and why not.
[[nodiscard]] std::expected<void, std::string> check_contact_name(const std::string& name);

// Writes `lines` as the whole file, atomically and mode 0600, under ContactsLock.
[[nodiscard]] std::expected<void, std::string> save_contacts(const ContactsFile& file);

// Holds the lock on the contacts file's folder, made (0700) if it is missing, so that two runs
// that change the file do not lose each other's change.
class ContactsLock {
 public:
  ContactsLock(const ContactsLock&) = delete;
  ContactsLock& operator=(const ContactsLock&) = delete;
  ContactsLock(ContactsLock&& other) noexcept;
  ContactsLock& operator=(ContactsLock&&) = delete;
  ~ContactsLock();
  [[nodiscard]] static std::expected<ContactsLock, std::string> take(const std::string& path);

 private:
  explicit ContactsLock(int fd) noexcept : fd_(fd) {}
  int fd_;
};

}  // namespace orsena::cli
