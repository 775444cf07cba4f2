/*
 * Fills a Verifier with named contacts, then turns a file's report into a verdict and a phrase on
 * who sealed it. add_contacts takes the contacts file entry by entry, returns an exit status at
 * the first failure, and checks the --from name last, against the contacts loaded by then. judged
 * reads the same Verifier, so contacts and claim have to be in place before it runs.
 */
#include "trust/trust.h"

#include <unistd.h>

#include <algorithm>

#include "words/escape.h"
#include "words/messages.h"
#include "trust/contacts_file.h"
#include "crypto/key_id.h"
#include "crypto/mac.h"
#include "words/help.h"
#include "trust/key_files.h"

namespace orsena::cli {
namespace {

using core::file::SealMode;

// Returns the first entry of that name, or null; the pointer leads into v.contacts and holds only
// while that entry stays in place.
const core::policy::Contact* options_of(const Verifier& v, const std::string& name) {
  for (const auto& [n, options] : v.contacts) {
    if (n == name) return &options;
  }
  return nullptr;
}

}  // namespace

std::expected<void, int> add_contacts(Verifier& verifier, const CommandLine& given) {
  // Keys already present without a name get an empty one, so that names and keys match by index
  // before contacts are added.
  verifier.circle_names.resize(verifier.circle_keys.size());
  verifier.pin_names.resize(verifier.pins.size());
  const std::string path = given.contacts.value_or(default_contacts_path());
  // Only a path given with --contacts is checked here; an empty one passes and loads no file.
  if (given.contacts && !path.empty() && ::access(path.c_str(), F_OK) != 0) {
    return std::unexpected(fail(path, "no such contacts file"));
  }
  if (!path.empty()) {
    auto file = load_contacts(path);
    if (!file) return std::unexpected(fail(path, file.error()));
    for (const ContactEntry& c : file->contacts) {
      const core::policy::Contact options{.always_seals = c.always_seals, .strict = c.strict};
      if (c.kind == KeyKind::SpeakerPublicKey) {
        // The file's reader has refused two speakers of one public key, with their lines.
        if (!verifier.add_speaker(c.name, c.public_key, options)) {
          return std::unexpected(fail(path, "the public key of " + printable(c.name) +
                                                " is another contact's"));
        }
        continue;
      }
      // Any kind but a speaker's public key is handled as a circle, whose secret is read from a
      // separate key file.
      const std::string key_path = file->key_file_path(c);
      auto key = read_secret_key(key_path, KeyKind::CircleKey, "the contact " + printable(c.name));
      if (!key) {
        return std::unexpected(fail(key_path, key.error() + " (the key file of the contact " +
                                                  printable(c.name) + " in " + printable(path) +
                                                  ")"));
      }
      // The same circle key twice under the same id: a seal it makes verifies under both
      // names, and could be from either.
      if (auto added = verifier.add_circle(c.name, *std::move(key), c.key_id, options); !added) {
        return std::unexpected(fail(path, core::policy::clash_text(*file, c, added.error())));
      }
    }
  }
  if (const auto& from = given.from) {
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
  // Judging comes before the move below, which gives `report` away; later lines read out.report
  // instead.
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
      // Three names give "A, B or C": i = 1 adds ", " and i = 2, the last, adds " or ".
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
    // Relies on claim_refuted being set only when there is a claim to dereference. With Alice
    // claimed and Bob's key found: "said to be from Alice, but signed by Bob".
    out.said = "said to be from " + printable(*v.claimed) + ", but " + sealer;
  }
  return out;
}

}  // namespace orsena::cli
