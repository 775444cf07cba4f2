#pragma once
// A speaker's key kept where the tool cannot read it, in an SSH agent or a PKCS#11 token: it
// says which public key it signs for, and signs. The seal is built by the core as for a seed
// (file::SealOptions::signer) and closed with the keeper's signature, which the core checks
// before anything is written.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bytes/view.h"
#include "crypto/ed25519.h"

namespace orsena::cli {

class Keeper {
 public:
  virtual ~Keeper() = default;
  [[nodiscard]] virtual const core::crypto::PublicKey& public_key() const noexcept = 0;
  // The plain Ed25519 signature of `message`, or, in one line, why there is none.
  [[nodiscard]] virtual std::expected<core::crypto::Signature, std::string> sign(
      core::bytes::View message) = 0;
};

// The agent at $SSH_AUTH_SOCK and the one of its Ed25519 keys that `choice` names (its public
// key as 64 hex digits, a public key file, OpenSSH's NAME.pub or orsena's, or its comment), or
// its only Ed25519 key when `choice` is empty. Each refusal is one line.
[[nodiscard]] std::expected<std::unique_ptr<Keeper>, std::string> open_ssh_agent(
    const std::string& choice);

// What reaching a PKCS#11 token needs.
struct TokenChoice {
  std::string uri;  // RFC 7512: pkcs11:token=...;object=...
  // The module to load; when none, the URI's module-path, else p11-kit's proxy module, which
  // loads the modules p11-kit is configured with.
  std::optional<std::string> module;
  // A file whose first line is the user PIN; when none, the PIN is asked on the terminal.
  std::optional<std::string> pin_file;
  // Only the public key is wanted (orsena pubkey): no login, unless the token shows it only to
  // a user who has logged in.
  bool public_only = false;
};

[[nodiscard]] std::expected<std::unique_ptr<Keeper>, std::string> open_token(
    const TokenChoice& choice);

}  // namespace orsena::cli
