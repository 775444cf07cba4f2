// orsena: seal and check voice recordings from the command line.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common.h"
#include "crypto/chunk_digests.h"
#include "io.h"
#include "output.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  orsena keygen [--circle] -o FILE [--force]\n"
    "  orsena pubkey SEED_FILE\n"
    "  orsena seal IN.wav -o (OUT.wav | -) (--circle-key FILE [--key-id N] | --seed FILE)\n"
    "              [--chunk-seconds S | --chunk-frames N] [--created UNIX] [--counter N] "
    "[--force]\n"
    "              [--replace-seal]\n"
    "  orsena verify FILE.wav... [--circle-key FILE [--key-id N]] [--pin HEX]...\n"
    "              [--always-seals] [--strict] [--json]\n"
    "  orsena inspect FILE.wav\n"
    "  orsena demo [--keep]\n"
    "\n"
    "verify exits with 0 when every file is verified, 1 on an alert or warning, 2 when a file\n"
    "is unsealed, 3 on a usage or file error (the most serious outcome wins).\n"
    "\n"
    "A WAV file holds at most 4 GiB. Inputs that are not regular files (pipes, devices) are read\n"
    "up to %zu MiB.\n";

struct Entry {
  const char* name;
  orsena::cli::Command run;
};

constexpr Entry kCommands[] = {
    {"keygen", orsena::cli::keygen_command},   {"pubkey", orsena::cli::pubkey_command},
    {"seal", orsena::cli::seal_command},       {"verify", orsena::cli::verify_command},
    {"inspect", orsena::cli::inspect_command}, {"demo", orsena::cli::demo_command},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("orsena %s (library contract version %s, SHA-256 kernel %s)\n", ORSENA_VERSION,
                ORSENA_CONTRACT, std::string(orsena::core::crypto::chunk_kernel_name()).c_str());
    return orsena::cli::flush_stdout() ? 0 : orsena::cli::kUsageOrFileError;
  }
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    std::fprintf(argc < 2 ? stderr : stdout, kUsage, orsena::cli::kMaxStreamedBytes >> 20);
    if (auto flushed = orsena::cli::flush_stdout(); !flushed) {
      return orsena::cli::fail("standard output", flushed.error());
    }
    return argc < 2 ? orsena::cli::kUsageOrFileError : 0;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const Entry& e : kCommands) {
    if (std::strcmp(argv[1], e.name) != 0) continue;
    int status = orsena::cli::kUsageOrFileError;
    try {
      status = e.run(args);
    } catch (const std::exception& ex) {
      orsena::cli::complain(e.name, ex.what());
    }
    // Output that never arrived is a failure, whatever the command found.
    if (auto flushed = orsena::cli::flush_stdout(); !flushed) {
      return orsena::cli::fail("standard output", flushed.error());
    }
    return status;
  }
  orsena::cli::complain(argv[1], "unknown command (try orsena --help)");
  return orsena::cli::kUsageOrFileError;
}
