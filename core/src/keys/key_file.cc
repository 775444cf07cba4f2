#include "keys/key_file.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

#include "crypto/key_id.h"
#include "keys/texts.h"

#include "text/utf8.h"

namespace orsena::core::keys {
namespace {

using crypto::SecretKey;
constexpr std::size_t kSize = SecretKey::kSize;
constexpr std::size_t kHexSize = 2 * kSize;

// The kinds a first line is matched against; one left out here could be written but not read back.
constexpr KeyKind kKinds[] = {KeyKind::SpeakerSeed, KeyKind::SpeakerPublicKey,
                              KeyKind::CircleKey};

// "orsena speaker seed, key id ": the first line up to the id.
std::string head(KeyKind kind) {
  return "orsena " + std::string(kind_name(kind)) + ", key id ";
}

// 64 hex digits into `out`; false, and `out` untouched but for what libsodium wrote, if not.
bool decode_hex(std::string_view hex, std::span<std::uint8_t, kSize> out) noexcept {
  // With the length fixed at 64, the digits fill the 32 bytes exactly, and text with any other
  // character is refused before libsodium sees it.
  if (hex.size() != kHexSize) return false;
  const bool all_hex = std::ranges::all_of(hex, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  return all_hex && sodium_hex2bin(out.data(), kSize, hex.data(), hex.size(), nullptr, nullptr,
                                   nullptr) == 0;
}

KeyFileError error(KeyFileErrorCode code) { return KeyFileError{.code = code}; }

// "0x3d054a7e (1023756926)" in form: 0x, 8 lower-case hex digits, a space and 1 to 10 decimal
// digits in brackets, the numbers perhaps not the same.
bool id_form(std::string_view text) noexcept {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.size() < 14 || text.size() > 23 || !text.starts_with("0x") ||
      text.substr(10, 2) != " (" || !text.ends_with(')')) {
    return false;
  }
  return std::ranges::all_of(text.substr(2, 8), hex) &&
         std::ranges::all_of(text.substr(12, text.size() - 13), digit);
}

// The first two lines of a text, without their line ends, and how many lines it has. A line
// ends with a line feed, or a carriage return and a line feed; the last may end with neither.
struct Lines {
  std::string_view first;
  std::string_view second;
  std::size_t count = 0;
};

Lines lines_of(std::string_view text) {
  Lines out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? lf : lf - at);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (out.count == 0) out.first = line;
    if (out.count == 1) out.second = line;
    ++out.count;
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  return out;
}

}  // namespace

std::string_view message(KeyFileErrorCode code) noexcept {
  return text::lookup<KeyFileErrorCode>(kKeyFileErrorMessages, code, "not a key file");
}

std::string_view kind_name(KeyKind kind) noexcept {
  return text::lookup<KeyKind>(kKindNames, kind, "key");
}

std::string key_id_text(std::uint32_t key_id) {
  char buf[32];
  // The fixed width gives each id a single spelling, which read_key_file relies on when it
  // compares ids as text.
  std::snprintf(buf, sizeof buf, "0x%08x (%u)", key_id, key_id);
  return buf;
}

std::optional<std::uint32_t> key_id_from_text(std::string_view text) noexcept {
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::string_view digits = hex ? text.substr(2) : text;
  // Leading zeros count towards the eight hex digits, so 0x000000001 is refused although its value
  // is 1. Decimal text has no such limit.
  if (digits.empty() || (hex && digits.size() > 8)) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : digits) {
    // Stays -1 for a character outside the base, so 1a without 0x is refused at the a, as is a
    // sign or a space.
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    // Testing after each digit keeps v below 2^32 before the next step, so the 64-bit product
    // cannot wrap. 4294967296 is refused at its last digit, when 429496729 * 10 + 6 passes the
    // limit.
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
  // Reached only by a value outside the enumeration, as each kind returns above.
  return 0;
}

