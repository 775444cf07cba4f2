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

// The contact of the key at `i`; nobody's for a key without a name.
std::string name_at(const std::vector<std::string>& names, std::size_t i) {
  return i < names.size() ? names[i] : std::string();
}

// The contacts whose keys could have made the seal: its public key's, or every circle that
// answers to its key id. Nothing when the seal is not under a trusted key, or when a key given
// on the command line could have made it too (it belongs to nobody the tool can name).
std::vector<std::string> sealed_by(const core::file::Report& r, const Verifier& v) {
  std::vector<std::string> names;
  if (!r.authenticated || !r.mode || !r.key_id) return names;
  bool unnamed = false;
  const auto note = [&](const std::string& name) {
    if (name.empty()) {
      unnamed = true;
    } else if (std::ranges::find(names, name) == names.end()) {
      names.push_back(name);
    }
  };
  if (*r.mode == SealMode::Public) {
    for (std::size_t i = 0; i < v.pins.size(); ++i) {
      if (r.embedded_public_key == v.pins[i]) note(name_at(v.pin_names, i));
    }
  } else {
    for (std::size_t i = 0; i < v.circle_keys.size(); ++i) {
      if (v.circle_keys[i].key_id == *r.key_id) note(name_at(v.circle_names, i));
    }
  }
  // A key of one's own given beside a contact's of the same id leaves the name in doubt; the
  // same key twice does not, as a public key is the same bytes.
  if (unnamed && *r.mode == SealMode::Circle) names.clear();
  return names;
}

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

Checked judge(core::file::Report report, const Verifier& v) {
  Checked out{.report = std::move(report), .verdict = {}, .contact = std::nullopt, .said = {}};
  const core::file::Report& r = out.report;
  const std::vector<std::string> names = sealed_by(r, v);
  // The options that judge the file: those given on the command line, and those of the contact
  // it comes from, whichever says more.
  core::policy::Contact options = v.contact.value_or(core::policy::Contact{});
  const auto add = [&options](const core::policy::Contact* c) {
    if (c == nullptr) return;
    options.always_seals = options.always_seals || c->always_seals;
    options.strict = options.strict || (c->always_seals && c->strict);
  };
  if (names.size() == 1) {
    out.contact = names[0];
    out.said = (*r.mode == SealMode::Public ? "signed by " : "from the circle ") +
               printable(names[0]);
  } else if (names.size() > 1) {
    out.said = "from one of the circles ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      out.said += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + printable(names[i]);
    }
  } else if (v.claimed) {
    out.contact = *v.claimed;
    out.said = "said to be from " + printable(*v.claimed);
  }
  if (out.contact) add(options_of(v, *out.contact));
  if (v.claimed) add(options_of(v, *v.claimed));
  const bool any = v.contact || out.contact || v.claimed;
  out.verdict = core::policy::decide(r.check, any ? std::optional(options) : std::nullopt);
  return out;
}

}  // namespace orsena::cli
