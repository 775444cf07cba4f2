/*
 * Turns the names a command was given, or a file listing such names, into inputs to read. Folders
 * are walked depth first, with the entries of each one sorted. A problem met on the walk becomes
 * an entry with an error in the same list, so one bad folder or file does not stop the rest. Names
 * given directly pass through unchecked, while those found in folders are filtered by name and
 * file type.
 */
#include "system/inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "system/io.h"

namespace orsena::cli {
namespace {

namespace fs = std::filesystem;

bool is_wav_name(const std::string& name) {
  // Without this the subtraction below would wrap around for short names.
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".wav";
}

// A .wav name found in a folder: a regular file to read, or an error that says why it is none.
// Only regular files are read from a folder (a FIFO there could block the run for good); a link
// to a folder is not followed, as no walk may run in a circle.
void add_found(const std::string& path, std::vector<Input>& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, since the lstat below may overwrite errno.
    const int err = errno;
    struct stat link {};
    const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    out.push_back({.path = path,
                   .error = is_link ? "a symbolic link that cannot be followed: " +
                                          std::string(std::strerror(err))
                                    : std::string(std::strerror(err))});
    return;
  }
  // Real folders were entered by add_folder, so this is normally a link to a folder with a .wav
  // name.
  if (S_ISDIR(st.st_mode)) return;
  if (!S_ISREG(st.st_mode)) {
    out.push_back({.path = path,
                   .error = "is " + std::string(file_kind(st.st_mode)) +
                            ", not a regular file; in a folder only regular files are read"});
    return;
  }
  out.push_back({.path = path, .error = std::nullopt});
}

void add_folder(const fs::path& folder, std::vector<Input>& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) {
    out.push_back({.path = folder.string(), .error = ec.message()});
    // Entries read before the error are dropped, so a folder is listed in full or reported as one
    // error.
    return;
  }
  std::ranges::sort(entries, {}, [](const fs::directory_entry& e) { return e.path().filename(); });
  for (const fs::directory_entry& e : entries) {
    std::error_code kind;
    // is_directory follows links, so the second test is what keeps linked folders out.
    if (e.is_directory(kind) && !e.is_symlink(kind)) {
      add_folder(e.path(), out);
    } else if (is_wav_name(e.path().filename().string())) {
      add_found(e.path().string(), out);
    }
  }
}

}  // namespace

std::vector<Input> expand_folders(const std::vector<std::string>& names) {
  std::vector<Input> out;
  for (const std::string& name : names) {
    struct stat st {};
    if (name == kStandardInput || ::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      out.push_back({.path = name, .error = std::nullopt});  // opening it tells what it is
      continue;
    }
    const std::size_t before = out.size();
    add_folder(name, out);
    // An unreadable folder has already added its own error, so it does not get this one as well.
    if (out.size() == before) {
      out.push_back({.path = name, .error = "a folder that holds no .wav file"});
    }
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> read_name_list(const std::string& path) {
  const bool from_stdin = path == kStandardInput;
  std::FILE* in = from_stdin ? stdin : std::fopen(path.c_str(), "rbe");
  if (in == nullptr) return std::unexpected(std::string(std::strerror(errno)));
  std::string text;
  char buf[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
  const bool failed = std::ferror(in) != 0;
  // Taken before fclose, which may change errno.
  const int err = errno;
  if (!from_stdin) std::fclose(in);
  if (failed) return std::unexpected(std::string(std::strerror(err)));
  const char separator = text.find('\0') != std::string::npos ? '\0' : '\n';
  std::vector<std::string> names;
  for (std::size_t at = 0; at < text.size();) {
    // The last name may lack a separator; find then gives npos and min cuts it to the end.
    // "a\n\nb" yields "a", an empty name that is skipped, and "b".
    const std::size_t end = std::min(text.find(separator, at), text.size());
    std::string name = text.substr(at, end - at);
    at = end + 1;
    if (name.empty()) continue;
    // "./-" opens the same file but no longer equals the name that expand_folders takes for
    // standard input.
    names.push_back(name == kStandardInput ? "./-" : std::move(name));
  }
  return names;
}

}  // namespace orsena::cli
