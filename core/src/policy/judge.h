#pragma once
// Whom a report names and by whose options its verdict is judged, for a verifier who keeps
// contacts: the contact whose key made the seal, the one the file is said to come from, and the
// options the verifier gives of their own. The tool, the bindings and the page all judge through
// this, so a file gets the same verdict and the same contact wherever it is checked.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/ed25519.h"
#include "file/report.h"
#include "file/verify.h"
#include "policy/decide.h"

namespace orsena::core::policy {

// What the verifier trusts and knows about the speakers.
struct Trusted {
  std::vector<file::CircleKey> circle_keys;
  std::vector<crypto::PublicKey> pins;  // a public seal is trusted if its key is any of them
  // The contact each key belongs to, in the order of the keys; empty (or missing) for a key of
  // the verifier's own, which belongs to nobody that can be named.
  std::vector<std::string> circle_names;
  std::vector<std::string> pin_names;
  // Every contact's options, by name.
  std::vector<std::pair<std::string, Contact>> contacts;
  // Options the verifier gives for every file, whoever sealed it.
  std::optional<Contact> options;
  // The contact the file is said to come from; it must be one of `contacts`.
  std::optional<std::string> claimed;

  // The keys as verification borrows them.
  [[nodiscard]] file::TrustedKeys keys() const noexcept { return {circle_keys, pins}; }

  // A contact whose key another contact already holds, which a seal could then be from either
  // of: that contact's name, and the key id the two share.
  struct Clash {
    std::string other;
    std::uint32_t key_id = 0;
  };
  // Adds a contact with its key: a speaker's public key, or a circle's key under `key_id` (by
  // default the key's recommended one). Refused when another contact holds the same public key,
  // or the same circle key under the same id.
  [[nodiscard]] std::expected<void, Clash> add_speaker(std::string name,
                                                       const crypto::PublicKey& public_key,
                                                       Contact judged_by);
  [[nodiscard]] std::expected<void, Clash> add_circle(std::string name, crypto::SecretKey key,
                                                      std::optional<std::uint32_t> key_id,
                                                      Contact judged_by);
};

struct Judgement {
  Verdict verdict = Verdict::Unsealed;
  // The contact the file is judged as coming from: the one whose key made its seal, else the
  // one it is said to come from.
  std::optional<std::string> contact;
  // The contacts whose keys could have made the seal (several circles may share an id): empty
  // when no trusted key made it or when a key of the verifier's own could have.
  std::vector<std::string> sealed_by;
  // The seal was made under a trusted key that is not the claimed contact's, so the file was
  // judged as a seal under a key that contact does not hold.
  bool claim_refuted = false;
};

// The verdict of `report` under `trusted`.
[[nodiscard]] Judgement judge(const file::Report& report, const Trusted& trusted);

}  // namespace orsena::core::policy
