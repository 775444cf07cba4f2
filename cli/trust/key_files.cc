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

#include "text/escape.h"
#include "text/format.h"
#include "text/messages.h"
#include "crypto/key_id.h"

namespace orsena::cli {
namespace {

using core::crypto::SecretKey;
constexpr std::size_t kSize = SecretKey::kSize;
constexpr std::size_t kHexSize = 2 * kSize;
// Longer than the longest key file: a typed one is two lines of some 50 and 64 characters.
constexpr std::size_t kMostBytes = 256;

constexpr KeyKind kKinds[] = {KeyKind::SpeakerSeed, KeyKind::SpeakerPublicKey,
                              KeyKind::CircleKey};

std::string header_line(KeyKind kind, std::uint32_t id) {
  return "orsena " + std::string(key_kind_name(kind)) + ", key id " + key_id_text(id);
}

// The bytes of a file, wiped when they go.
struct Wiped {
  std::array<std::uint8_t, kMostBytes + 1> bytes{};
  std::size_t size = 0;
  ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
  [[nodiscard]] std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes.data()), size};
  }
};

// What a key file holds: the key, and its kind when the file says it.
struct Held {
  SecretKey key;
  std::optional<KeyKind> kind;
  bool shared_with_others = false;
  unsigned mode = 0;
};

std::string wrong_form(const std::string& held) {
  return "a key file holds exactly 32 bytes, 64 hex digits and an optional line feed, or the two "
         "lines orsena keygen writes; this one holds " +
         held;
}

// 64 hex digits as a key.
bool hex_key(std::string_view hex, SecretKey& key) {
  if (hex.size() != kHexSize) return false;
  const bool all_hex = std::ranges::all_of(hex, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!all_hex) return false;
  return sodium_hex2bin(key.writable().data(), kSize, hex.data(), hex.size(), nullptr, nullptr,
                        nullptr) == 0;
}

// The first line of a typed key file: its kind, and the key id it names.
std::expected<std::pair<KeyKind, std::string>, std::string> parse_header(std::string_view line) {
  for (KeyKind kind : kKinds) {
    const std::string head = "orsena " + std::string(key_kind_name(kind)) + ", key id ";
    if (line.starts_with(head)) return std::pair{kind, std::string(line.substr(head.size()))};
  }
  return std::unexpected("its first line names no kind of key orsena knows (\"" +
                         printable(std::string(line.substr(0, 60))) +
                         "\"); it takes a speaker seed, a speaker public key or a circle key");
}

std::expected<Held, std::string> read_key(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(err)));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("is a directory"));
  }
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMostBytes) {
    ::close(fd);
    return std::unexpected(wrong_form(std::to_string(st.st_size) + " bytes"));
  }
  // One byte more than the longest key file tells a longer file, or a device that never ends,
  // from a key.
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
  if (file.size > kMostBytes) return std::unexpected(wrong_form("more"));

  Held held;
  held.mode = static_cast<unsigned>(st.st_mode & 07777);
  held.shared_with_others = S_ISREG(st.st_mode) && (st.st_mode & 077) != 0;
  if (file.size == kSize) {
    std::copy_n(file.bytes.begin(), kSize, held.key.writable().begin());
    return held;
  }
  // Text: one or two lines, ended by a line feed (or by a carriage return and a line feed, as
  // a file saved on Windows has them) or not at all.
  std::string_view text = file.text();
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  std::string_view hex = text;
  std::string named_id;
  if (const auto lf = text.find('\n'); lf != std::string_view::npos) {
    std::string_view first = text.substr(0, lf);
    if (first.ends_with('\r')) first.remove_suffix(1);
    auto header = parse_header(first);
    if (!header) return std::unexpected(header.error());
    held.kind = header->first;
    named_id = header->second;
    hex = text.substr(lf + 1);
  } else if (text.starts_with("orsena ")) {
    return std::unexpected(std::string("holds the first line of a key file, and no key after it"));
  }
  if (!hex_key(hex, held.key)) {
    if (held.kind) {
      return std::unexpected("its second line must be the " +
                             std::string(key_kind_name(*held.kind)) +
                             " as 64 hex digits, and is not");
    }
    if (hex.size() == kHexSize) {
      return std::unexpected(std::string(
          "a key file of 64 characters holds a key as hex digits, and these are not all hex"));
    }
    return std::unexpected(wrong_form(std::to_string(file.size) + " bytes"));
  }
  if (held.kind) {
    // The id in the first line is checked against the key: an edit to either shows.
    const std::uint32_t id = key_file_id(*held.kind, held.key.bytes());
    if (named_id != key_id_text(id)) {
      return std::unexpected("its first line names key id " + printable(named_id) +
                             ", and the key in it has key id " + key_id_text(id) +
                             ": one of the two lines was changed");
    }
  }
  return held;
}

