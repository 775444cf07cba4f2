/*
 * Holds the command table of the orsena tool as constant data: for each subcommand its name, the
 * function that runs it, its help text and its options. The option arrays come first because the
 * rows of kCommands refer to them, and the three functions at the end are the way in from outside,
 * since the tables sit in an unnamed namespace. One hands out the whole table, one looks a name up
 * and reports a miss as null, and one builds on that lookup and throws instead. The tables are
 * constexpr, so they are ready before any code runs, and pointers and references into them stay
 * good for the whole program.
 */
#include "command_docs.h"

#include <stdexcept>
#include <string>

namespace orsena::cli {
namespace {

// Each row gives the option, the placeholder for its value, a bool and the help text. The
// placeholder is empty for an option that takes no value: --force has "", -o has FILE.
// Neighbouring string literals are joined with nothing between them, so a piece that ends in
// mid-sentence needs its own trailing space.
constexpr OptionDoc kKeygen[] = {
    {"--circle", "", false,
     "Make a circle key, the secret that a family or a team shares to seal in circle mode, "
     "instead of a seed of your own."},
    {"--print", "", false,
     "With --circle: also show the new key once as 64 hex digits, to pass on to the circle over "
     "a channel only they can read; a file holding that line (or the 32 bytes) is a key file."},
    {"-o", "FILE", false,
     "Where to write the key (mode 0600); a key is never written to standard output."},
    {"--force", "", false, "Replace a regular file that already exists at FILE."},
};

// The bool is false in every row here, also for --circle-key and --key-id, which have true in
// kVerify: a seal is made under one key, while a verifier may trust several. The two tables
// describe options of the same name separately, so a change to one doesn't reach the other.
constexpr OptionDoc kSeal[] = {
    {"-o", "FILE", false,
     "Where to write the sealed file; - writes it to standard output, and the summary to "
     "standard error."},
    {"--circle-key", "FILE", false,
     "Seal in circle mode with the circle key in FILE: whoever holds the key can check the seal, "
     "and it shows that someone in the circle sealed, not who."},
    {"--key-id", "ID", false,
     "The key id that a circle seal declares, 0x and hex digits (0x27df8c06) or decimal; by "
     "default the circle key's own id, the one verifiers expect. Only with --circle-key."},
    {"--seed", "FILE", false,
     "Seal in public mode with your Ed25519 seed in FILE: the seal carries your public key, and "
     "whoever pins that key knows the recording is yours."},
    {"--chunk-seconds", "S", false,
     "Length of a chunk in seconds (default 1), the smallest stretch of audio that a verifier "
     "can name as changed."},
    {"--chunk-frames", "N", false, "Length of a chunk in frames, instead of --chunk-seconds."},
    {"--created", "UNIX", false,
     "The creation time the seal declares, in seconds since 1970-01-01 UTC (default: now)."},
    {"--counter", "N", false,
     "A number the seal declares, for you to number your recordings (default 0); verifiers show "
     "it and judge nothing by it."},
    {"--force", "", false, "Replace a regular file that already exists at -o."},
    {"--replace-seal", "", false,
     "Seal a file that already carries a seal, which is dropped: without it such a file is "
     "refused, as the seal there may be someone else's."},
    {"--jobs", "N", false, "Threads that hash the audio (default: one per core)."},
};

// The bool is true for just --circle-key, --key-id and --pin, the options that the synopsis of
// verify shows with "..." after them. Their order on the command line matters to the reader of
// this help: a --key-id belongs to the --circle-key just before it, so the two texts have to stay
// in agreement.
constexpr OptionDoc kVerify[] = {
    {"--circle-key", "FILE", true,
     "Trust circle seals made with the circle key in FILE. Repeat it for each circle you belong "
     "to: a seal under any of them is trusted."},
    {"--key-id", "ID", true,
     "The key id that the --circle-key just before it answers to, for a circle that seals under "
     "an id of its own choosing: 0x and hex digits, as orsena prints ids (0x27df8c06), or "
     "decimal. By default a key answers to its own id."},
    {"--pin", "HEX", true,
     "Trust public seals by the speaker whose public key is HEX (64 hex digits, as orsena pubkey "
     "prints it). Repeat it to trust several speakers."},
    {"--always-seals", "", false,
     "The speaker always seals: a missing seal gives WARNING, and a seal under a key you do not "
     "trust gives ALERT, where both would otherwise be UNSEALED."},
    {"--strict", "", false,
     "With --always-seals only: a missing seal gives ALERT instead of WARNING."},
    {"--json", "", false,
     "Print JSON Lines instead of the text: one object per input, in order, with the report's "
     "fields and the modified time ranges in seconds, or the file and its error for an input "
     "that could not be read; docs/json-lines.md describes every field. No summary line."},
    {"--jobs", "N", false,
     "Threads in all (default: one per core): with at least N files, N files are checked at "
     "once, each on one thread; with fewer, each file's chunks are split over its share of the "
     "threads. The reports come out in the order of the arguments either way. If the system "
     "lets fewer threads start, those that did share the work."},
};

// An array even for a single row, so that kCommands can name it in the same way as the longer
// tables.
constexpr OptionDoc kDemo[] = {
    {"--keep", "", false, "Keep the temporary folder and its files, and say where it is."},
};

// The order of the rows is the order in which command_docs() presents them, and names must be
// unique, because the lookup stops at the first match. Designated initializers have to follow the
// order in which CommandDoc declares its members. A command without options has empty braces.
// Several examples share one string, with a newline between them and none after the last. The key
// in the first verify example is split over two literals, 48 and 16 hex digits, and joins up
// without a space into the 64 that --pin asks for.
constexpr CommandDoc kCommands[] = {
    {.name = "keygen",
     .run = keygen_command,
     .summary = "make a new seed, or with --circle a new circle key",
     .synopsis = "keygen [--circle [--print]] -o FILE [--force]",
     .description =
         "Writes 32 bytes from the operating system's random source to FILE, readable by you "
         "alone. Without --circle the key is an Ed25519 seed: keep it to yourself, seal with it, "
         "and give people its public key, which keygen prints with its key id. With --circle it "
         "is a circle key, which every member of the circle holds. The file gets its name only "
         "once what keygen prints has been written.",
     .options = kKeygen,
     .examples = "orsena keygen -o alice.seed\norsena keygen --circle --print -o family.key"},
    {.name = "pubkey",
     .run = pubkey_command,
     .summary = "print the public key and key id of a seed",
     .synopsis = "pubkey SEED_FILE",
     .description =
         "Prints the Ed25519 public key of the seed in SEED_FILE and its key id: what you give "
         "the people who are to pin your seals (orsena verify --pin). A circle key file holds 32 "
         "bytes just as a seed does, and nothing in those bytes tells the two apart: given a "
         "circle key, pubkey prints a public key that no seal of the circle carries.",
     .options = {},
     .examples = "orsena pubkey alice.seed"},
    {.name = "seal",
     .run = seal_command,
     .summary = "seal a 16-bit PCM WAV recording",
     .synopsis =
         "seal IN.wav -o OUT.wav (--circle-key FILE [--key-id ID] | --seed FILE) [OPTION]...",
     .description =
         "Writes a sealed copy of the recording IN.wav to OUT.wav: the audio is cut into chunks, "
         "a SHA-256 digest of each chunk goes into a manifest, and the manifest is closed by an "
         "HMAC-SHA-256 tag under a circle key or an Ed25519 signature under a seed, in one extra "
         "chunk of the file. The seal covers the format and the audio, not the file's other "
         "chunks (titles, tags). Only 16-bit integer PCM WAV files can be sealed. IN.wav may be "
         "- for standard input.",
     .options = kSeal,
     .examples = "orsena seal memo.wav -o memo.sealed.wav --seed alice.seed\n"
                 "orsena seal memo.wav -o - --circle-key family.key --chunk-seconds 0.5 > out.wav"},
    {.name = "verify",
     .run = verify_command,
     .summary = "check the seals of recordings against the keys you trust",
     .synopsis = "verify FILE|FOLDER... [--circle-key FILE [--key-id ID]]... [--pin HEX]... "
                 "[--always-seals [--strict]] [--json] [--jobs N]",
     .description =
         "Checks the seal of each recording against the keys you trust and prints a verdict: "
         "VERIFIED (sealed under a key you trust, audio unchanged since), UNSEALED (no seal that "
         "you can check: none, or one under a key you do not trust), WARNING (no seal from a "
         "speaker who always seals) or ALERT (a broken seal, audio changed after sealing, or a "
         "seal under a key you do not trust from a speaker who always seals), with what the seal "
         "declares, a map of the chunks and the times that changed. A folder stands for the "
         "files under it, at any depth, whose names end in .wav (in any case); - reads standard "
         "input. A run of several files ends with a summary line. Exit status: 0 when every "
         "file is verified, 1 on an alert or warning, 2 when a file is unsealed, 3 on a usage or "
         "file error; with several files the most serious wins (3, then 1, then 2).",
     .options = kVerify,
     .examples =
         "orsena verify memo.sealed.wav --pin 63c69fed9d4348313ec5c12fe2c7085c19abcfec3a8a6e36"
         "8ec0bf9a542a9806\n"
         "orsena verify memo.sealed.wav --circle-key family.key --circle-key team.key --key-id "
         "0x27df8c06 --always-seals\n"
         "orsena verify recordings/ --circle-key family.key --jobs 8"},
    {.name = "inspect",
     .run = inspect_command,
     .summary = "show the chunks and the seal of files, without any key",
     .synopsis = "inspect FILE...",
     .description =
         "Shows the format of each WAV file, its chunks and, when it carries one, the decoded "
         "seal: its mode, key id, declared time, counter and layout. Nothing is checked: orsena "
         "verify checks the seal. Of a file that cannot be sealed it shows the chunks and says "
         "why. "
         "- reads standard input.",
     .options = {},
     .examples = "orsena inspect memo.sealed.wav memo.wav"},
    {.name = "demo",
     .run = demo_command,
     .summary = "run the whole job on a generated recording",
     .synopsis = "demo [--keep]",
     .description =
         "Makes keys, seals a synthetic voice in both modes, verifies it, alters one second and "
         "verifies again, in a temporary folder that is removed at the end.",
     .options = kDemo,
     .examples = "orsena demo --keep"},
};

}  // namespace

// The span takes its length from the array, so a row added to kCommands shows up here with no
// count to update. It views the table itself and copies nothing.
std::span<const CommandDoc> command_docs() noexcept {
  return kCommands;
}

// Tries the rows in turn and compares whole names, case included: "seal" matches at the third row,
// while "Seal", "sea" and an empty name run through all the rows and give null. Callers must test
// the result before they use it.
const CommandDoc* find_command(std::string_view name) noexcept {
  for (const CommandDoc& c : kCommands) {
    // The loop variable has to be a reference: this address then points into kCommands, where that
    // of a copy would dangle after the return.
    if (c.name == name) return &c;
  }
  return nullptr;
}

// For callers that name a command they know to be in the table. An unknown name counts as a
// programming error here, so a name typed by a user belongs in find_command, whose null can be
// answered with a message.
const CommandDoc& command_doc(std::string_view name) {
  if (const CommandDoc* c = find_command(name)) return *c;
  // The view is turned into a string so that it can be appended: a lookup of "sign" throws with
  // the text "no command sign".
  throw std::logic_error("no command " + std::string(name));
}

}  // namespace orsena::cli
