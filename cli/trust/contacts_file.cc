/*
 * Handles the contacts file on disk and leaves the meaning of its text to the core. load_contacts
 * opens the file, checks its type, size, owner and mode, and passes the text to read_contacts,
 * whose result becomes the base part of ContactsFile. save_contacts writes the lines back whole,
 * without looking at the parsed contacts. A change is made by taking ContactsLock, loading,
 * editing the lines, saving, and only then letting the lock go.
 */
#include "trust/contacts_file.h"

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

#include "rows/args.h"
#include "words/escape.h"
#include "words/messages.h"
#include "system/output.h"

namespace orsena::cli {
namespace {

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string ContactsFile::key_file_path(const ContactEntry& circle) const {
  // An absolute path is used as it stands. With the contacts file at /a/contacts, keys/b becomes
  // /a/keys/b.
  if (circle.key_file.starts_with('/')) return circle.key_file;
  return folder_of(path) + "/" + circle.key_file;
}

std::string default_contacts_path() {
  // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/orsena/contacts";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/orsena/contacts";
  return "";
}

std::expected<void, std::string> check_contact_name(const std::string& name) {
  // The qualified name matters: unqualified, this function would call itself. The core's error is
  // a value, turned into a sentence here.
  if (auto ok = core::keys::check_contact_name(name); !ok) {
    return std::unexpected(core::policy::refusal_text(ok.error()));
  }
  return {};
}

std::expected<ContactsFile, std::string> load_contacts(const std::string& path) {
  ContactsFile file;
  file.path = path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // An absent file is no failure: the caller gets an empty list that already knows its path.
    if (errno == ENOENT) return file;
    return std::unexpected(std::string(std::strerror(errno)));
  }
  struct stat st {};
  std::string text;
  std::string failure;
  // Asks the open descriptor rather than the path, so the checks concern the very file that is
  // read, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    failure = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = "not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > core::policy::kContactsMostBytes) {
    failure = core::policy::kContactsTooLarge;
  } else {
    // One byte above the reported size, so that an unchanged file ends the loop with a read of 0
    // and not with a full buffer.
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
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  // Whoever can change the file chooses whom you trust.
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(std::string("belongs to another user, who so chooses whom you trust; "
                                       "use a contacts file of your own"));
  }
  // 022 covers writing by group and others. Mode 0620 is refused here, whereas 0640 only draws the
  // warning below.
  if ((st.st_mode & 022) != 0) {
    return std::unexpected("others can change it (mode " + std::string(mode) +
                           "), and so whom you trust; make it yours alone with: chmod 600 " +
                           shell_word(path));
  }
  if ((st.st_mode & 044) != 0) {
    warn(path, "other users can read your contacts (mode " + std::string(mode) +
                   "); make them private with: chmod 600 " + shell_word(path));
  }
  auto read = core::policy::read_contacts(text);
  if (!read) return std::unexpected(std::move(read.error()));
  // Assigns the base part alone, so the path set at the start stays.
  static_cast<core::policy::ContactsText&>(file) = *std::move(read);
  return file;
}

std::expected<void, std::string> save_contacts(const ContactsFile& file) {
  std::string text;
  // Adds a line feed to each line, the last included; an empty list writes an empty file.
  for (const std::string& line : file.lines) text += line + "\n";
  return write_file_atomic(
      file.path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      {.bits = 0600, .exact = true}, Overwrite::Yes);
}

// Taking the descriptor out of the source keeps its destructor from closing it and so dropping the
// lock early.
ContactsLock::ContactsLock(ContactsLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ContactsLock::~ContactsLock() {
  if (fd_ >= 0) ::close(fd_);  // closing it lets the lock go
}

std::expected<ContactsLock, std::string> ContactsLock::take(const std::string& path) {
  const std::string folder = folder_of(path);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    // Missing parent folders are made as well, but the chmod below reaches only the innermost one.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return std::unexpected("cannot make the folder " + printable(folder) + ": " + ec.message());
    }
    ::chmod(folder.c_str(), 0700);
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(printable(folder) + ": " + std::strerror(errno));
  // Blocks while another run holds the lock; a signal only makes it ask again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    return std::unexpected("cannot lock " + printable(folder) + ": " + std::strerror(err));
  }
  return ContactsLock(fd);
}

}  // namespace orsena::cli