// "holds a speaker public key, and --seed takes a speaker seed", with what to do instead.
std::string wrong_kind(KeyKind held, KeyKind want, std::string_view option) {
  std::string out = "holds a " + std::string(key_kind_name(held)) + ", and " +
                    std::string(option) + " takes a " + std::string(key_kind_name(want));
  if (held == KeyKind::SpeakerPublicKey && want == KeyKind::SpeakerSeed) {
    out += " (a public key checks seals; only the seed it was made from makes them)";
  } else if (held == KeyKind::SpeakerSeed && want == KeyKind::SpeakerPublicKey) {
    out += " (give its public key instead, the .pub file keygen wrote beside it; a seed is "
           "never shared)";
  }
  return out;
}

}  // namespace

std::string_view key_kind_name(KeyKind kind) noexcept {
  switch (kind) {
    case KeyKind::SpeakerSeed:
      return "speaker seed";
    case KeyKind::SpeakerPublicKey:
      return "speaker public key";
    case KeyKind::CircleKey:
      return "circle key";
  }
  return "key";
}

std::uint32_t key_file_id(KeyKind kind, std::span<const std::uint8_t, 32> key) {
  core::crypto::PublicKey pk{};
  switch (kind) {
    case KeyKind::SpeakerSeed:
      return core::crypto::public_key_id(core::crypto::ed25519_public(SecretKey(key)));
    case KeyKind::SpeakerPublicKey:
      std::ranges::copy(key, pk.begin());
      return core::crypto::public_key_id(pk);
    case KeyKind::CircleKey:
      return core::crypto::circle_key_id(SecretKey(key));
  }
  return 0;
}

std::string key_file_text(KeyKind kind, std::span<const std::uint8_t, 32> key) {
  return header_line(kind, key_file_id(kind, key)) + "\n" + to_hex(key) + "\n";
}

std::expected<SecretKey, std::string> read_secret_key(const std::string& path, KeyKind want,
                                                      std::string_view option) {
  auto held = read_key(path);
  if (!held) return std::unexpected(held.error());
  const KeyKind kind = held->kind.value_or(want);
  if (kind != want) return std::unexpected(wrong_kind(kind, want, option));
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
  auto held = read_key(path);
  if (!held) return std::unexpected(held.error());
  const KeyKind kind = held->kind.value_or(KeyKind::SpeakerPublicKey);
  if (kind != KeyKind::SpeakerPublicKey) {
    return std::unexpected(wrong_kind(kind, KeyKind::SpeakerPublicKey, option));
  }
  core::crypto::PublicKey pk{};
  std::ranges::copy(held->key.bytes(), pk.begin());
  return pk;
}

std::expected<core::crypto::PublicKey, KeyArgumentError> public_key_argument(
    const std::string& text, std::string_view option) {
  SecretKey key;
  if (hex_key(text, key)) {
    core::crypto::PublicKey pk{};
    std::ranges::copy(key.bytes(), pk.begin());
    return pk;
  }
  auto pk = read_public_key(text, option);
  if (pk) return *pk;
  // A name that is no file was most likely meant as hex.
  struct stat st {};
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
  if (name.size() > 5 && name.ends_with(".seed")) {
    return seed_path.substr(0, seed_path.size() - 5) + ".pub";
  }
  return seed_path + ".pub";
}

}  // namespace orsena::cli
