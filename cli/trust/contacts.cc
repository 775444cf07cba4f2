/*
 * Reads, checks and writes a text list of contacts, and guards changes to it with a lock.
 * load_contacts opens the file, tests its type, size, owner and mode, then keeps the text as lines
 * and runs those that are neither blank nor comments through parse_line, which splits a line into
 * fields and checks them. contact_line goes the other way, from an entry to a line. save_contacts
 * writes the lines and not the parsed entries, so a change has to reach the lines first. A run
 * that changes the file takes ContactsLock before it loads and holds it until it has saved.
 */
#include "trust/contacts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "commands/args.h"
#include "text/escape.h"
#include "text/format.h"
#include "text/messages.h"
#include "system/output.h"

namespace orsena::cli {
namespace {

// A contacts file is a few lines a contact; more than this is no contacts file.
constexpr std::uint64_t kMostBytes = std::uint64_t{1} << 20;

// Works on the text alone and never touches the disk: "contacts" gives ".", "/contacts" gives "/",
// and "/a/b" gives "/a".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The fields of a line: words between spaces or tabs, or text in double quotes.
std::expected<std::vector<std::string>, std::string> split_fields(const std::string& line) {
  // There is no escape inside quotes, so a quoted field ends at the next quote. A quote counts
  // only at the start of a field; within a plain word it is an ordinary character. Quotes are the
  // one way to write an empty field.
  std::vector<std::string> out;
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    if (line[at] == '"') {
      const auto end = line.find('"', at + 1);
      if (end == std::string::npos) return std::unexpected(std::string("a quote is not closed"));
      // Without this test, "Ann"speaker would quietly split into two fields.
      if (end + 1 < line.size() && line[end + 1] != ' ' && line[end + 1] != '\t') {
        return std::unexpected(std::string("a closing quote is followed by more than a space"));
      }
      // For the line "Ann B" speaker, at is 0 and end is 6, so five characters from 1 are taken
      // and the scan goes on at 7.
      out.push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
      continue;
    }
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

std::expected<ContactEntry, std::string> parse_line(const std::string& line) {
  auto fields = split_fields(line);
  if (!fields) return std::unexpected(fields.error());
  // Options are a single field, so a space after a comma makes a fifth field and the line is
  // refused.
  if (fields->size() < 3 || fields->size() > 4) {
    return std::unexpected(
        std::string("a contact is a name, speaker or circle, a key and options, if any"));
  }
  ContactEntry c;
  c.name = (*fields)[0];
  if (auto ok = check_contact_name(c.name); !ok) return std::unexpected(ok.error());
  const std::string& kind = (*fields)[1];
  const std::string& key = (*fields)[2];
  if (kind == "speaker") {
    c.kind = KeyKind::SpeakerPublicKey;
    const auto hex = core::keys::hex_key(key);
    if (!hex) {
      return std::unexpected("a speaker's public key is 64 hex digits, not " + printable(key));
    }
    c.public_key = *hex;
  } else if (kind == "circle") {
    c.kind = KeyKind::CircleKey;
    if (key.empty()) return std::unexpected(std::string("a circle needs its key file"));
    c.key_file = key;
  } else {
    return std::unexpected("a contact is a speaker or a circle, not " + printable(kind));
  }
  if (fields->size() == 4) {
    const std::string& options = (*fields)[3];
    // The <= lets a trailing comma be seen: with "strict," the first pass ends at 6 and sets at to
    // 7, which equals the size, so a second pass finds an empty option and refuses it. With plain
    // "strict", at becomes 7, past the size of 6, and the loop stops.
    for (std::size_t at = 0; at <= options.size();) {
      const std::size_t end = std::min(options.find(',', at), options.size());
      const std::string option = options.substr(at, end - at);
      at = end + 1;
      if (option == "always-seals") {
        c.always_seals = true;
      } else if (option == "strict") {
        c.strict = true;
      } else if (option.starts_with("key-id=") && c.kind == KeyKind::CircleKey) {
        // 7 is the length of "key-id=". When the option is given twice, the later id stands.
        auto id = parse_key_id(option.substr(7));
        if (!id) return std::unexpected(id.error());
        c.key_id = *id;
      } else {
        // A key-id given for a speaker ends here too, which is why the message offers it for
        // circles only.
        return std::unexpected("no option " + printable(option) +
                               " (the options are always-seals, strict" +
                               (c.kind == KeyKind::CircleKey ? ", key-id=ID)" : ")"));
      }
    }
  }
  // Tested after the loop so that the two options may come in either order.
  if (c.strict && !c.always_seals) {
    return std::unexpected(std::string("strict goes with always-seals only"));
  }
  return c;
}

// A field as the file writes it: in quotes when it holds a space or could read as a comment.
std::string field(const std::string& text) {
  // Unquoted, an empty field would vanish when split_fields reads the line back, and one with a
  // space would become two.
  const bool quoted = text.empty() || text.starts_with('#') ||
                      text.find_first_of(" \t") != std::string::npos;
  return quoted ? "\"" + text + "\"" : text;
}

}  // namespace

// The match is exact, byte for byte. The pointer leads into contacts, so adding or removing
// entries can leave it dangling.
const ContactEntry* ContactsFile::find(const std::string& name) const {
  for (const ContactEntry& c : contacts) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string ContactsFile::key_file_path(const ContactEntry& circle) const {
  if (circle.key_file.starts_with('/')) return circle.key_file;
  return folder_of(path) + "/" + circle.key_file;
}

std::string default_contacts_path() {
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty value has a null character at index 0, so it falls through to HOME just as a relative
  // path does.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/orsena/contacts";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/orsena/contacts";
  return "";
}

std::expected<void, std::string> check_contact_name(const std::string& name) {
  if (name.empty()) return std::unexpected(std::string("a contact needs a name"));
  // Counts bytes, not characters: 101 letters of two bytes each make 202 and are refused.
  if (name.size() > 200) {
    return std::unexpected(std::string("a contact's name is at most 200 bytes"));
  }
  // A name that printable would alter is refused, so an accepted one appears in messages as it is.
  // The double quote needs its own test, as a quoted field has no way to hold one.
  if (printable(name) != name || name.find('"') != std::string::npos) {
    return std::unexpected("a contact's name holds no double quote, control character or byte "
                           "that is not UTF-8: " +
                           printable(name));
  }
  if (name.starts_with('#') || name.starts_with('-')) {
    return std::unexpected("a contact's name does not start with # or -: " + printable(name));
  }
  return {};
}

std::expected<ContactsFile, std::string> load_contacts(const std::string& path) {
  ContactsFile file;
  file.path = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The path is already set, so the empty list can be filled and saved as a new file.
    if (errno == ENOENT) return file;
    return std::unexpected(std::string(std::strerror(errno)));
  }
  struct stat st {};
  std::string text;
  // Failures are collected here so that the one close below serves every branch.
  std::string failure;
  if (::fstat(fd, &st) != 0) {
    failure = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = "not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > kMostBytes) {
    failure = "larger than a contacts file can be (1 MiB)";
  } else {
    // The spare byte leaves room for a read that returns 0, which is how the loop learns that a
    // file of the expected size has ended.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);
  if (!failure.empty()) return std::unexpected(failure);
  // The mask leaves at most four octal digits, which fit here with their terminating null.
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  // Whoever can change the file chooses whom you trust.
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(std::string("belongs to another user, who so chooses whom you trust; "
                                       "use a contacts file of your own"));
  }
  // Write permission for group or others refuses the file, while read permission only warns: 0664
  // & 022 is 020 and stops here, but 0644 passes and meets the warning below.
  if ((st.st_mode & 022) != 0) {
    return std::unexpected("others can change it (mode " + std::string(mode) +
                           "), and so whom you trust; make it yours alone with: chmod 600 " +
                           shell_word(path));
  }
  if ((st.st_mode & 044) != 0) {
    warn(path, "other users can read your contacts (mode " + std::string(mode) +
                   "); make them private with: chmod 600 " + shell_word(path));
  }
  // "a\nb\n" gives two lines, with no empty third one. A carriage return before the line feed is
  // dropped, so a file saved again has plain line feeds.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.pop_back();
    file.lines.push_back(line);
    at = end + 1;
  }
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const std::string& line = file.lines[i];
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    auto c = parse_line(line);
    if (!c) return std::unexpected("line " + std::to_string(i + 1) + ": " + c.error());
    // Refusing a second use of a name leaves find with a single possible answer.
    if (file.find(c->name) != nullptr) {
      return std::unexpected("line " + std::to_string(i + 1) + ": " + printable(c->name) +
                             " is named twice");
    }
    // An index into lines, from 0, while messages count from 1. It holds only until a line before
    // it is added or removed.
    c->line = i;
    file.contacts.push_back(*std::move(c));
  }
  return file;
}

