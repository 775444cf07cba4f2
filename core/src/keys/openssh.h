#pragma once
// OpenSSH's forms of an Ed25519 key, so that a speaker can seal with the SSH key they already
// have and a listener can pin it from its .pub file. OpenSSH writes a public key as one line,
//
//   ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI... comment
//
// whose middle field is the base64 of the key's wire blob: the string "ssh-ed25519" and then
// the string of its 32 bytes, each string a big-endian 32-bit length and its bytes. An agent
// names its keys by the same blob, and an Ed25519 signature it makes is the string
// "ssh-ed25519" and then the string of the 64 signature bytes. An SSH Ed25519 key is the RFC 8032
// key of its seed, the same as an orsena seed's, so a seal it makes is the seed's to the byte.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/view.h"
#include "crypto/ed25519.h"

namespace orsena::core::keys {

inline constexpr std::string_view kSshEd25519 = "ssh-ed25519";

// The key type a wire blob names (its first string), or nothing when it names none.
[[nodiscard]] std::optional<std::string> ssh_key_type(bytes::View blob);

// The Ed25519 public key in a wire blob of type ssh-ed25519, and nothing after it.
[[nodiscard]] std::optional<crypto::PublicKey> ssh_ed25519_key(bytes::View blob);

// The wire blob of an Ed25519 public key.
[[nodiscard]] std::vector<std::uint8_t> ssh_ed25519_blob(const crypto::PublicKey& public_key);

// The 64 bytes of an ssh-ed25519 signature blob, and nothing after them.
[[nodiscard]] std::optional<crypto::Signature> ssh_ed25519_signature(bytes::View blob);

// A public key line, as OpenSSH writes it into NAME.pub (options before the type, as in an
// authorized_keys line, are not taken).
struct SshPublicKey {
  std::string type;     // "ssh-ed25519", or the other type the line names
  std::vector<std::uint8_t> blob;
  std::string comment;  // as written, perhaps empty: the caller makes it printable
};

enum class SshKeyErrorCode : std::uint8_t {
  NotALine,    // no type, key and optional comment on one line
  BadBase64,   // a key field that is not base64
  TypeDiffers, // the blob names another type than the line (`type`)
  BadBlob,     // an ssh-ed25519 blob that is not the string and 32 bytes
  NotEd25519,  // a well-formed key of another type (`type`)
};

struct SshKeyError {
  SshKeyErrorCode code = SshKeyErrorCode::NotALine;
  std::string type = {};  // as read, at most 40 bytes: the caller makes it printable
};

[[nodiscard]] std::string_view message(SshKeyErrorCode code) noexcept;

// Whether `text` starts as a line of OpenSSH's public key format does ("ssh-", "ecdsa-", "sk-").
[[nodiscard]] bool looks_like_ssh_public_key(std::string_view text) noexcept;

// The line (one, ended by a line feed or not) as its fields.
[[nodiscard]] std::expected<SshPublicKey, SshKeyError> parse_ssh_public_key(std::string_view text);

// The Ed25519 key of such a line; a key of another type is refused (NotEd25519).
[[nodiscard]] std::expected<crypto::PublicKey, SshKeyError> ssh_ed25519_public_key(
    std::string_view text);

}  // namespace orsena::core::keys
