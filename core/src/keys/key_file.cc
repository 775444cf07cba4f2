#include "keys/key_file.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

#include "crypto/key_id.h"
#include "keys/texts.h"

namespace orsena::core::keys {
namespace {

using crypto::SecretKey;
constexpr std::size_t kSize = SecretKey::kSize;
constexpr std::size_t kHexSize = 2 * kSize;
// Enough of an unknown first line to recognise it in a message, and no more.
constexpr std::size_t kLineShown = 60;

constexpr KeyKind kKinds[] = {KeyKind::SpeakerSeed, KeyKind::SpeakerPublicKey,
                              KeyKind::CircleKey};

// "orsena speaker seed, key id ": the first line up to the id.
std::string head(KeyKind kind) {
  return "orsena " + std::string(kind_name(kind)) + ", key id ";
}

// 64 hex digits into `out`; false, and `out` untouched but for what libsodium wrote, if not.
bool decode_hex(std::string_view hex, std::span<std::uint8_t, kSize> out) noexcept {
  if (hex.size() != kHexSize) return false;
  const bool all_hex = std::ranges::all_of(hex, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  return all_hex && sodium_hex2bin(out.data(), kSize, hex.data(), hex.size(), nullptr, nullptr,
                                   nullptr) == 0;
}

KeyFileError error(KeyFileErrorCode code) { return KeyFileError{.code = code}; }

}  // namespace

std::string_view message(KeyFileErrorCode code) noexcept {
  return text::lookup<KeyFileErrorCode>(kKeyFileErrorMessages, code, "not a key file");
}

std::string_view kind_name(KeyKind kind) noexcept {
  return text::lookup<KeyKind>(kKindNames, kind, "key");
}

std::string key_id_text(std::uint32_t key_id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08x (%u)", key_id, key_id);
  return buf;
}

std::optional<std::uint32_t> key_id_from_text(std::string_view text) noexcept {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::string_view digits = hex ? text.substr(2) : text;
  if (digits.empty() || (hex && digits.size() > 8)) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::uint32_t key_id(KeyKind kind, std::span<const std::uint8_t, 32> key) {
  crypto::PublicKey pk{};
  switch (kind) {
    case KeyKind::SpeakerSeed:
      return crypto::public_key_id(crypto::ed25519_public(SecretKey(key)));
    case KeyKind::SpeakerPublicKey:
      std::ranges::copy(key, pk.begin());
      return crypto::public_key_id(pk);
    case KeyKind::CircleKey:
      return crypto::circle_key_id(SecretKey(key));
  }
  return 0;
}

std::string key_file_text(KeyKind kind, std::span<const std::uint8_t, 32> key) {
  std::string hex(kHexSize + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
  hex.pop_back();
  std::string text = head(kind) + key_id_text(key_id(kind, key)) + "\n" + hex + "\n";
  sodium_memzero(hex.data(), hex.size());
  return text;
}

std::optional<std::array<std::uint8_t, 32>> hex_key(std::string_view text) noexcept {
  std::array<std::uint8_t, 32> key{};
  if (!decode_hex(text, key)) return std::nullopt;
  return key;
}

std::expected<KeyFile, KeyFileError> read_key_file(std::span<const std::uint8_t> bytes,
                                                   KeyKind want) {
  if (bytes.size() > kKeyFileMostBytes) return std::unexpected(error(KeyFileErrorCode::WrongSize));
  KeyFile file{.kind = want, .typed = false, .key = {}};
  if (bytes.size() == kSize) {
    std::ranges::copy(bytes, file.key.writable().begin());
    return file;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (looks_like_ssh_public_key(text)) {
    auto pk = ssh_ed25519_public_key(text);
    if (!pk) {
      KeyFileError e = error(KeyFileErrorCode::SshKey);
      e.ssh = pk.error();
      return std::unexpected(std::move(e));
    }
    if (want != KeyKind::SpeakerPublicKey) {
      KeyFileError e = error(KeyFileErrorCode::WrongKind);
      e.found = KeyKind::SpeakerPublicKey;
      e.wanted = want;
      return std::unexpected(std::move(e));
    }
    file.kind = KeyKind::SpeakerPublicKey;
    file.typed = true;
    std::ranges::copy(*pk, file.key.writable().begin());
    return file;
  }
  // Text: one or two lines, ended by a line feed (or by a carriage return and a line feed, as a
  // file saved on Windows has them) or not at all.
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  std::string_view hex = text;
  std::string_view named_id;
  if (const auto lf = text.find('\n'); lf != std::string_view::npos) {
    std::string_view first = text.substr(0, lf);
    if (first.ends_with('\r')) first.remove_suffix(1);
    const auto kind = std::ranges::find_if(
        kKinds, [&](KeyKind k) { return first.starts_with(head(k)); });
    if (kind == std::end(kKinds)) {
      KeyFileError e = error(KeyFileErrorCode::UnknownKind);
      e.line = first.substr(0, kLineShown);
      return std::unexpected(std::move(e));
    }
    file.kind = *kind;
    file.typed = true;
    named_id = first.substr(head(*kind).size());
    hex = text.substr(lf + 1);
  } else if (text.starts_with("orsena ")) {
    return std::unexpected(error(KeyFileErrorCode::NoKeyLine));
  }
  if (!decode_hex(hex, file.key.writable())) {
    KeyFileError e = error(file.typed               ? KeyFileErrorCode::BadKeyLine
                           : hex.size() == kHexSize ? KeyFileErrorCode::NotHex
                                                    : KeyFileErrorCode::WrongSize);
    if (e.code == KeyFileErrorCode::BadKeyLine) e.found = file.kind;
    if (e.code == KeyFileErrorCode::WrongSize) e.size = bytes.size();
    return std::unexpected(std::move(e));
  }
  if (file.typed) {
    // The id in the first line is checked against the key: an edit to either shows.
    const std::uint32_t id = key_id(file.kind, file.key.bytes());
    if (named_id != key_id_text(id)) {
      KeyFileError e = error(KeyFileErrorCode::IdMismatch);
      e.named_id = named_id;
      e.id = id;
      return std::unexpected(std::move(e));
    }
  }
  if (file.kind != want) {
    KeyFileError e = error(KeyFileErrorCode::WrongKind);
    e.found = file.kind;
    e.wanted = want;
    return std::unexpected(std::move(e));
  }
  return file;
}

}  // namespace orsena::core::keys
