#pragma once
// Key files: the one place in the tool that reads them and writes them. A key file keygen
// writes says in its first line what it holds and under which key id, then gives the key as
// 64 hex digits:
//
//   orsena speaker seed, key id 0x3d054a7e (1023756926)
//   <64 hex digits>
//
// so that a public key given where a secret is needed, or a seed where a circle key is, is
// refused rather than used. Files of the older, untyped forms (exactly 32 raw bytes, or 64 hex
// digits and an optional line feed) are still read, as the kind the option asks for.
// docs/key-files.md describes the format.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/ed25519.h"
#include "crypto/secret_key.h"

namespace orsena::cli {

enum class KeyKind { SpeakerSeed, SpeakerPublicKey, CircleKey };

// "speaker seed", "speaker public key", "circle key": as the first line of a key file and the
// messages name them.
[[nodiscard]] std::string_view key_kind_name(KeyKind kind) noexcept;

// The key id a key of that kind is known by: of a seed, that of its public key.
[[nodiscard]] std::uint32_t key_file_id(KeyKind kind, std::span<const std::uint8_t, 32> key);

// The whole text of a typed key file.
[[nodiscard]] std::string key_file_text(KeyKind kind, std::span<const std::uint8_t, 32> key);

// The secret (a seed or a circle key) in the key file at `path`, which was given to `option`
// ("--seed", "--circle-key"; for messages). A typed file of another kind is refused with a
// sentence naming both kinds; an untyped one is taken to be `want`. A secret that other users
// can access is still used, with a warning on standard error that names the chmod that makes
// it private. Error texts name the cause; the caller adds the path.
[[nodiscard]] std::expected<core::crypto::SecretKey, std::string> read_secret_key(
    const std::string& path, KeyKind want, std::string_view option);

// The speaker public key in the key file at `path`, given to `option`: a typed public key file
// (NAME.pub), or an untyped one taken to be a public key.
[[nodiscard]] std::expected<core::crypto::PublicKey, std::string> read_public_key(
    const std::string& path, std::string_view option);

// Why an argument that names a key gives none: `file` is the key file that was read, empty
// when the argument is no file at all (a usage error).
struct KeyArgumentError {
  std::string file;
  std::string cause;
};

// A speaker public key given as 64 hex digits, or as the path of a public key file.
[[nodiscard]] std::expected<core::crypto::PublicKey, KeyArgumentError> public_key_argument(
    const std::string& text, std::string_view option);

// Where keygen puts the public key of a seed written to `seed_path`: beside it, a final ".seed"
// replaced by ".pub", or ".pub" appended.
[[nodiscard]] std::string public_key_path(const std::string& seed_path);

}  // namespace orsena::cli
