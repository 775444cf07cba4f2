#include "trust/trust.h"

#include <unistd.h>

#include <algorithm>

#include "text/escape.h"
#include "text/messages.h"
#include "trust/contacts.h"
#include "crypto/key_id.h"
#include "crypto/mac.h"
#include "text/help.h"
#include "trust/key_files.h"

namespace orsena::cli {
namespace {

using core::file::SealMode;

const core::policy::Contact* options_of(const Verifier& v, const std::string& name) {
  for (const auto& [n, options] : v.contacts) {
    if (n == name) return &options;
  }
  return nullptr;
}

// The circle of the contacts file, among `circles` (the index of its key in `v`), that holds
// `key` under `id`, if any.
const ContactEntry* same_circle(
    const Verifier& v, const std::vector<std::pair<std::size_t, const ContactEntry*>>& circles,
    const core::crypto::SecretKey& key, std::uint32_t id) {
  for (const auto& [i, contact] : circles) {
    const core::file::CircleKey& held = v.circle_keys[i];
    if (held.key_id == id && core::crypto::equal_ct(held.key.bytes(), key.bytes())) return contact;
  }
  return nullptr;
}

}  // namespace

std::expected<void, int> add_contacts(Verifier& verifier, const Args& args) {
  verifier.circle_names.resize(verifier.circle_keys.size());
  verifier.pin_names.resize(verifier.pins.size());
  const auto given = args.option("--contacts");
  const std::string path = given.value_or(default_contacts_path());
  if (given && !path.empty() && ::access(path.c_str(), F_OK) != 0) {
    return std::unexpected(fail(path, "no such contacts file"));
  }
  if (!path.empty()) {
    auto file = load_contacts(path);
    if (!file) return std::unexpected(fail(path, file.error()));
    std::vector<std::pair<std::size_t, const ContactEntry*>> circles;  // a key's index, its contact
    for (const ContactEntry& c : file->contacts) {
      verifier.contacts.emplace_back(
          c.name, core::policy::Contact{.always_seals = c.always_seals, .strict = c.strict});
      if (c.kind == KeyKind::SpeakerPublicKey) {
        verifier.pins.push_back(c.public_key);
        verifier.pin_names.push_back(c.name);
        continue;
      }
      const std::string key_path = file->key_file_path(c);
      auto key = read_secret_key(key_path, KeyKind::CircleKey, "the contact " + printable(c.name));
      if (!key) {
        return std::unexpected(fail(key_path, key.error() + " (the key file of the contact " +
                                                  printable(c.name) + " in " + printable(path) +
                                                  ")"));
      }
      const std::uint32_t id = c.key_id.value_or(core::crypto::circle_key_id(*key));
      // The same circle key twice under the same id: a seal it makes verifies under both
      // names, and could be from either.
      if (const ContactEntry* other = same_circle(verifier, circles, *key, id)) {
        return std::unexpected(fail(
            path, "line " + std::to_string(c.line + 1) + ": the circle " + printable(c.name) +
                      " holds the key of the circle " + printable(other->name) + " on line " +
                      std::to_string(other->line + 1) + ", under the same key id " +
                      core::keys::key_id_text(id) + "; a key belongs to one contact"));
      }
      verifier.circle_keys.push_back({.key = *std::move(key), .key_id = id});
      verifier.circle_names.push_back(c.name);
      circles.emplace_back(verifier.circle_keys.size() - 1, &c);
    }
  }
  if (auto from = args.option("--from")) {
    if (options_of(verifier, *from) == nullptr) {
      return std::unexpected(usage_error(
          "verify", "--from names a contact, and there is none named " + printable(*from) +
                        (path.empty() ? std::string(" (no contacts file)")
                                      : " in " + printable(path))));
    }
    verifier.claimed = *from;
  }
  return {};
}

Checked judged(core::file::Report report, const Verifier& v) {
  core::policy::Judgement j = core::policy::judge(report, v);
  Checked out{.report = std::move(report),
              .verdict = j.verdict,
              .contact = j.contact,
              .said = {},
              .refuted_claim = j.claim_refuted ? v.claimed : std::nullopt,
              .excerpt = std::nullopt};
  const std::vector<std::string>& names = j.sealed_by;
  const bool is_public = out.report.mode == SealMode::Public;
  if (names.size() == 1) {
    out.said = (is_public ? "signed by " : "from the circle ") + printable(names[0]);
  } else if (names.size() > 1) {
    out.said = "from one of the circles ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      out.said += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + printable(names[i]);
    }
  } else if (v.claimed && !j.claim_refuted) {
    out.said = "said to be from " + printable(*v.claimed);
  }
  if (j.claim_refuted) {
    // Who was claimed and who sealed, so that the line does not read as the claim confirmed.
    const std::string sealer =
        out.said.empty() ? (is_public ? "signed by a key of your own" : "from a circle key of your own")
                         : out.said;
    out.said = "said to be from " + printable(*v.claimed) + ", but " + sealer;
  }
  return out;
}

}  // namespace orsena::cli
