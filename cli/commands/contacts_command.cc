// orsena contacts add|list|remove.

#include <cstdio>
#include <filesystem>

#include "rows/args.h"
#include "commands/commands.h"
#include "words/escape.h"
#include "words/numbers.h"
#include "words/messages.h"
#include "trust/contacts_file.h"
#include "crypto/key_id.h"
#include "policy/contacts.h"
#include "words/help.h"
#include "trust/key_files.h"

namespace orsena::cli {
namespace {

// Lists, adds and removes the contacts that tie a name to a speaker's public key or to a circle's
// key file. contacts_command settles the file's path, refuses options that only add takes, and
// lets the first operand choose the function. add and remove take the ContactsLock before they
// load the file and hold it until they return, so loading, changing and saving are one step among
// runs that take the lock. list loads without the lock, and path prints the path without opening
// the file. A misused command line goes to usage_error, while a failure with a file goes to fail
// with the path it concerns.
std::string contacts_path(const CommandLine& given) {
  return given.contacts.value_or(default_contacts_path());
}

// What `list` and `add` say of a contact, after its name.
std::string describe(const ContactsFile& file, const ContactEntry& c) {
  std::string out;
  if (c.kind == KeyKind::SpeakerPublicKey) {
    out = "speaker, public key " + to_hex(c.public_key) + ", key id " +
          key_id_text(core::crypto::public_key_id(c.public_key));
  } else {
    out = "circle, key file " + printable(c.key_file);
    // A key id kept in the entry is shown without opening the key file. Otherwise the key is read
    // and its id computed. A key that cannot be read does not stop the listing: `key` is still in
    // scope in the last branch, which prints its error in brackets.
    if (c.key_id) {
      out += ", key id " + key_id_text(*c.key_id);
    } else if (auto key = read_secret_key(file.key_file_path(c), KeyKind::CircleKey,
                                          "the contact " + printable(c.name));
               key) {
      out += ", key id " + key_id_text(core::crypto::circle_key_id(*key));
    } else {
      out += " (" + key.error() + ")";
    }
  }
  if (c.always_seals) out += c.strict ? ", always seals (strict)" : ", always seals";
  return out;
}

// Checks the options and reads the key before taking the lock, so the lock covers just the load,
// the comparison with the other contacts and the save. The operands include the word "add" itself,
// so one name makes two.
int add(const CommandLine& given, const std::string& path) {
  if (given.operands.size() != 2) return usage_error("contacts", "add takes one name");
  ContactEntry c;
  c.name = given.operands[1];
  if (auto ok = check_contact_name(c.name); !ok) return usage_error("contacts", ok.error());
  const auto pin = given.pin;
  const auto circle = given.circle_key;
  // Equal has_value() means both were given or neither, and past this point exactly one of the two
  // is set. The later branches rely on that when they dereference `pin` or `circle`.
  if (pin.has_value() == circle.has_value()) {
    return usage_error("contacts", pin ? "add takes --pin or --circle-key, not both"
                                       : "add needs --pin KEY (a speaker) or --circle-key FILE "
                                         "(a circle)");
  }
  if (pin && given.key_id.has_value()) {
    return usage_error("contacts", "--key-id goes with --circle-key only");
  }
  if (given.strict && !given.always_seals) {
    return usage_error("contacts", "--strict goes with --always-seals only");
  }
  c.always_seals = given.always_seals;
  c.strict = given.strict;
  std::optional<core::crypto::SecretKey> circle_key;
  if (pin) {
    auto pk = public_key_argument(*pin, "--pin");
    if (!pk) {
      // An error without a file name lies in the argument's own text and is a usage error; with
      // one, it lies in the file the argument named, and that file is reported.
      return pk.error().file.empty() ? usage_error("contacts", pk.error().cause)
                                     : fail(pk.error().file, pk.error().cause);
    }
    c.public_key = *pk;
  } else {
    // Only this branch sets the kind; a pinned speaker keeps the one a new ContactEntry starts
    // with.
    c.kind = KeyKind::CircleKey;
    auto key = read_secret_key(*circle, KeyKind::CircleKey, "--circle-key");
    if (!key) return fail(*circle, key.error());
    // Stays empty without --key-id, and describe then works the id out from the key file.
    c.key_id = given.key_id;
    circle_key = *std::move(key);
    // The file is named where it is, whatever folder a later run starts in.
    std::error_code ec;
    // Run in /home/u/x, "../keys/a.key" is stored as /home/u/keys/a.key. The normalising works on
    // the text alone and does not follow symbolic links.
    c.key_file = std::filesystem::absolute(*circle, ec).lexically_normal().string();
    if (ec) return fail(*circle, ec.message());
    // Tested on the absolute path, so a quote or line break in a parent folder's name is caught
    // even when the argument itself has none.
    if (c.key_file.find_first_of("\"\n\r") != std::string::npos) {
      return fail(*circle, "a key file whose path holds a double quote or a line break cannot "
                           "be named in the contacts file");
    }
  }

  // Must come before load_contacts. Were the file loaded first, two runs could start from the same
  // lines and the later save would drop the contact the earlier one added.
  auto lock = ContactsLock::take(path);
  if (!lock) return fail(path, lock.error());
  auto file = load_contacts(path);
  if (!file) return fail(path, file.error());
  // Lets add_contact ask for the key of another circle contact; a key file is read only when it
  // asks. A key that cannot be read gives nullopt, so one missing file does not by itself make
  // this lambda fail the add.
  const auto key_of = [&](const ContactEntry& other) -> std::optional<core::crypto::SecretKey> {
    auto key = read_secret_key(file->key_file_path(other), KeyKind::CircleKey,
                               "the contact " + printable(other.name));
    if (!key) return std::nullopt;
    return *std::move(key);
  };
  if (auto added = core::policy::add_contact(*file, c, circle_key, key_of); !added) {
    std::string why = core::policy::taken_text(added.error());
    // Only a clash of names is solved by removing the old entry, so only then is the command
    // shown, with the name quoted for a shell.
    if (added.error().what == core::policy::Taken::What::Name) {
      why += "; remove it first: orsena contacts remove ";
      why += shell_word(c.name);
    }
    return fail(path, why);
  }
  if (auto saved = save_contacts(*file); !saved) return fail(path, saved.error());
  std::printf("added %s to %s: %s\n", printable(c.name).c_str(), printable(path).c_str(),
              describe(*file, c).c_str());
  return 0;
}

int list(const CommandLine& given, const std::string& path) {
  if (given.operands.size() != 1) return usage_error("contacts", "list takes no name");
  auto file = load_contacts(path);
  if (!file) return fail(path, file.error());
  for (const ContactEntry& c : file->contacts) {
    std::printf("%s: %s\n", printable(c.name).c_str(), describe(*file, c).c_str());
  }
  return 0;
}

int remove(const CommandLine& given, const std::string& path) {
  if (given.operands.size() != 2) return usage_error("contacts", "remove takes one name");
  const std::string& name = given.operands[1];
  auto lock = ContactsLock::take(path);
  if (!lock) return fail(path, lock.error());
  auto file = load_contacts(path);
  if (!file) return fail(path, file.error());
  const ContactEntry* c = file->find(name);
  if (c == nullptr) return fail(path, "no contact named " + printable(name));
  // `line` is the entry's zero-based index among the file's lines, and just that line goes. The
  // parsed contacts are not renumbered, so entries further down would be one off if their `line`
  // were used after this.
  file->lines.erase(file->lines.begin() + static_cast<std::ptrdiff_t>(c->line));
  if (auto saved = save_contacts(*file); !saved) return fail(path, saved.error());
  std::printf("removed %s from %s\n", printable(name).c_str(), printable(path).c_str());
  return 0;
}

// The file's path as it is, for a program (orsena.batch) that reads the file itself and would
// otherwise keep its own copy of where the tool looks.
int path_of(const CommandLine& given, const std::string& path) {
  if (given.operands.size() != 1) return usage_error("contacts", "path takes no name");
  // Written raw, not through printable(), because a program needs the exact bytes to open the
  // file; the one addition is the line break at the end.
  const std::string line = path + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

}  // namespace

int contacts_command(const CommandLine& given) {
  const std::string path = contacts_path(given);
  if (path.empty()) {
    return usage_error("contacts",
                       "neither XDG_CONFIG_HOME nor HOME names a folder: give --contacts FILE");
  }
  const std::string what = given.operands.empty() ? "" : given.operands[0];
  // Refuses, for example, `contacts list --pin KEY` instead of silently ignoring the key. An empty
  // `what` is caught here too, so options without a subcommand get this message and not the list
  // of subcommands.
  if (what != "add" && (given.pin || given.circle_key || given.key_id || given.always_seals ||
                        given.strict)) {
    return usage_error("contacts", "the options of a contact go with add only");
  }
  if (what == "add") return add(given, path);
  if (what == "list") return list(given, path);
  if (what == "remove") return remove(given, path);
  if (what == "path") return path_of(given, path);
  return usage_error("contacts", what.empty() ? "needs add, list, remove or path"
                                              : "knows add, list, remove and path, not " +
                                                    printable(what));
}

}  // namespace orsena::cli
