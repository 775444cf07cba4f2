/*
 * Reads keys from files or from an argument, and words what goes wrong for the user. read_key does
 * the shared work: it opens the file, bounds its size, reads it into a buffer that is wiped, and
 * has the core parse the bytes as the wanted kind. read_secret_key adds a warning about loose
 * permissions, and read_public_key copies the key out without one. public_key_argument tries hex
 * before it tries a file. public_key_path only works out a name and reads nothing.
 */
#include "trust/key_files.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "words/escape.h"
#include "words/messages.h"

namespace orsena::cli {
namespace {

using core::crypto::SecretKey;
using core::keys::KeyFileError;
using core::keys::KeyFileErrorCode;
using core::keys::kind_name;

// The bytes of a file, wiped when they go.
struct Wiped {
  // A fixed array never reallocates, so no stray copy of the key bytes is left behind by growth.
  std::array<std::uint8_t, core::keys::kKeyFileReadBytes> bytes{};
  std::size_t size = 0;
  // Unlike a plain memset on an object about to go, sodium_memzero is not optimized away. It runs
  // on each return, errors included.
  ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
};

// A key file that was read: the key, and what the permission warning needs.
struct Held {
  SecretKey key;
  bool shared_with_others = false;
  unsigned mode = 0;
};

// The refusal in the tool's words, naming the option that asked for the key; the caller adds the
// path.
std::string cause(const KeyFileError& e, std::string_view option) {
  return core::keys::refusal_text(e, option);
}

std::expected<Held, std::string> read_key(const std::string& path, KeyKind want,
                                          std::string_view option) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(err)));
  }
  // Opening a directory for reading succeeds, so it is caught here to give a clear message.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("is a directory"));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Only a regular file has a size to judge beforehand. Other inputs, such as a pipe, are bounded
  // by the buffer in the loop below.
  if (S_ISREG(st.st_mode) && size > core::keys::kKeyFileMostBytes) {
    ::close(fd);
    return std::unexpected(
        cause(KeyFileError{.code = KeyFileErrorCode::WrongSize, .size = size}, option));
  }
  Wiped file;
  while (file.size < file.bytes.size()) {
    const ssize_t n = ::read(fd, file.bytes.data() + file.size, file.bytes.size() - file.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(err)));
    }
    if (n == 0) break;
    file.size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  auto read = core::keys::read_key_file(std::span(file.bytes).first(file.size), want);
  if (!read) return std::unexpected(cause(read.error(), option));
  // Any group or other permission bit counts: 0640 & 077 is 040 and sets the flag, 0600 gives 0.
  // The mode of a pipe or device is not judged.
  return Held{.key = std::move(read->key),
              .shared_with_others = S_ISREG(st.st_mode) && (st.st_mode & 077) != 0,
              .mode = static_cast<unsigned>(st.st_mode & 07777)};
}

}  // namespace

std::expected<SecretKey, std::string> read_secret_key(const std::string& path, KeyKind want,
                                                      std::string_view option) {
  auto held = read_key(path, want, option);
  if (!held) return std::unexpected(held.error());
  // Comes after the key was accepted, so a file that is refused gives its error without this
  // warning.
  if (held->shared_with_others) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", held->mode);
    warn(path, "other users can access this key file (mode " + std::string(mode) +
                   "); make it private with: chmod 600 " + shell_word(path));
  }
  return std::move(held->key);
}

std::expected<core::crypto::PublicKey, std::string> read_public_key(const std::string& path,
                                                                    std::string_view option) {
  // The permission flag is dropped, since a public key need not be kept from others.
  auto held = read_key(path, KeyKind::SpeakerPublicKey, option);
  if (!held) return std::unexpected(held.error());
  core::crypto::PublicKey pk{};
  std::ranges::copy(held->key.bytes(), pk.begin());
  return pk;
}

std::expected<core::crypto::PublicKey, KeyArgumentError> public_key_argument(
    const std::string& text, std::string_view option) {
  // Hex wins over a file of the same name; such a file can still be reached by writing ./ before
  // it.
  if (auto key = core::keys::hex_key(text)) return *key;
  auto pk = read_public_key(text, option);
  if (pk) return *pk;
  // A name that is no file was most likely meant as hex.
  struct stat st {};
  // read_public_key returns only text, so the path is looked up again to tell a missing file from
  // one that failed. Just the missing one leaves file empty; the rest name the file and its cause.
  if (::stat(text.c_str(), &st) != 0 && errno == ENOENT) {
    return std::unexpected(KeyArgumentError{
        .file = "",
        .cause = std::string(option) +
                 " takes a speaker public key, as 64 hex digits (as orsena pubkey prints it) or "
                 "a public key file (NAME.pub); " +
                 printable(text) + " is neither"});
  }
  return std::unexpected(KeyArgumentError{.file = text, .cause = pk.error()});
}

std::string public_key_path(const std::string& seed_path) {
  const auto slash = seed_path.rfind('/');
  const std::string_view name =
      std::string_view(seed_path).substr(slash == std::string::npos ? 0 : slash + 1);
  // The name must be longer than the suffix: keys/ann.seed gives keys/ann.pub, but keys/.seed
  // gives keys/.seed.pub. Measuring the last component alone keeps the folder from counting
  // towards that length.
  if (name.size() > 5 && name.ends_with(".seed")) {
    return seed_path.substr(0, seed_path.size() - 5) + ".pub";
  }
  return seed_path + ".pub";
}

}  // namespace orsena::cli
