/*
 * Holds the commands, their options and the manual's prose as compile-time tables, and runs a
 * command from its entry. An option row ties a name and its help to the CommandLine field it fills
 * and to the way its value is read; a command entry ties a table of such rows to the function that
 * does the work. find_command turns a name into an entry, and run_command parses the arguments
 * against that entry's rows and then calls its function, or reports a usage error. The tables are
 * constants with static storage, so the pointers, references and spans handed out stay valid for
 * the whole run.
 */
#include "commands/command_docs.h"

#include <stdexcept>
#include <string>

#include "commands/commands.h"
#include "rows/args.h"
#include "words/help.h"

namespace orsena::cli {
namespace {

// Each row names the CommandLine field that its option fills, so a new option needs a field there
// as well as a row here. Rows use designated initializers, which must follow the order in which
// OptionRow declares its members; a member left out, such as .value on a flag, takes its default.
// A row has no mark for a required option or for one that depends on another: that keygen needs -o
// shows only in the synopsis, and that --print goes with --circle only in its text. A change to
// such a rule must therefore be made in the words too.
constexpr OptionRow kKeygen[] = {
    {.name = "--circle", .takes = Takes::Nothing, .target = &CommandLine::circle,
     .text =
         "Make a circle key, the secret that a family or a team shares to seal in circle mode, "
         "instead of a seed of your own."},
    {.name = "--print", .takes = Takes::Nothing, .target = &CommandLine::print,
     .text =
         "With --circle: also show the new key once as 64 hex digits, to pass on to the circle "
         "over a channel only they can read; a file holding that line (or the 32 bytes) is a key "
         "file."},
    {.name = "-o", .value = "FILE", .takes = Takes::Text, .target = &CommandLine::out,
     .text =
         "Where to write the key (mode 0600), and for a seed its public key beside it (mode "
         "0644); a key is never written to standard output."},
    {.name = "--force", .takes = Takes::Nothing, .target = &CommandLine::force,
     .text =
         "Replace a regular file that already exists at FILE (or at its .pub)."},
};

// How a token is reached, the same for seal and pubkey.
constexpr OptionRow kPkcs11Module = {
    .name = "--pkcs11-module", .value = "FILE", .takes = Takes::Text,
    .target = &CommandLine::pkcs11_module,
    .text =
         "With --pkcs11: the PKCS#11 module to load (such as /usr/lib/softhsm/libsofthsm2.so); "
         "by default the URI's module-path, else p11-kit's proxy, which loads every module "
         "p11-kit is configured with."};
// This row and kPkcs11Module are copied whole into both kPubkey and kSeal, so one edit changes the
// help and the parsing of both commands at once. They must be constexpr and stand before those
// tables, because a constexpr array can be built only from values already known at compile time.
// Being elements of the tables, the copies are also covered by the static_assert below.
constexpr OptionRow kPkcs11PinFile = {
    .name = "--pkcs11-pin-file", .value = "FILE", .takes = Takes::Text,
    .target = &CommandLine::pkcs11_pin_file,
    .text =
         "With --pkcs11: the token's user PIN is the first line of FILE, instead of being asked "
         "on the terminal. A PIN is never taken from the command line."};

// The --ssh-agent and --pkcs11 rows fill the same fields as those in kSeal but are written out
// again, since their help differs: here they replace a seed file, there they sign. A change of
// field or value type has to be made in both tables. The value [=KEY] is spelled as the synopsis
// spells it: KEY may be left out, and when given it is joined with an equals sign, as in
// --ssh-agent=alice.pub. Unlike keygen's, this -o is optional, as the key is printed anyway, and
// --force matters only beside it.
constexpr OptionRow kPubkey[] = {
    {.name = "--ssh-agent", .value = "[=KEY]", .takes = Takes::Text,
     .target = &CommandLine::ssh_agent,
     .text =
         "Instead of a seed file: the Ed25519 key that the SSH agent at $SSH_AUTH_SOCK holds, "
         "its only one or the one KEY names (its .pub file, its public key in hex or its "
         "comment)."},
    {.name = "--pkcs11", .value = "URI", .takes = Takes::Text, .target = &CommandLine::pkcs11,
     .text =
         "Instead of a seed file: the Ed25519 public key of a PKCS#11 token that the RFC 7512 "
         "URI names (pkcs11:token=NAME;object=LABEL)."},
    kPkcs11Module,
    kPkcs11PinFile,
    {.name = "-o", .value = "FILE", .takes = Takes::Text, .target = &CommandLine::out,
     .text =
         "Also write the public key to FILE as a public key file, to hand out or pin: for a seed "
         "made before keygen wrote one beside it."},
    {.name = "--force", .takes = Takes::Nothing, .target = &CommandLine::force,
     .text =  "Replace a regular file that already exists at -o."},
};

// The four key sources (--circle-key, --seed, --ssh-agent, --pkcs11) fill separate fields, and no
// row says that they exclude each other; the synopsis does. The same goes for --chunk-seconds and
// --chunk-frames, two ways to give one length: at 16000 Hz, 0.5 seconds are 8000 frames. --key-id
// takes hex or decimal, so 0x27df8c06 and 668961798 are the same id. --force and --replace-seal
// guard different things: the first allows overwriting the output file, the second allows dropping
// a seal found in the input, and neither stands in for the other.
constexpr OptionRow kSeal[] = {
    {.name = "-o", .value = "FILE", .takes = Takes::Text, .target = &CommandLine::out,
     .text =
         "Where to write the sealed file; - writes it to standard output (never to a terminal), "
         "and the summary to standard error. A recording still being written to a pipe goes only "
         "into a file, since its sizes are known only at its end and go at the file's start."},
    {.name = "--circle-key", .value = "FILE", .takes = Takes::Text,
     .target = &CommandLine::circle_key,
     .text =
         "Seal in circle mode with the circle key in FILE: whoever holds the key can check the "
         "seal, and it shows that someone in the circle sealed, not who."},
    {.name = "--key-id", .value = "ID", .takes = Takes::KeyId, .target = &CommandLine::key_id,
     .text =
         "The key id that a circle seal declares, 0x and hex digits (0x27df8c06) or decimal; by "
         "default the circle key's own id, the one verifiers expect. Only with --circle-key."},
    {.name = "--seed", .value = "FILE", .takes = Takes::Text, .target = &CommandLine::seed,
     .text =
         "Seal in public mode with your Ed25519 seed in FILE: the seal carries your public key, "
         "and whoever pins that key knows the recording is yours."},
    {.name = "--ssh-agent", .value = "[=KEY]", .takes = Takes::Text,
     .target = &CommandLine::ssh_agent,
     .text =
         "Seal in public mode with an Ed25519 key that the SSH agent at $SSH_AUTH_SOCK holds: "
         "its only one, or the one KEY names (its .pub file, its public key in hex or its "
         "comment). The seal is the one its seed would make; docs/keepers.md."},
    {.name = "--pkcs11", .value = "URI", .takes = Takes::Text, .target = &CommandLine::pkcs11,
     .text =
         "Seal in public mode with the Ed25519 key of a PKCS#11 token that the RFC 7512 URI "
         "names (pkcs11:token=NAME;object=LABEL), signing with CKM_EDDSA; the PIN is asked on "
         "the terminal."},
    kPkcs11Module,
    kPkcs11PinFile,
    {.name = "--chunk-seconds", .value = "S", .takes = Takes::Seconds,
     .target = &CommandLine::chunk_seconds,
     .text =
         "Length of a chunk in seconds (default 1), the smallest stretch of audio that a "
         "verifier can name as changed."},
    {.name = "--chunk-frames", .value = "N", .takes = Takes::Frames,
     .target = &CommandLine::chunk_frames,
     .text =  "Length of a chunk in frames, instead of --chunk-seconds."},
    {.name = "--created", .value = "UNIX", .takes = Takes::UnixTime,
     .target = &CommandLine::created,
     .text =
         "The creation time the seal declares, in seconds since 1970-01-01 UTC (default: now)."},
    {.name = "--counter", .value = "N", .takes = Takes::Counter, .target = &CommandLine::counter,
     .text =
         "A number the seal declares, for you to number your recordings (default 0); verifiers "
         "show it and judge nothing by it."},
    {.name = "--force", .takes = Takes::Nothing, .target = &CommandLine::force,
     .text =  "Replace a regular file that already exists at -o."},
    {.name = "--replace-seal", .takes = Takes::Nothing, .target = &CommandLine::replace_seal,
     .text =
         "Seal a file that already carries a seal, which is dropped: without it such a file is "
         "refused, as the seal there may be someone else's."},
    {.name = "--detached", .takes = Takes::Nothing, .target = &CommandLine::detached,
     .text =
         "Write the seal into a file of its own, IN.wav.orsn (or -o), and leave the recording as "
         "it is: a copy that a tool re-saves or re-tags, dropping any seal chunk, is still "
         "checked against it (verify --seal); docs/detached-seals.md describes the file."},
    {.name = "--keep-detached", .takes = Takes::Nothing, .target = &CommandLine::keep_detached,
     .text =
         "Also write the seal into a file of its own beside the sealed file, OUT.wav.orsn."},
    {.name = "--attach", .value = "SEAL_FILE", .takes = Takes::Text, .target = &CommandLine::attach,
     .text =
         "Put the seal in SEAL_FILE (a detached seal, or a sealed copy of the recording) back "
         "into IN.wav, written to -o, once the audio is checked to be the sealed audio; takes no "
         "key."},
    {.name = "--plain-header", .takes = Takes::Nothing, .target = &CommandLine::plain_header,
     .text =
         "Seal 16-bit PCM found in the extensible header (ffmpeg's for more than two channels or "
         "over 48 kHz) under a plain PCM header around the same audio bytes; the header's "
         "channel mask goes, nothing else changes."},
    {.name = "--jobs", .value = "N", .takes = Takes::Threads, .target = &CommandLine::jobs,
     .text =  "Threads that hash the audio (default: one per core)."},
};

constexpr OptionRow kVerify[] = {
    {.name = "--circle-key", .value = "FILE", .takes = Takes::CircleKey,
     .target = &CommandLine::circle_keys, .repeatable = true,
     .text =
         "Trust circle seals made with the circle key in FILE. Repeat it for each circle you "
         "belong to: a seal under any of them is trusted."},
    {.name = "--key-id", .value = "ID", .takes = Takes::IdOfCircle,
     .target = &CommandLine::circle_keys, .repeatable = true,
     .text =
         "The key id that the --circle-key just before it answers to, for a circle that seals "
         "under an id of its own choosing: 0x and hex digits, as orsena prints ids (0x27df8c06), "
         "or decimal. By default a key answers to its own id."},
    {.name = "--pin", .value = "KEY", .takes = Takes::TextEach,
     .target = &CommandLine::pins, .repeatable = true,
     .text =
         "Trust public seals by the speaker whose public key is KEY: 64 hex digits, as orsena "
         "pubkey prints it, or a public key file (NAME.pub, as keygen writes it, or an SSH key's "
         "id_ed25519.pub). Repeat it to trust several speakers."},
    {.name = "--contacts", .value = "FILE", .takes = Takes::Text, .target = &CommandLine::contacts,
     .text =
         "The contacts file to trust, instead of $XDG_CONFIG_HOME/orsena/contacts (or "
         "~/.config/orsena/contacts), which is used whenever it exists: a seal under a contact's "
         "key is trusted, and the report names the contact."},
    {.name = "--from", .value = "NAME", .takes = Takes::Text, .target = &CommandLine::from,
     .text =
         "The files are said to come from the contact NAME: that contact's options "
         "(always-seals, strict) judge a missing seal or one under a key you do not trust."},
    {.name = "--seal", .value = "SEAL_FILE", .takes = Takes::Text, .target = &CommandLine::seal,
     .text =
         "Check the audio against the seal in SEAL_FILE (a detached seal, as seal --detached "
         "writes it, or a sealed copy of the recording) instead of any the file carries: for a "
         "copy that a tool re-saved, re-tagged or edited, which dropped the seal chunk."},
    {.name = "--always-seals", .takes = Takes::Nothing, .target = &CommandLine::always_seals,
     .text =
         "The speaker always seals: a missing seal gives WARNING, and a seal under a key you do "
         "not trust gives ALERT, where both would otherwise be UNSEALED."},
    {.name = "--strict", .takes = Takes::Nothing, .target = &CommandLine::strict,
     .text =
         "With --always-seals only: a missing seal gives ALERT instead of WARNING."},
    {.name = "--brief", .takes = Takes::Nothing, .target = &CommandLine::brief,
     .text =
         "One line per file: its name, the verdict, the contact if any and the reason in "
         "brackets; a run of several files still ends with the summary line."},
    {.name = "--quiet", .takes = Takes::Nothing, .target = &CommandLine::quiet,
     .text =
         "Show only the files that are not verified (as text, --brief lines or --json lines), "
         "and no summary: nothing at all when every file is verified."},
    {.name = "--status", .takes = Takes::Nothing, .target = &CommandLine::status,
     .text =
         "Print nothing on standard output: the exit status alone says how the files fared "
         "(errors still go to standard error)."},
    {.name = "--files-from", .value = "FILE", .takes = Takes::Text,
     .target = &CommandLine::files_from,
     .text =
         "Also verify the files named in FILE, one per line, or separated by NUL bytes when FILE "
         "holds any (as find -print0 writes them); - reads the names from standard input."},
    {.name = "--json", .takes = Takes::Nothing, .target = &CommandLine::json,
     .text =
         "Print JSON Lines instead of the text: one object per input, in order, with the "
         "report's fields and the modified time ranges in seconds, or the file and its error for "
         "an input that could not be read; docs/json-lines.md describes every field. No summary "
         "line."},
    {.name = "--check-keys", .takes = Takes::Nothing, .target = &CommandLine::check_keys,
     .text =
         "Read and check the keys and contacts the other options give, as a verification would, "
         "and verify no file: exit status 0 when every one can be used, 3 with the reason when "
         "one cannot. For a program that hands the keys to several runs of orsena verify and "
         "refuses bad ones first."},
    {.name = "--jobs", .value = "N", .takes = Takes::Threads, .target = &CommandLine::jobs,
     .text =
         "Threads in all (default: one per core): with at least N files, N files are checked at "
         "once, each on one thread; with fewer, each file's chunks are split over its share of "
         "the threads. The reports come out in the order of the arguments either way. If the "
         "system lets fewer threads start, those that did share the work."},
};

// One table serves all four subcommands, because run_command parses with the entry's whole table
// whichever of add, list, remove or path is given. That an option belongs to add is thus said only
// in its text, and --contacts alone is worded for all of them. --pin fills the single field pin
// here, whereas verify collects a list in pins. --circle-key is kept as plain text, since what
// goes into the contacts file is the key file's path and not the key. The default path of the
// contacts file is also spelled out in kVerify and in the CONTACTS section of the manual.
constexpr OptionRow kContacts[] = {
    {.name = "--pin", .value = "KEY", .takes = Takes::Text, .target = &CommandLine::pin,
     .text =
         "With add: the contact is a speaker whose public key is KEY, 64 hex digits or a public "
         "key file (NAME.pub, orsena's or OpenSSH's ssh-ed25519 line); the key itself is copied "
         "into the contacts file."},
    {.name = "--circle-key", .value = "FILE", .takes = Takes::Text,
     .target = &CommandLine::circle_key,
     .text =
         "With add: the contact is a circle whose circle key is in FILE; the contacts file names "
         "FILE by its full path, and the key stays where it is."},
    {.name = "--key-id", .value = "ID", .takes = Takes::KeyId, .target = &CommandLine::key_id,
     .text =
         "With add and --circle-key: the key id the circle seals under, when not its key's own."},
    {.name = "--always-seals", .takes = Takes::Nothing, .target = &CommandLine::always_seals,
     .text =
         "With add: the contact always seals, so a missing seal from them gives WARNING, and a "
         "seal under a key you do not trust ALERT."},
    {.name = "--strict", .takes = Takes::Nothing, .target = &CommandLine::strict,
     .text =  "With add and --always-seals: a missing seal gives ALERT."},
    {.name = "--contacts", .value = "FILE", .takes = Takes::Text, .target = &CommandLine::contacts,
     .text =
         "The contacts file, instead of $XDG_CONFIG_HOME/orsena/contacts (or "
         "~/.config/orsena/contacts)."},
};

// Here --from is a time that fills start, whereas in kVerify the same name is a contact's name
// that fills from; each command is parsed with its own table, so the two never meet. Both
// notations give the same value: 1:02.500 is 62.5 seconds, and 1:02:03.250 is 3723.25. Widening
// goes outward at both ends, so with chunks of one second --from 62.5 --to 63.2 gives the stretch
// from 62 to 64 seconds. The reason is that the seal holds one digest per chunk, and part of a
// chunk could not be checked against it.
constexpr OptionRow kCut[] = {
    {.name = "--from", .value = "TIME", .takes = Takes::Time, .target = &CommandLine::start,
     .text =
         "Where the excerpt starts, as orsena prints times (1:02.500, 1:02:03.250) or in seconds "
         "(62.5); by default the start. Widened back to the start of its chunk."},
    {.name = "--to", .value = "TIME", .takes = Takes::Time, .target = &CommandLine::end,
     .text =
         "Where it ends, likewise; by default the end. Widened on to the end of its chunk."},
    {.name = "-o", .value = "FILE", .takes = Takes::Text, .target = &CommandLine::out,
     .text =  "Where to write the excerpt, a WAV file."},
    {.name = "--seal", .value = "SEAL_FILE", .takes = Takes::Text, .target = &CommandLine::seal,
     .text =
         "Cut a recording whose seal is kept apart, in SEAL_FILE (a detached seal or a sealed "
         "copy), instead of the one it carries."},
    {.name = "--force", .takes = Takes::Nothing, .target = &CommandLine::force,
     .text =  "Replace a regular file that already exists at -o."},
    {.name = "--jobs", .value = "N", .takes = Takes::Threads, .target = &CommandLine::jobs,
     .text =  "Threads that hash the audio checked (default: one per core)."},
};

// A table of one row is still a table: the entry below takes a span, so another option needs only
// another row. The static_assert that follows names each table by hand, so a table added for a new
// command is checked only once it is added to that list too. A mismatch between a row and its
// field then stops the build instead of showing up at run time.
constexpr OptionRow kDemo[] = {
    {.name = "--keep", .takes = Takes::Nothing, .target = &CommandLine::keep,
     .text =  "Keep the temporary folder and its files, and say where it is."},
};

// Every row's type agrees with its field, and its value and repetition with its type.
static_assert(well_typed(kKeygen) && well_typed(kPubkey) && well_typed(kSeal) &&
              well_typed(kVerify) && well_typed(kContacts) && well_typed(kCut) &&
              well_typed(kDemo));

// The order here is the order in which command_docs hands the entries out. Names must be unique,
// since find_command stops at the first match. Long texts are adjacent literals that the compiler
// joins with nothing between them, so each piece needs its own trailing space; the key in verify's
// first example relies on this, its 48 and 16 digits joining into 64. In .examples a line feed
// parts the command lines and none follows the last. inspect has an empty option list, and no
// table has a row for -h or --help, although kTool promises them for every command.
constexpr CommandDoc kCommands[] = {
    {.name = "keygen",
     .run = keygen_command,
     .summary = "make a new seed, or with --circle a new circle key",
     .synopsis = "keygen [--circle [--print]] -o FILE [--force]",
     .description =
         "Writes a new key of 32 bytes from the operating system's random source to FILE, "
         "readable by you alone, as a key file whose first line says what it holds and its key "
         "id (docs/key-files.md). Without --circle the key is an Ed25519 seed: keep it to "
         "yourself and seal with it; its public key goes beside it, to FILE with .seed replaced "
         "by .pub (or .pub added), which you give the people who are to pin your seals. With "
         "--circle it is a circle key, which every member of the circle holds. The files get "
         "their names only once what keygen prints has been written.",
     .options = kKeygen,
     .examples = "orsena keygen -o alice.seed\norsena keygen --circle --print -o family.key"},
    {.name = "pubkey",
     .run = pubkey_command,
     .summary = "print the public key and key id of a seed, an SSH agent's key or a token's",
     .synopsis = "pubkey (SEED_FILE | --ssh-agent[=KEY] | --pkcs11 URI) [--pkcs11-module FILE] "
                 "[--pkcs11-pin-file FILE] [-o FILE [--force]]",
     .description =
         "Prints the Ed25519 public key of the seed in SEED_FILE and its key id: what you give "
         "the people who are to pin your seals (orsena verify --pin), as keygen wrote it to the "
         ".pub file beside the seed. A key file of another kind is refused. A key file of the "
         "older forms (32 raw bytes, or 64 hex digits) says nothing of its kind, and nothing in "
         "those bytes tells the two apart: given a circle key of that form, pubkey prints a "
         "public key that no seal of the circle carries. With --ssh-agent or --pkcs11 it prints "
         "the key that seal would seal with through the agent or the token.",
     .options = kPubkey,
     .examples = "orsena pubkey alice.seed\norsena pubkey old.seed -o old.pub\n"
                 "orsena pubkey --ssh-agent=$HOME/.ssh/id_ed25519.pub\n"
                 "orsena pubkey --pkcs11 'pkcs11:token=alice;object=speaker' -o alice.pub",
     .operands = Operands::Files},
    {.name = "seal",
     .run = seal_command,
     .summary = "seal a 16-bit PCM WAV recording",
     .synopsis =
         "seal IN.wav -o OUT.wav (--circle-key FILE [--key-id ID] | --seed FILE | "
         "--ssh-agent[=KEY] | --pkcs11 URI) [OPTION]...",
     .description =
         "Writes a sealed copy of the recording IN.wav to OUT.wav: the audio is cut into chunks, "
         "a SHA-256 digest of each chunk goes into a manifest, and the manifest is closed by an "
         "HMAC-SHA-256 tag under a circle key or an Ed25519 signature under a seed, in one extra "
         "chunk of the file. The seal covers the format and the audio, not the file's other "
         "chunks (titles, tags). Only 16-bit integer PCM WAV files can be sealed. IN.wav may be "
         "- for standard input. A recording that comes from a pipe as it is written (arecord, "
         "sox, ffmpeg), with placeholder sizes in its header, is sealed as it arrives, its audio "
         "running to the end of the stream: OUT.wav is written as it comes and completed with "
         "the true sizes when the stream ends, in the same bytes as sealing the finished file. "
         "With --detached the seal goes into a file of its own and IN.wav stays as it is; "
         "seal --attach SEAL_FILE IN.wav -o OUT.wav puts such a seal back into the recording.",
     .options = kSeal,
     .examples = "orsena seal memo.wav -o memo.sealed.wav --seed alice.seed\n"
                 "orsena seal memo.wav -o - --circle-key family.key --chunk-seconds 0.5 > out.wav\n"
                 "arecord -f S16_LE -r 16000 | orsena seal - -o memo.wav --seed alice.seed\n"
                 "orsena seal memo.wav -o memo.sealed.wav --ssh-agent\n"
                 "orsena seal memo.wav -o memo.sealed.wav --pkcs11 'pkcs11:token=alice;object=speaker'\n"
                 "orsena seal memo.wav --detached --seed alice.seed\n"
                 "orsena seal --attach memo.wav.orsn resaved.wav -o memo.sealed.wav",
     .operands = Operands::Recordings},
    {.name = "verify",
     .run = verify_command,
     .summary = "check the seals of recordings against the keys you trust",
     .synopsis = "verify FILE|FOLDER... [--circle-key FILE [--key-id ID]]... [--pin KEY]... "
                 "[--contacts FILE] [--from NAME] [--seal SEAL_FILE] [--always-seals [--strict]] "
                 "[--brief | --json | --status] [--quiet] [--files-from FILE] [--jobs N]",
     .description =
         "Checks the seal of each recording against the keys you trust and prints a verdict: "
         "VERIFIED (sealed under a key you trust, audio unchanged since), UNSEALED (no seal that "
         "you can check: none, or one under a key you do not trust), WARNING (no seal from a "
         "speaker who always seals) or ALERT (a broken seal, audio changed after sealing, or a "
         "seal under a key you do not trust from a speaker who always seals), with what the seal "
         "declares, a map of the chunks and the times that changed. The keys you trust are those "
         "given here and your contacts' (orsena contacts), and the report names the contact "
         "whose key made the seal. An excerpt (orsena cut) is checked against the original's "
         "seal it carries, and the report says where in the original it lies. A folder stands "
         "for the "
         "files under it, at any depth, whose names end in .wav (in any case); such a name that is no regular file there (a link "
         "to nothing, a link loop, a FIFO, a device) is an error of its own; - reads standard "
         "input. A run of several files ends with a summary line. Exit status: 0 when every "
         "file is verified, 1 on an alert or warning, 2 when a file is unsealed, 3 on a usage or "
         "file error; with several files the most serious wins (3, then 1, then 2).",
     .options = kVerify,
     .examples =
         "orsena verify memo.sealed.wav --pin 63c69fed9d4348313ec5c12fe2c7085c19abcfec3a8a6e36"
         "8ec0bf9a542a9806\n"
         "orsena verify memo.sealed.wav --circle-key family.key --circle-key team.key --key-id "
         "0x27df8c06 --always-seals\n"
         "orsena verify recordings/ --circle-key family.key --jobs 8\n"
         "orsena verify memo.sealed.wav --pin alice.pub\n"
         "orsena verify resaved.wav --seal memo.wav.orsn --pin alice.pub\n"
         "find archive -name '*.wav' -print0 | orsena verify --files-from - --quiet --brief",
     .operands = Operands::Recordings},
    {.name = "cut",
     .run = cut_command,
     .summary = "cut an excerpt of a sealed recording that proves where it came from",
     .synopsis =
         "cut FILE [--from TIME] [--to TIME] -o CLIP.wav [--seal SEAL_FILE] [--force] [--jobs N]",
     .description =
         "Writes the stretch of the sealed recording FILE from --from to --to, widened to whole "
         "chunks (it says so), to CLIP.wav: those chunks' audio exactly, under a plain header, "
         "and a proof in a chunk of its own: which chunks of the original they are, and the "
         "original's seal, by which verify checks them and says where in the original the "
         "excerpt lies, who sealed the original and when. FILE may itself be an excerpt. No "
         "key is needed; audio that is not the sealed audio is refused. An excerpt gives away "
         "what the original's seal declares (its length, time, counter and key) and the digest "
         "of each of its chunks, none of its other audio (docs/excerpts.md). Software that "
         "reads only the seal chunk sees an excerpt as unsealed.",
     .options = kCut,
     .examples = "orsena cut interview.wav --from 12:30.000 --to 13:30.000 -o quote.wav\n"
                 "orsena cut resaved.wav --seal interview.wav.orsn --from 5 --to 20 -o quote.wav",
     .operands = Operands::Recordings},
    {.name = "inspect",
     .run = inspect_command,
     .summary = "show the chunks and the seal of files, without any key",
     .synopsis = "inspect FILE...",
     .description =
         "Shows the format of each WAV file, its chunks and, when it carries one, the decoded "
         "seal: its mode, key id, declared time, counter and layout. Nothing is checked: orsena "
         "verify checks the seal. Of a file that cannot be sealed it shows the chunks and says "
         "why; of a detached seal (seal --detached), the seal it holds. "
         "- reads standard input.",
     .options = {},
     .examples = "orsena inspect memo.sealed.wav memo.wav",
     .operands = Operands::Recordings},
    {.name = "contacts",
     .run = contacts_command,
     .summary = "keep the speakers and circles you trust, each under a name",
     .synopsis = "contacts (add NAME | list | remove NAME | path) [OPTION]...",
     .description =
         "Keeps the contacts file, one contact a line: a name, a speaker's public key or a "
         "circle's key file, and whether the contact always seals. add NAME takes --pin KEY or "
         "--circle-key FILE, list shows the contacts, remove NAME takes one out and path prints "
         "the contacts file's path, as it is, for programs that read the file themselves. verify "
         "trusts every contact "
         "in it and names the contact whose key sealed a file. The file is written whole or not "
         "at all, mode 0600, and refused when others can change it. docs/contacts.md describes "
         "it.",
     .options = kContacts,
     .examples = "orsena contacts add Alice --pin alice.pub --always-seals\n"
                 "orsena contacts add Family --circle-key family.key\n"
                 "orsena contacts list\n"
                 "orsena contacts remove Alice\n"
                 "orsena contacts path",
     .subcommands = "add list remove path"},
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

// Manual sections in the order they are listed, each a title and one paragraph without line feeds.
// They explain matters that span several commands, so they restate rules found in the option texts
// above: a change to key files, detached seals, excerpts or the contacts file usually has to be
// made in both places. The sample first line in KEYS shows one id in two notations, 0x3d054a7e
// being 1023756926, so both numbers must change together. The array has to stand before kTool,
// whose constant initializer takes a span of it.
constexpr ManualSection kManualSections[] = {
    {.title = "FILES THAT CANNOT BE SEALED",
     .text = "Of a file that cannot be sealed, inspect shows the chunks and says why: what it "
             "holds instead (such as 24-bit PCM, 32-bit float, A-law, 16-bit PCM in the "
             "extensible header, RF64, or a streamed header with placeholder sizes) and, where "
             "the audio can be rewritten as plain 16-bit PCM without changing it, the sox(1) "
             "command that does so. seal and verify say the same of such a file. 16-bit PCM in "
             "the extensible header is sealed as it is with seal --plain-header."},
    {.title = "DETACHED SEALS",
     .text = "Editors drop the seal chunk when they save a file, even when they change no sample. "
             "seal --detached writes the seal into a file of its own, and seal --keep-detached "
             "also beside a sealed file; verify FILE --seal SEAL_FILE then checks the audio of "
             "FILE against it, whatever other chunks FILE holds now: VERIFIED after a re-save or "
             "a change of tags, ALERT with the times that changed after an edit, format_changed "
             "after a cut or a resample. seal --attach puts the seal back into the recording."},
    {.title = "EXCERPTS",
     .text = "cut writes some whole chunks of a sealed recording to a file of their own, with the "
             "original's seal in a chunk of its own id. verify says of such a file that it is an "
             "excerpt, where it lies in the original, who sealed the original and when, and "
             "whether and where it changed. An excerpt reveals the original's length, what its "
             "seal declares and the digest of each of its chunks, none of its other audio."},
    {.title = "KEYS",
     .text = "Keys are read only from files, never from the command line. A key file that keygen "
             "writes says in its first line what it holds and its key id, such as \"orsena "
             "speaker seed, key id 0x3d054a7e (1023756926)\", then gives the key as 64 hex "
             "digits; a seed's public key goes beside it, in NAME.pub. A key file of another kind "
             "than the option takes (a public key given to --seed, a seed given to --circle-key) "
             "is refused. Files of the older forms, exactly 32 bytes or 64 hex digits and an "
             "optional line feed, are read as the kind the option takes. A secret key file that "
             "other users can access is still used, with a warning naming the chmod 600 that "
             "makes it private."},
    {.title = "KEYS KEPT ELSEWHERE",
     .text = "seal --ssh-agent signs through an SSH agent and seal --pkcs11 through a PKCS#11 "
             "token, so that the seed never leaves them; the seal is the one the same key's seed "
             "would make, and the tool checks the signature before it writes the file. Only "
             "Ed25519 keys seal. A listener pins the key's public key: orsena pubkey --ssh-agent "
             "or --pkcs11 prints it, and verify --pin and contacts add --pin also take the "
             "key's OpenSSH .pub file. keepers.md, in the documentation folder, says more."},
    {.title = "CONTACTS",
     .text = "The contacts file is $XDG_CONFIG_HOME/orsena/contacts, or ~/.config/orsena/contacts "
             "when XDG_CONFIG_HOME is not set, or the file given with --contacts. Each line is a "
             "contact: NAME speaker PUBLIC_KEY or NAME circle KEY_FILE, then, if any, a "
             "comma-separated list of always-seals, strict and, for a circle, key-id=ID. A field "
             "that holds a space is written in double quotes; lines that start with # are "
             "comments. verify trusts every contact's key beside those on its command line, names "
             "the contact (\"VERIFIED: signed by Alice\", \"from the circle Family\") and judges "
             "by the contact's options. A contacts file that others can change is refused: it "
             "says whom you trust."},
    {.title = "ENVIRONMENT",
     .text = "ORSENA_SHA256_KERNEL=NAME is for benchmarks only: every SHA-256 the tool does goes "
             "through the kernel NAME (one of those orsena --version can name: portable, avx2, "
             "sha-ni, avx512, neon, arm-sha2; only those the CPU runs) instead of the fastest mix "
             "for the CPU, which is always used otherwise. The results are the same; only the "
             "speed changes. A name the CPU has no kernel of is an error."},
    {.title = "SEE ALSO",
     .text = "json-lines.md, key-files.md, contacts.md, keepers.md, detached-seals.md, "
             "excerpts.md, reading-files.md, performance-kernels.md (the JSON Lines of verify "
             "--json, the key files, the contacts file, keys kept in an SSH agent or a token, "
             "detached seals and excerpts, what is checked of a recording that changes while it "
             "is read, and the SHA-256 kernels and their speed, in the documentation folder); "
             "ssh-agent(1), ssh-add(1), p11-kit(8)."},
};

// Text about the tool as a whole. The short .description and the longer .manual_description are
// separate; in the latter an empty line, written as two line feeds, parts its three paragraphs.
// The exit statuses are also given in verify's description, so the two must agree. Their rank is
// not their numeric order: a run with one unsealed file (2) and one altered file (1) exits with 1,
// and with 3 if another file cannot be read. Code that took the largest number would get the first
// case wrong.
constexpr ToolDoc kTool{
    .purpose = "seal voice recordings and check their seals",
    .description =
        "Seals 16-bit PCM WAV recordings so that a listener can tell whether a recording comes "
        "from someone they trust, and whether, and where, it was altered.",
    .manual_description =
        "Sealing cuts the audio into chunks of a fixed number of frames, puts a SHA-256 digest of "
        "each chunk into a manifest and closes the manifest with an HMAC-SHA-256 tag under a "
        "circle key (a secret shared by a family or a team) or an Ed25519 signature under a "
        "speaker's own seed, whose public key the listener pins. The manifest travels in one "
        "extra chunk of the WAV file.\n\n"
        "The seal covers the format and the audio only: other chunks of the file (LIST/INFO "
        "titles, bext) are not sealed; re-saving the file in an editor drops the seal (a detached "
        "seal, kept apart, still checks it); a file that was cut reports format_changed without "
        "saying where.\n\n"
        "Every command takes -h or --help, which describes it and each of its options.",
    .exit_status =
        "verify exits with 0 when every file is verified, 1 on an alert or warning, 2 when a file "
        "is unsealed, 3 on a usage or file error (the most serious outcome wins: 3, then 1, then "
        "2); every other command exits with 0 on success and 3 on an error.",
    .manual_sections = kManualSections,
};

}  // namespace

// Gives access to the tool's own texts while kTool itself stays private to this source file. The
// result refers to a constant with static storage, so a caller may keep the reference, or any view
// taken from its texts and sections, for as long as the program runs.
const ToolDoc& tool_doc() noexcept {
  // Nothing is copied or built here, which is why the function can be noexcept.
  return kTool;
}

// The way to walk through all commands, in table order, for callers that need more than one entry.
// The span does not own the entries, but these outlive every caller, so it may be stored and
// passed by value. The entries are const: what a command is called, takes or runs cannot be
// altered at run time.
std::span<const CommandDoc> command_docs() noexcept {
  // The array converts to a span that carries its length, so a command added to or taken out of
  // the table needs no count changed here.
  return kCommands;
}

// For names that may be wrong, such as a word typed by the user: an unknown name is an ordinary
// result here, not an error. The match is exact and minds case, so "verify" is found while
// "Verify", "ver" and the empty string are not. A pointer is returned because it can express
// absence, and it points at the table's own entry, which the caller must not free.
const CommandDoc* find_command(std::string_view name) noexcept {
  // The loop variable must stay a reference. Taken by value, it would be a local copy, and the
  // address returned below would dangle as soon as the function returned. With eight entries a
  // linear search is enough, and the table needs no sorting.
  for (const CommandDoc& c : kCommands) {
    // Compares the characters and the length, so neither side needs a terminating zero and a
    // prefix of a command's name does not match.
    if (c.name == name) return &c;
  }
  // Reached when no entry has the name, which includes an option such as --help given where a
  // command is expected. The caller has to test for it before using the result.
  return nullptr;
}

// For names fixed in the program's own code, where a missing entry means that the table and the
// code have drifted apart, for instance after a command was renamed. It returns a reference, so
// the caller has no null to test. A name from the command line belongs in find_command instead,
// since here a typing mistake would become an exception.
const CommandDoc& command_doc(std::string_view name) {
  // Both lookups share one search, so they cannot disagree on what counts as a match. The
  // reference is to the entry in the table and not to anything local.
  if (const CommandDoc* c = find_command(name)) return *c;
  // The view is turned into a std::string first because the plus operator here joins strings, and
  // because the message must own its characters: the exception may outlive the text that name
  // views. Asking for "foo" gives the message "no command foo".
  throw std::logic_error("no command " + std::string(name));
}

// Runs one command from start to finish and returns its exit status. It works for any entry
// without knowing which command it is, so a new command needs its rows, its entry and its
// function, and no change here. No exception is caught on the way: whatever the parser or the
// command's function throws reaches the caller of run_command.
int run_command(const CommandDoc& command, const std::vector<std::string>& argv) {
  // Only this command's rows are handed over, so an option is known by the table of the command in
  // use: --seed means something to seal and nothing to verify. The entry's operands and
  // subcommands are not passed, so the parser cannot judge the arguments by them.
  auto given = parse_options(argv, command.options);
  // This test must come before the parsed options are used, as on failure there are none, only the
  // parser's message. The command's name goes along so that the error can be tied to the command
  // concerned. The command's function is not called in this case, so a mistyped option leaves
  // nothing half done.
  if (!given) return usage_error(command.name, given.error());
  // Calls the function through the entry's .run pointer, and its result becomes the exit status
  // unchanged. The parsed options live in this frame, so they last until the command returns but
  // no longer; a command must not keep references to them beyond that.
  return command.run(*given);
}

}  // namespace orsena::cli
