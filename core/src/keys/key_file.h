#pragma once
// Key files. A key file that keygen writes says in its first line what it holds and under which
// key id, then gives the key as 64 lower-case hex digits, each line ended by a line feed:
//
//   orsena speaker seed, key id 0x3d054a7e (1023756926)
//   <64 hex digits>
//
// so that a public key given where a secret is needed, or a seed where a circle key is, is
// refused rather than used. Files of the older, untyped forms (exactly 32 raw bytes, or 64 hex
// digits and an optional line feed) are still read, as the kind the caller asks for: nothing in
// 32 bytes tells a seed from a circle key. Lines may end with a carriage return and a line feed.
// A speaker public key may also be given in OpenSSH's format (an ssh-ed25519 line, as in
// id_ed25519.pub; keys/openssh.h), which is a public key of another kind for any other option.
// This is the only reader and writer of the format; whoever opens the file hands its bytes here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/ed25519.h"
#include "crypto/secret_key.h"
#include "keys/openssh.h"

namespace orsena::core::keys {

enum class KeyKind : std::uint8_t { SpeakerSeed, SpeakerPublicKey, CircleKey };

// The longest key file, a typed one: a first line of some 50 characters and 64 hex digits. A
// reader hands over at most one byte more, which tells a longer file (or a device that never
// ends) from a key.
inline constexpr std::size_t kKeyFileMostBytes = 256;
inline constexpr std::size_t kKeyFileReadBytes = kKeyFileMostBytes + 1;

// "speaker seed", "speaker public key", "circle key": as the first line names them.
[[nodiscard]] std::string_view kind_name(KeyKind kind) noexcept;

// "0x3d054a7e (1023756926)": a key id as the first line writes it, and as people read it.
[[nodiscard]] std::string key_id_text(std::uint32_t key_id);

// A key id as people give one: 0x (or 0X) and 1 to 8 hex digits, or a decimal number below
// 2^32.
[[nodiscard]] std::optional<std::uint32_t> key_id_from_text(std::string_view text) noexcept;

// The key id a key of that kind is known by: of a seed, that of its public key.
[[nodiscard]] std::uint32_t key_id(KeyKind kind, std::span<const std::uint8_t, 32> key);

// The whole text of a typed key file.
[[nodiscard]] std::string key_file_text(KeyKind kind, std::span<const std::uint8_t, 32> key);

// A key given as exactly 64 hex digits (either case), as a public key is on a command line.
[[nodiscard]] std::optional<std::array<std::uint8_t, 32>> hex_key(std::string_view text) noexcept;

enum class KeyFileErrorCode : std::uint8_t {
  WrongSize,     // of no form: `size` bytes, or more than a key file holds when it has none
  UnknownKind,   // a first line that names no kind (`line` 1)
  NoKeyLine,     // a first line and nothing after it
  BadKeyLine,    // a typed file (`found`) whose second line is not 64 hex digits (`line` 2)
  NotHex,        // 64 characters that are not all hex digits
  IdMismatch,    // the first line names `named_id`; the key has `id`
  TextAfterKey,  // a line (`line`) after the key: a blank line or a comment an editor added
  WrongKind,     // a typed file of kind `found`, where `wanted` was asked for
  SshKey,        // a line of OpenSSH's public key format that gives no Ed25519 key (`ssh`)
};

// Why bytes are no key file, with what the words about it need. It holds no byte of the file:
// what is wrong is named by its line, since a line that is not what it should be may well be a
// secret key (a seed or circle key put where the first line belongs). The one exception is a
// named id in the form key_id_text() writes, which is no secret.
struct KeyFileError {
  KeyFileErrorCode code = KeyFileErrorCode::WrongSize;
  std::optional<std::uint64_t> size = std::nullopt;
  std::size_t line = 0;       // the line at fault, from 1; 0 for the whole file
  std::string named_id = {};  // as read when in the form key_id_text() writes, else empty
  std::uint32_t id = 0;
  KeyKind found = KeyKind::SpeakerSeed;
  KeyKind wanted = KeyKind::SpeakerSeed;
  SshKeyError ssh = {};
};

// A sentence about each code, without the details the error carries.
[[nodiscard]] std::string_view message(KeyFileErrorCode code) noexcept;

// Why bytes are no key file, in words with the details the error carries, and never a byte of
// the file (a line that is not what it should be may be a secret put in the wrong place).
// `option` names what asked for the key ("--seed"), or is empty; the caller adds the path.
[[nodiscard]] std::string refusal_text(const KeyFileError& e, std::string_view option);

struct KeyFile {
  KeyKind kind;
  bool typed;  // the file said its kind; else it is the kind that was asked for
  crypto::SecretKey key;
};

// The key in the bytes of a key file, which must be of kind `want`. `bytes` holds the whole
// file, or its first kKeyFileReadBytes bytes.
[[nodiscard]] std::expected<KeyFile, KeyFileError> read_key_file(
    std::span<const std::uint8_t> bytes, KeyKind want);

}  // namespace orsena::core::keys
