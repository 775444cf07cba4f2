// orsena keygen, orsena pubkey.

#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "rows/args.h"
#include "commands/commands.h"
#include "keepers/keeper.h"
#include "words/escape.h"
#include "words/numbers.h"
#include "words/messages.h"
#include "crypto/ed25519.h"
#include "crypto/key_id.h"
#include "words/help.h"
#include "system/io.h"
#include "trust/key_files.h"
#include "system/output.h"

namespace orsena::cli {
namespace {

// Makes new key files and derives public keys from keys that exist. keygen_command settles its
// options, draws a random key, writes it through OutputFile, commits, and only then reports,
// withdrawing what it committed if standard output fails. pubkey_command takes a public key from a
// seed file, an agent or a token, writes it to a file if asked, and prints it. Public keys are
// written as key_file_text forms them and shown through print_public.
void print_public(const core::crypto::PublicKey& pk) {
  std::printf("public key: %s\n", to_hex(pk).c_str());
  std::printf("key id:     %s\n", key_id_text(core::crypto::public_key_id(pk)).c_str());
}

}  // namespace

// Returns 0 only once the commits and the final flush have succeeded. The option checks all come
// before random_key, so a usage error makes no key and touches no file.
int keygen_command(const CommandLine& given) {
  const auto out = given.out;
  if (!given.operands.empty()) {
    return usage_error("keygen", "takes no file name but -o FILE's");
  }
  if (!out) return usage_error("keygen", "needs -o FILE, the file to write the key to");
  if (out->empty()) return usage_error("keygen", "-o takes a file name, and this one is empty");
  if (*out == "-") {
    return usage_error("keygen", "a key is written only to a file, never to standard output");
  }
  const bool circle = given.circle;
  if (given.print && !circle) {
    return usage_error("keygen",
                       "--print shows a new circle key for sharing, and goes with --circle only: a "
                       "seed is never shared (give people its public key instead)");
  }
  auto key = random_key();
  if (!key) {
    return fail("keygen", key.error());
  }
  const auto overwrite = given.force ? Overwrite::Yes : Overwrite::No;
  const KeyKind kind = circle ? KeyKind::CircleKey : KeyKind::SpeakerSeed;
  // The key is shown only once it has its name, so that nothing says "written" of a key that
  // is not there (another keygen may have taken the name meanwhile); and a key whose public key
  // or id nobody saw is not kept: its names are taken away again. A seed's public key goes
  // beside it, for sharing.
  auto file = OutputFile::create(*out, {.bits = 0600, .exact = true}, overwrite);
  if (!file) return fail(*out, file.error());
  const std::string pub_path = public_key_path(*out);
  std::optional<OutputFile> pub_file;
  // A circle key has no public half: pk stays zeroed on that path and is neither written nor
  // printed.
  const auto pk = circle ? core::crypto::PublicKey{} : core::crypto::ed25519_public(*key);
  if (!circle) {
    // Opened and filled before the seed is committed, so that a public key file that cannot be
    // created or written stops the command while the seed still lacks its name.
    auto opened = OutputFile::create(pub_path, {.bits = 0644}, overwrite);
    if (!opened) return fail(pub_path, opened.error());
    pub_file = *std::move(opened);
    const std::string pub_text = key_file_text(KeyKind::SpeakerPublicKey, pk);
    if (auto written = pub_file->write(std::span(
            reinterpret_cast<const std::uint8_t*>(pub_text.data()), pub_text.size()));
        !written) {
      return fail(pub_path, written.error());
    }
  }
  {
    std::string text = key_file_text(kind, key->bytes());
    auto written =
        file->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // The text holds the key in readable form. It is wiped before the write's result is tested, so
    // the early return on failure wipes it too, and sodium_memzero is not optimized away as a
    // plain memset could be.
    sodium_memzero(text.data(), text.size());
    if (!written) return fail(*out, written.error());
  }
  // The secret file is committed first: if that fails, the public key file is not committed
  // either, and no public key is left standing for a seed that was not kept.
  if (auto committed = file->commit(); !committed) return fail(*out, committed.error());
  if (pub_file) {
    if (auto committed = pub_file->commit(); !committed) {
      // A seed whose public key nobody can be given is taken back with it.
      file->withdraw();
      return fail(pub_path, committed.error());
    }
  }
  if (circle) {
    std::printf("circle key written to %s (share it only with the circle)\n",
                printable(*out).c_str());
    std::printf("key id:     %s\n", key_id_text(core::crypto::circle_key_id(*key)).c_str());
    if (given.print) {
      // Shown this once, for the members of the circle to save as a key file of their own.
      std::printf("key:        %s\n", to_hex(key->bytes()).c_str());
    }
  } else {
    std::printf("seed written to %s (keep it to yourself; share the public key)\n",
                printable(*out).c_str());
    std::printf("public key written to %s\n", printable(pub_path).c_str());
    print_public(pk);
  }
  // printf may only fill a buffer, so a full disk or a closed pipe can first show at this flush.
  // Both files already have their names by then, hence withdraw rather than a plain return.
  if (auto shown = flush_stdout(); !shown) {
    file->withdraw();
    if (pub_file) pub_file->withdraw();
    return fail(*out, "not written, as standard output failed: " + shown.error());
  }
  return 0;
}

int pubkey_command(const CommandLine& given) {
  const auto agent_key = given.ssh_agent;
  const auto token_uri = given.pkcs11;
  if (agent_key && token_uri) return usage_error("pubkey", "takes --ssh-agent or --pkcs11, not both");
  // The key comes from exactly one source: an agent, a token or a single seed file. Presence is
  // what counts, so --ssh-agent with an empty value still selects the agent.
  const bool kept = agent_key || token_uri;
  if (!kept && given.operands.size() != 1) return usage_error("pubkey", "takes one seed file");
  if (kept && !given.operands.empty()) {
    return usage_error("pubkey", std::string(agent_key ? "--ssh-agent" : "--pkcs11") +
                                     " names the key: no seed file goes with it");
  }
  if (!token_uri && (given.pkcs11_module.has_value() || given.pkcs11_pin_file.has_value())) {
    return usage_error("pubkey", "--pkcs11-module and --pkcs11-pin-file go with --pkcs11 only");
  }
  if (given.force && !given.out.has_value()) {
    return usage_error("pubkey", "--force replaces the file -o names, and goes with -o only");
  }
  core::crypto::PublicKey pk{};
  if (kept) {
    auto keeper = agent_key ? open_ssh_agent(*agent_key)
                            : open_token({.uri = *token_uri,
                                          .module = given.pkcs11_module,
                                          .pin_file = given.pkcs11_pin_file,
                                          .public_only = true});
    if (!keeper) return fail(agent_key ? "--ssh-agent" : "--pkcs11", keeper.error());
    // Copied out, as the keeper lives only to the end of this block. The seed in the other branch
    // is likewise gone by the time anything is written or printed.
    pk = (*keeper)->public_key();
  } else {
    const std::string& path = given.operands[0];
    auto seed = read_secret_key(path, KeyKind::SpeakerSeed, "pubkey");
    if (!seed) return fail(path, seed.error());
    pk = core::crypto::ed25519_public(*seed);
  }
  // The file is written before the key is printed, so a failed write ends the command without
  // showing the key. Without -o, printing is all that happens.
  if (const auto out = given.out) {
    const std::string text = key_file_text(KeyKind::SpeakerPublicKey, pk);
    auto written = write_file_atomic(
        *out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        {.bits = 0644}, given.force ? Overwrite::Yes : Overwrite::No);
    if (!written) return fail(*out, written.error());
    std::printf("public key written to %s\n", printable(*out).c_str());
  }
  print_public(pk);
  return 0;
}

}  // namespace orsena::cli
