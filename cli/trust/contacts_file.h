#pragma once
// The contacts file as the tool keeps it: where it lies, reading it (its owner, its mode, its
// size, the line a refusal names), writing it whole, and the lock two runs that change it take.
// The lines themselves, their refusals and the contacts they give are the core's
// (policy/contacts.h, keys/contacts.h; docs/contacts.md describes the file).

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "keys/contacts.h"
#include "policy/contacts.h"
#include "trust/key_files.h"

namespace orsena::cli {

using core::keys::contact_line;

// A contact as the file holds it: the core's entry, and where it stands.
using ContactEntry = core::policy::ListedContact;

// The core's reading of the file's text, and where the file lies.
struct ContactsFile : core::policy::ContactsText {
  std::string path;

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

// Whether `name` can name a contact, and why not, in the tool's words.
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
