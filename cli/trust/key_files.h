#pragma once
// Key files as the tool reads them: the file opened, its bytes handed to the core's reader
// (keys/key_file.h, which owns the format; docs/key-files.md describes it), and its refusals
// worded with the file and the option it was given to.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "crypto/ed25519.h"
#include "crypto/secret_key.h"
#include "keys/key_file.h"

namespace orsena::cli {

using core::keys::KeyKind;
using core::keys::key_file_text;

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
