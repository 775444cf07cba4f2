#include "policy/judge.h"

#include <algorithm>

#include "crypto/key_id.h"
#include "crypto/mac.h"

namespace orsena::core::policy {
namespace {

using file::SealMode;

std::string name_at(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() ? names[i] : std::string();
}

// The named contacts whose keys could have made an authenticated seal, and whether a key of the
// verifier's own (no name) could have too.
struct Candidates {
  std::vector<std::string> names;
  bool unnamed = false;
};

Candidates candidates(const file::Report& r, const Trusted& t) {
  Candidates c;
  if (!r.authenticated || !r.mode || !r.key_id) return c;
  const auto note = [&c](const std::string& name) {
    if (name.empty()) {
      c.unnamed = true;
    } else if (std::ranges::find(c.names, name) == c.names.end()) {
      c.names.push_back(name);
    }
  };
  if (*r.mode == SealMode::Public) {
    for (std::size_t i = 0; i < t.pins.size(); ++i) {
      if (r.embedded_public_key == t.pins[i]) note(name_at(t.pin_names, i));
    }
  } else {
    for (std::size_t i = 0; i < t.circle_keys.size(); ++i) {
      if (t.circle_keys[i].key_id == *r.key_id) note(name_at(t.circle_names, i));
    }
  }
  return c;
}

const Contact* options_of(const Trusted& t, const std::string& name) {
  for (const auto& [n, options] : t.contacts) {
    if (n == name) return &options;
  }
  return nullptr;
}

}  // namespace

std::expected<void, Trusted::Clash> Trusted::add_speaker(std::string name,
                                                          const crypto::PublicKey& public_key,
                                                          Contact judged_by) {
  pin_names.resize(pins.size());
  for (std::size_t i = 0; i < pins.size(); ++i) {
    if (!pin_names[i].empty() && pins[i] == public_key) {
      return std::unexpected(Clash{.other = pin_names[i], .key_id = crypto::public_key_id(public_key)});
    }
  }
  pins.push_back(public_key);
  pin_names.push_back(name);
  contacts.emplace_back(std::move(name), judged_by);
  return {};
}

std::expected<void, Trusted::Clash> Trusted::add_circle(std::string name, crypto::SecretKey key,
                                                         std::optional<std::uint32_t> key_id,
                                                         Contact judged_by) {
  const std::uint32_t id = key_id.value_or(crypto::circle_key_id(key));
  circle_names.resize(circle_keys.size());
  for (std::size_t i = 0; i < circle_keys.size(); ++i) {
    if (!circle_names[i].empty() && circle_keys[i].key_id == id &&
        crypto::equal_ct(circle_keys[i].key.bytes(), key.bytes())) {
      return std::unexpected(Clash{.other = circle_names[i], .key_id = id});
    }
  }
  circle_keys.push_back({.key = std::move(key), .key_id = id});
  circle_names.push_back(name);
  contacts.emplace_back(std::move(name), judged_by);
  return {};
}

Judgement judge(const file::Report& r, const Trusted& t) {
  Judgement out;
  const Candidates found = candidates(r, t);
  // A key of one's own given beside a contact's of the same id leaves the name in doubt; the
  // same public key twice does not, as it is the same bytes.
  if (!(found.unnamed && r.mode == SealMode::Circle)) out.sealed_by = found.names;

  // A claim is held against who sealed: a trusted seal that the claimed contact's key cannot
  // have made is, for that contact, a seal under a key they do not hold.
  file::SealCheck check = r.check;
  if (t.claimed && r.authenticated && std::ranges::find(found.names, *t.claimed) == found.names.end()) {
    out.claim_refuted = true;
    if (check == file::SealCheck::Valid) check = file::SealCheck::UnknownKey;
  }

  // The options that judge the file: the verifier's own, and those of the contact it comes
  // from, whichever says more.
  Contact options = t.options.value_or(Contact{});
  const auto add = [&options](const Contact* c) {
    if (c == nullptr) return;
    options.always_seals = options.always_seals || c->always_seals;
    options.strict = options.strict || (c->always_seals && c->strict);
  };
  if (out.sealed_by.size() == 1) {
    out.contact = out.sealed_by[0];
  } else if (out.sealed_by.empty() && t.claimed) {
    out.contact = *t.claimed;
  }
  // A refuted claim is judged by the claimed contact's options alone: the sealer's are no
  // excuse for a file that is not what it is said to be.
  if (out.contact && !out.claim_refuted) add(options_of(t, *out.contact));
  if (t.claimed) add(options_of(t, *t.claimed));
  const bool any = t.options || out.contact || t.claimed;
  out.verdict = decide(check, any ? std::optional(options) : std::nullopt);
  return out;
}

}  // namespace orsena::core::policy