std::string key_file_text(KeyKind kind, std::span<const std::uint8_t, 32> key) {
  std::string hex(kHexSize + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
  hex.pop_back();
  std::string text = head(kind) + key_id_text(key_id(kind, key)) + "\n" + hex + "\n";
  // The digits may spell a secret, so this copy is wiped. The returned text still holds them, and
  // for a seed or a circle key the caller must guard it as the key itself.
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
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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
  // Text: one line (an untyped key) or two (a typed file), each ended by a line feed (or by a
  // carriage return and a line feed, as a file saved on Windows has them), the last one perhaps
  // by nothing. Nothing more: a line after the key, blank or not, is refused by its number
  // rather than skipped, as the format has no comments and a reader that skipped some would
  // take files that another reader refuses.
  const Lines lines = lines_of(text);
  if (lines.count == 0) {
    KeyFileError e = error(KeyFileErrorCode::WrongSize);
    e.size = bytes.size();
    return std::unexpected(std::move(e));
  }
  const std::string_view first = lines.first;
  const auto kind =
      std::ranges::find_if(kKinds, [&](KeyKind k) { return first.starts_with(head(k)); });
  std::string_view hex = first;
  std::size_t key_line = 1;
  if (kind != std::end(kKinds)) {
    file.kind = *kind;
    file.typed = true;
    if (lines.count == 1) return std::unexpected(error(KeyFileErrorCode::NoKeyLine));
    hex = lines.second;
    key_line = 2;
  } else if (lines.count > 1 && !decode_hex(first, file.key.writable())) {
    // Neither a first line of a kind nor a key: what it is is not shown, as it may well be a
    // key of a form this reader does not know.
    KeyFileError e = error(KeyFileErrorCode::UnknownKind);
    e.line = 1;
    return std::unexpected(std::move(e));
  } else if (lines.count == 1 && first.starts_with("orsena ")) {
    return std::unexpected(error(KeyFileErrorCode::NoKeyLine));
  }
  if (!decode_hex(hex, file.key.writable())) {
    KeyFileError e = error(file.typed               ? KeyFileErrorCode::BadKeyLine
                           : hex.size() == kHexSize ? KeyFileErrorCode::NotHex
                                                    : KeyFileErrorCode::WrongSize);
    if (e.code == KeyFileErrorCode::BadKeyLine) {
      e.found = file.kind;
      e.line = 2;
    }
    if (e.code == KeyFileErrorCode::WrongSize) e.size = bytes.size();
    return std::unexpected(std::move(e));
  }
  if (lines.count > key_line) {
    KeyFileError e = error(KeyFileErrorCode::TextAfterKey);
    e.line = key_line + 1;
    return std::unexpected(std::move(e));
  }
  if (file.typed) {
    // The id in the first line is checked against the key: an edit to either shows.
    const std::uint32_t id = key_id(file.kind, file.key.bytes());
    const std::string_view named_id = first.substr(head(file.kind).size());
    if (named_id != key_id_text(id)) {
      KeyFileError e = error(KeyFileErrorCode::IdMismatch);
      e.id = id;
      // Shown only when it is in the form of a key id as orsena writes one: anything else may
      // be a key.
      if (id_form(named_id)) e.named_id = named_id;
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

namespace {

// "holds a speaker public key, and --seed takes a speaker seed", with what to do instead.
std::string wrong_kind(KeyKind held, KeyKind want, std::string_view option) {
  std::string out = "holds a " + std::string(kind_name(held)) +
                    (option.empty() ? ", where a " : ", and " + std::string(option) + " takes a ") +
                    std::string(kind_name(want)) + (option.empty() ? " is needed" : "");
  if (held == KeyKind::SpeakerPublicKey && want == KeyKind::SpeakerSeed) {
    out += " (a public key checks seals; only the seed it was made from makes them)";
  } else if (held == KeyKind::SpeakerSeed && want == KeyKind::SpeakerPublicKey) {
    out += " (give its public key instead, the .pub file keygen wrote beside it; a seed is "
           "never shared)";
  }
  return out;
}

}  // namespace

std::string refusal_text(const KeyFileError& e, std::string_view option) {
  const std::string head(message(e.code));
  switch (e.code) {
    case KeyFileErrorCode::WrongSize:
      return head + "; this one holds " + (e.size ? std::to_string(*e.size) + " bytes" : "more");
    case KeyFileErrorCode::UnknownKind:
      // The line is not shown: it may be a key.
      return head + "; it takes a speaker seed, a speaker public key or a circle key";
    case KeyFileErrorCode::BadKeyLine:
      return "its second line must be the " + std::string(kind_name(e.found)) +
             " as 64 hex digits, and is not";
    case KeyFileErrorCode::IdMismatch:
      return "its first line names " +
             (e.named_id.empty() ? std::string("no key id in the form orsena writes")
                                 : "key id " + text::printable(e.named_id)) +
             ", and the key in it has key id " + key_id_text(e.id) +
             ": one of the two lines was changed";
    case KeyFileErrorCode::TextAfterKey:
      return "line " + std::to_string(e.line) +
             " follows the key, and a key file ends with its key: a blank line or a comment is "
             "no part of one; delete the lines after the key";
    case KeyFileErrorCode::WrongKind:
      return wrong_kind(e.found, e.wanted, option);
    case KeyFileErrorCode::SshKey:
      return "holds an OpenSSH public key line, and " +
             std::string(message(e.ssh.code)) +
             (e.ssh.type.empty() ? std::string() : " (this one is " + text::printable(e.ssh.type) + ")");
    case KeyFileErrorCode::NoKeyLine:
    case KeyFileErrorCode::NotHex:
      break;
  }
  return head;
}

}  // namespace orsena::core::keys
