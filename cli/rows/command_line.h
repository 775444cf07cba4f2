#pragma once
// What a command line gave, each option read into a field of its own type: the targets of the
// option rows (rows/command_rows.h). A command reads these fields, never an option's string.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orsena::cli {

// verify --circle-key FILE [--key-id ID]: a circle key and the id it answers to, if given.
struct CircleKeyGiven {
  std::string file;
  std::optional<std::uint32_t> key_id;
};

// A decimal number of seconds with the words it was given in, which later messages quote.
struct SecondsGiven {
  std::string text;
  double seconds = 0;
};

struct CommandLine {
  // The words that are no options, in order.
  std::vector<std::string> operands;

  // Flags.
  bool circle = false;         // keygen --circle
  bool print = false;          // keygen --print
  bool force = false;          // --force
  bool replace_seal = false;   // seal --replace-seal
  bool detached = false;       // seal --detached
  bool keep_detached = false;  // seal --keep-detached
  bool plain_header = false;   // seal --plain-header
  bool always_seals = false;   // --always-seals
  bool strict = false;         // --strict
  bool brief = false;          // verify --brief
  bool quiet = false;          // verify --quiet
  bool status = false;         // verify --status
  bool json = false;           // verify --json
  bool check_keys = false;     // verify --check-keys
  bool keep = false;           // demo --keep

  // Files and words, as given.
  std::optional<std::string> out;              // -o
  std::optional<std::string> circle_key;       // seal, contacts --circle-key
  std::optional<std::string> seed;             // seal --seed
  std::optional<std::string> ssh_agent;        // --ssh-agent[=KEY]: empty for the agent's only key
  std::optional<std::string> pkcs11;           // --pkcs11 URI
  std::optional<std::string> pkcs11_module;    // --pkcs11-module
  std::optional<std::string> pkcs11_pin_file;  // --pkcs11-pin-file
  std::optional<std::string> attach;           // seal --attach
  std::optional<std::string> contacts;         // --contacts
  std::optional<std::string> from;             // verify --from NAME
  std::optional<std::string> seal;             // verify, cut --seal
  std::optional<std::string> files_from;       // verify --files-from
  std::optional<std::string> pin;              // contacts --pin

  // verify's repeated keys, in the order given.
  std::vector<CircleKeyGiven> circle_keys;  // --circle-key, each with the --key-id after it
  std::vector<std::string> pins;            // --pin

  // Numbers and times, read.
  std::optional<std::uint32_t> key_id;        // seal, contacts --key-id
  std::optional<std::uint32_t> counter;       // seal --counter
  std::optional<std::uint32_t> chunk_frames;  // seal --chunk-frames, at least 1
  std::optional<std::uint64_t> created;       // seal --created
  std::optional<SecondsGiven> chunk_seconds;  // seal --chunk-seconds, more than 0
  std::optional<SecondsGiven> start;          // cut --from TIME
  std::optional<SecondsGiven> end;            // cut --to TIME
  std::optional<std::uint32_t> jobs;          // --jobs, 1 to 1024
};

}  // namespace orsena::cli
