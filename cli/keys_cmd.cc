// orsena keygen, orsena pubkey.

#include <cstdio>

#include "args.h"
#include "common.h"
#include "crypto/ed25519.h"
#include "crypto/key_id.h"
#include "io.h"

namespace orsena::cli {
namespace {

void print_public(const core::crypto::PublicKey& pk) {
  std::printf("public key: %s\n", to_hex(pk).c_str());
  std::printf("key id:     %s\n", key_id_text(core::crypto::public_key_id(pk)).c_str());
}

}  // namespace

// Makes a key, writes it and reports it only once the write has succeeded, so a printed key id
// belongs to a file that exists. The secret bytes go to the file alone.
int keygen_command(const std::vector<std::string>& argv) {
  auto args = Args::parse(argv, {.flags = {"--circle", "--force"}, .options = {"-o"}});
  if (!args) {
    return fail("keygen", args.error());
  }
  const auto out = args->option("-o");
  if (!out || !args->positional().empty()) {
    return fail("keygen", "usage: orsena keygen [--circle] -o FILE [--force]");
  }
  auto key = random_key();
  if (!key) {
    return fail("keygen", key.error());
  }
  // The flag changes only the report: either way the file gets the same kind of random key.
  const bool circle = args->flag("--circle");
  const auto overwrite = args->flag("--force") ? Overwrite::Yes : Overwrite::No;
  // Mode 0600 keeps the secret to its owner, and refusing to overwrite without --force keeps a
  // repeated run from destroying an earlier key.
  if (auto written = write_file_atomic(*out, key->bytes(), 0600, overwrite); !written) {
    return fail(*out, written.error());
  }
  if (circle) {
    std::printf("circle key written to %s (share it only with the circle)\n", out->c_str());
    std::printf("key id:     %s\n", key_id_text(core::crypto::circle_key_id(*key)).c_str());
  } else {
    std::printf("seed written to %s (keep it to yourself; share the public key)\n", out->c_str());
    print_public(core::crypto::ed25519_public(*key));
  }
  return 0;
}

int pubkey_command(const std::vector<std::string>& argv) {
  auto args = Args::parse(argv, {});
  if (!args || args->positional().size() != 1) {
    // A failed parse has no positional list, so the parser's own message is shown then and the
    // usage line otherwise.
    return fail("pubkey", args ? "usage: orsena pubkey SEED_FILE" : args.error());
  }
  const std::string& path = args->positional()[0];
  auto seed = read_key_file(path);
  if (!seed) {
    return fail(path, seed.error());
  }
  // The public key is derived from the seed again, so it need not be stored beside it.
  print_public(core::crypto::ed25519_public(*seed));
  return 0;
}

}  // namespace orsena::cli