// Options come out in a fixed order, whatever order they were read in. The key file is written as
// given, not resolved, so a relative path stays relative.
std::string contact_line(const ContactEntry& c) {
  std::string out = field(c.name);
  if (c.kind == KeyKind::CircleKey) {
    out += " circle " + field(c.key_file);
  } else {
    out += " speaker " + to_hex(c.public_key);
  }
  std::string options;
  const auto add = [&options](const std::string& o) {
    options += (options.empty() ? "" : ",") + o;
  };
  if (c.always_seals) add("always-seals");
  if (c.strict) add("strict");
  if (c.key_id) {
    char id[16];
    // An id of 26 becomes 0x0000001a; ten characters and the null fit in the 16 bytes.
    std::snprintf(id, sizeof id, "0x%08x", *c.key_id);
    add(std::string("key-id=") + id);
  }
  return options.empty() ? out : out + " " + options;
}

// Each line gets a line feed, so a last line that had none gains one. Nothing here checks that the
// lock is held; that is up to the caller.
std::expected<void, std::string> save_contacts(const ContactsFile& file) {
  std::string text;
  for (const std::string& line : file.lines) text += line + "\n";
  return write_file_atomic(
      file.path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      {.bits = 0600, .exact = true}, Overwrite::Yes);
}

// The source is left with -1, so only one of the two objects closes the descriptor.
ContactsLock::ContactsLock(ContactsLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ContactsLock::~ContactsLock() {
  if (fd_ >= 0) ::close(fd_);  // closing it lets the lock go
}

// The lock is on the folder because the contacts file may not exist yet. It is advisory and holds
// off only those who also lock the folder.
std::expected<ContactsLock, std::string> ContactsLock::take(const std::string& path) {
  const std::string folder = folder_of(path);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    // An error from the test above is ignored, since this call sets ec afresh. Only a folder that
    // was missing gets mode 0700; one that was there keeps its mode.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return std::unexpected("cannot make the folder " + printable(folder) + ": " + ec.message());
    }
    ::chmod(folder.c_str(), 0700);
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(printable(folder) + ": " + std::strerror(errno));
  // Waits until the current holder lets go, and starts again if a signal interrupts the wait. A
  // second take on the same folder while this process holds the first would wait on itself.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Kept because close may change errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected("cannot lock " + printable(folder) + ": " + std::strerror(err));
  }
  return ContactsLock(fd);
}

}  // namespace orsena::cli
