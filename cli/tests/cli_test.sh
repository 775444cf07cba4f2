#!/usr/bin/env bash
# End-to-end runs of the orsena tool: keys, seal, verify, tamper, exit codes, refusals.
#   cli_test.sh ORSENA WAV [EMULATOR...]
set -u
orsena_bin=$1
wav=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
orsena() { "${emulator[@]}" "$orsena_bin" "$@"; }
emulator=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

# The checker of JSON Lines: every line of standard input one object, with exactly the fields of
# a report or of an error, in their documented order.
cat >json_lines.py <<'PY'
import json, sys
report = ["file", "verdict", "check", "reason", "mode", "key_id", "created_unix", "counter",
          "sample_rate", "channels", "n_frames", "chunk_frames", "n_chunks", "authenticated",
          "authenticator_valid", "content_matches", "modified_chunks", "modified_ranges",
          "embedded_public_key"]
ranges = ["first_chunk", "last_chunk", "start_seconds", "end_seconds"]
lines = sys.stdin.read().split("\n")
assert lines[-1] == "", "the last line ends with a line feed"
for line in lines[:-1]:
    fields = json.loads(line, object_pairs_hook=lambda pairs: pairs)
    names = [k for k, _ in fields]
    assert names in (report, ["file", "error"]), names
    for k, v in fields:
        if k == "modified_ranges":
            assert all([n for n, _ in r] == ranges for r in v), v
print(len(lines) - 1)
PY
json_reader() { python3 "$work/json_lines.py"; }

# run ARGS...: runs orsena ARGS with standard input from $stdin_file, leaves the combined output
# in $out and the exit code in $status; a run with --json also has its standard output read by
# the JSON checker, which must accept it.
stdin_file=/dev/null
run() {
  out=$(orsena "$@" 2>&1 <"$stdin_file")
  status=$?
  case " $* " in
    *" --json "*)
      if ! orsena "$@" 2>/dev/null <"$stdin_file" | json_reader >/dev/null; then
        echo "FAIL: $name: the output of orsena $* is not the documented JSON Lines"
        failures=$((failures + 1))
      fi
      ;;
  esac
}

# expect NAME EXIT_CODE PATTERN -- ARGS...: runs orsena ARGS, checks the exit code and that the
# combined output matches PATTERN (an extended regular expression; empty matches anything).
expect() {
  local name=$1 code=$2 pattern=$3
  shift 4
  run "$@"
  judge "$name" "$code" "$pattern" "$status" "$out"
}

# expect_lines NAME EXIT_CODE FILTER WANT -- ARGS...: as expect, on the lines of the output that
# match FILTER, joined by '|', which must match WANT: for the order of lines.
expect_lines() {
  local name=$1 code=$2 filter=$3 want=$4
  shift 5
  run "$@"
  judge "$name" "$code" "$want" "$status" "$(grep -E -- "$filter" <<<"$out" | paste -sd'|')"
}

# expect_from FILE NAME EXIT_CODE PATTERN -- ARGS...: as expect, with FILE as standard input.
expect_from() {
  local file=$1
  shift
  stdin_file=$file
  expect "$@"
  stdin_file=/dev/null
}

# expect_full NAME PATTERN -- ARGS...: as expect, with standard output on a full device; the run
# must fail with exit code 3 and standard error must match PATTERN.
expect_full() {
  local name=$1 pattern=$2
  shift 3
  local out status
  out=$(orsena "$@" 2>&1 >/dev/full)
  status=$?
  judge "$name" 3 "$pattern" "$status" "$out"
}

judge() {
  local name=$1 code=$2 pattern=$3 status=$4 out=$5
  if [ "$status" -ne "$code" ] || ! grep -Eq -- "$pattern" <<<"$out"; then
    echo "FAIL: $name (exit $status, wanted $code; output must match /$pattern/)"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

# expect_usage NAME COMMAND PATTERN -- ARGS...: a usage error of COMMAND: exit code 3 and exactly
# two lines, the cause (matching PATTERN) naming the command, then where the help is.
expect_usage() {
  local name=$1 command=$2 pattern=$3
  shift 4
  run "$@"
  local want
  want=$(printf '%s\n%s' "orsena: $command: .*$pattern" "try 'orsena $command --help'")
  if [ "$(wc -l <<<"$out")" -eq 2 ] && [ "$(sed -n 2p <<<"$out")" = "try 'orsena $command --help'" ]; then
    judge "$name" 3 "^orsena: $command: .*$pattern" "$status" "$(head -n 1 <<<"$out")"
  else
    judge "$name" 3 "$want" "$status" "$out"
  fi
}

# check NAME COMMAND...: a condition on the files the runs left.
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
  else
    echo "FAIL: $name"
    failures=$((failures + 1))
  fi
}
mode_is() { [ "$(stat -c %a "$1")" = "$2" ]; }

cp "$wav" voice.wav
verdicts='^[^ ].*: [A-Z]+$'  # the first line of each text report

expect "--version names the tool, the contract and the kernel" 0 \
  '^orsena [0-9]+\.[0-9]+\.[0-9]+ \(library contract version [0-9]+, SHA-256 kernel [a-z0-9-]+\)$' -- --version
chmod 644 voice.wav
umask 022

# Help: for the tool and for each command, every option in a sentence, with examples; the manual
# page and the bash completion know every option that the help does.
expect "--help lists the commands" 0 '^  verify +check the seals' -- --help
expect "help without a command is the overview" 0 '^  inspect ' -- help
expect "no command at all is a usage error" 3 '^commands:' --
for command in keygen pubkey seal verify inspect demo; do
  expect "$command --help" 0 "^usage: orsena $command" -- $command --help
  expect "$command -h" 0 '^examples:' -- $command -h
  expect "help $command" 0 '^  -h, --help' -- help $command
  options=$(orsena $command --help | sed -n 's/^  \(-[-a-z]*\).*/\1/p' | grep -v '^-h$')
  for option in $options; do
    check "$command --help explains $option" \
      test -n "$(orsena $command --help | sed -n "/^  $option\( \|$\)/{n;s/^      [A-Z]/&/p}")"
    check "the manual page has $command $option" grep -q -- "^\.B[IR]\? $(sed 's/-/\\\\-/g' <<<"$option")\b" "$here/../orsena.1"
    check "the completion offers $command $option" grep -q -- "[\" ]$option\b" "$here/../orsena.bash-completion"
  done
done
expect "help of an unknown command" 3 "^orsena: help: no command frobnicate" -- help frobnicate
completions=$(bash -c 'source "$1"; COMP_WORDS=(orsena seal --ch); COMP_CWORD=2; _orsena; echo "${COMPREPLY[*]}"' \
  _ "$here/../orsena.bash-completion")
check "the completion completes options" test "$completions" = "--chunk-seconds --chunk-frames"
expect_usage "a usage error names the command and its help" seal 'needs -o OUT\.wav' -- \
  seal voice.wav --seed x
expect_usage "an option given twice is refused" seal '-o may be given only once' -- \
  seal voice.wav -o a.wav -o b.wav --seed x
expect_usage "--strict alone is refused" verify 'needs --always-seals too' -- \
  verify voice.wav --strict

expect "keygen writes a circle key" 0 'key id: +0x[0-9a-f]{8}' -- keygen --circle -o circle.key
check "the key file is private" mode_is circle.key 600
[ "$(stat -c %s circle.key)" = 32 ] || { echo "FAIL: key file is not 32 bytes"; failures=$((failures + 1)); }
before=$(sha256sum circle.key)
expect "keygen refuses to overwrite" 3 'circle.key: already exists' -- keygen --circle -o circle.key
[ "$(sha256sum circle.key)" = "$before" ] || { echo "FAIL: refused keygen changed the key"; failures=$((failures + 1)); }
expect "keygen --force replaces" 0 '' -- keygen --circle -o circle.key --force
expect "keygen never writes a key to standard output" 3 'only to a file' -- keygen -o -

expect "keygen writes a seed" 0 'public key: [0-9a-f]{64}' -- keygen -o alice.seed
pub=$(orsena pubkey alice.seed | sed -n 's/^public key: //p')
expect "pubkey prints the public key" 0 "$pub" -- pubkey alice.seed
expect "keygen writes another seed" 0 '' -- keygen -o bob.seed
bob=$(orsena pubkey bob.seed | sed -n 's/^public key: //p')

expect "seal in circle mode" 0 'circle mode, .* 2 chunks of 16000 frames' -- \
  seal voice.wav -o circle.wav --circle-key circle.key --created 1700000000 --counter 7
before=$(sha256sum circle.wav)
expect "seal refuses to overwrite" 3 'circle.wav: already exists' -- \
  seal voice.wav -o circle.wav --circle-key circle.key
[ "$(sha256sum circle.wav)" = "$before" ] || { echo "FAIL: refused seal changed the output"; failures=$((failures + 1)); }

# Only regular files are ever replaced; a link (standing in for /dev/stdout), a FIFO or a folder
# is left as it is, --force or not. "-o -" is standard output.
printf 'precious' > link.target
ln -s link.target link.wav
mkfifo fifo.wav
mkdir folder.wav
for target in link.wav fifo.wav folder.wav; do
  for force in "" --force; do
    expect "seal -o $target $force refuses" 3 "^orsena: $target: is a .*, not a regular file" -- \
      seal voice.wav -o $target --circle-key circle.key $force
  done
done
check "the link, the FIFO and the folder are untouched" \
  test -L link.wav -a "$(cat link.target)" = precious -a -p fifo.wav -a -d folder.wav
orsena seal voice.wav -o - --circle-key circle.key --created 1700000000 --counter 7 \
  >piped.wav 2>piped.err
check "seal -o - writes the sealed file to standard output" cmp -s piped.wav circle.wav
check "seal -o - reports on standard error" grep -q 'sealed voice.wav -> standard output' piped.err
check "seal -o - makes no file named -" test ! -e ./-

# The output takes the recording's permission bits under the umask; a replaced file keeps the
# stricter bits.
cp voice.wav private.wav
chmod 600 private.wav
expect "seal a private recording" 0 '' -- seal private.wav -o private.sealed.wav --circle-key circle.key
check "its sealed copy is private too" mode_is private.sealed.wav 600
umask 027
expect "seal under umask 027" 0 '' -- seal voice.wav -o masked.wav --circle-key circle.key
umask 022
check "the umask limits the sealed file" mode_is masked.wav 640
expect "seal --force over a private file" 0 '' -- \
  seal voice.wav -o private.sealed.wav --circle-key circle.key --force
check "the replaced file stays private" mode_is private.sealed.wav 600

# Killed while writing (here by the file size limit, SIGXFSZ), seal leaves nothing behind.
(ulimit -f 16; orsena seal voice.wav -o killed.wav --circle-key circle.key) 2>/dev/null
check "a seal killed while writing leaves nothing" \
  test -z "$(find . -maxdepth 1 -name '.orsena-*' -o -name killed.wav)"

expect "seal in public mode, half-second chunks" 0 'public mode, .* 4 chunks of 8000 frames' -- \
  seal voice.wav -o public.wav --seed alice.seed --chunk-seconds 0.5

# A file that carries a seal is sealed again only on request; the refusal names that seal.
for kind in circle public; do
  expect "seal refuses a file with a $kind seal" 3 \
    "^orsena: $kind.wav: already sealed, $kind mode, key id 0x[0-9a-f]{8} .*--replace-seal" -- \
    seal $kind.wav -o resealed.wav --seed bob.seed
done
seal_at=$(orsena inspect circle.wav | sed -n 's/^  at \([0-9]*\) .*(seal)$/\1/p')
cp circle.wav broken.wav
printf 'X' | dd of=broken.wav bs=1 seek=$((seal_at + 8)) conv=notrunc status=none
expect "seal refuses a file with a broken seal" 3 \
  '^orsena: broken.wav: already carries a seal chunk that is malformed' -- \
  seal broken.wav -o resealed.wav --seed bob.seed
expect "seal --replace-seal replaces the seal" 0 'public mode' -- \
  seal circle.wav -o resealed.wav --seed bob.seed --replace-seal
expect "the new seal is the one that counts" 0 'VERIFIED' -- verify resealed.wav --pin "$bob"

expect "verify circle" 0 'VERIFIED' -- verify circle.wav --circle-key circle.key
expect "verify shows the declared date" 0 'created 2023-11-14 22:13:20 UTC, counter 7' -- \
  verify circle.wav --circle-key circle.key
expect "verify circle with a wrong key id" 2 'UNSEALED' -- verify circle.wav --circle-key circle.key --key-id 5
expect "verify json" 0 '"check":"Valid","reason":"none","mode":"circle"' -- \
  verify circle.wav --circle-key circle.key --json
# Several keys: a seal under any of the circle keys given is trusted; each --key-id names the id of
# the --circle-key before it, in hex or decimal.
expect "keygen writes a second circle key" 0 '' -- keygen --circle -o team.key
team_id=$(orsena seal voice.wav -o team.wav --circle-key team.key --key-id 0x27DF8c06 | sed -n 's/.*key id \(0x[0-9a-f]*\) .*/\1/p')
check "seal --key-id takes hex" test "$team_id" = 0x27df8c06
expect_lines "a seal under any of the circle keys is trusted" 0 "$verdicts" \
  '^circle\.wav: VERIFIED\|team\.wav: VERIFIED$' -- \
  verify circle.wav team.wav --circle-key circle.key --circle-key team.key --key-id 668961798
expect "a seal that names none of the ids says which were given" 2 \
  '^  keys: +the seal names key id 0x27df8c06 \(668961798\), the circle keys given have 0x[0-9a-f]{8} \([0-9]+\), 0x00000005 \(5\)$' -- \
  verify team.wav --circle-key circle.key --circle-key team.key --key-id 5
expect "a circle seal without any circle key says so" 2 \
  'keys: +the seal names key id 0x27df8c06 \(668961798\), and no circle key was given' -- \
  verify team.wav
expect_usage "--key-id before any --circle-key" verify '--key-id goes after the --circle-key' -- \
  verify team.wav --key-id 5 --circle-key team.key
expect_usage "two --key-id for one key" verify '--circle-key team\.key has two --key-id' -- \
  verify team.wav --circle-key team.key --key-id 5 --key-id 6
expect_usage "a key id that is not a number" seal '--key-id takes a key id, 0x and up to 8 hex digits' -- \
  seal voice.wav -o x.wav --circle-key circle.key --key-id 0x123456789
expect "verify public, no pin" 2 'untrusted_key' -- verify public.wav
expect "verify public, pin among several" 0 'VERIFIED' -- verify public.wav --pin "$bob" --pin "$pub"
expect "verify public, other pin, always seals" 1 'ALERT' -- verify public.wav --pin "$bob" --always-seals

# Change one sample in the second second (byte 44 + 16000 * 2 + 100 of the file).
cp circle.wav tampered.wav
printf '\x7f' | dd of=tampered.wav bs=1 seek=$((44 + 32000 + 100)) conv=notrunc status=none
expect "verify tampered" 1 'modified: +0:01.000 - 0:02.000 \(chunk 1\)' -- \
  verify tampered.wav --circle-key circle.key
expect "verify tampered map" 1 'map: +\.x' -- verify tampered.wav --circle-key circle.key

expect "verify unsealed" 2 'no_manifest' -- verify voice.wav
expect "verify unsealed, always seals" 1 'WARNING' -- verify voice.wav --always-seals
expect "verify unsealed, strict" 1 'ALERT' -- verify voice.wav --always-seals --strict
expect "verify several files: the worst wins" 1 '' -- verify voice.wav tampered.wav --circle-key circle.key

# Many files: folders stand for the .wav files under them, in name order; the results come in the
# order of the arguments whatever --jobs is; a run of several files ends with a summary.
mkdir -p library/sub library/empty
cp circle.wav library/a.wav
cp tampered.wav library/sub/b.WAV
cp voice.wav library/c.wav
printf 'not audio' > library/notes.txt
ln -s .. library/sub/loop  # a link to a folder inside a folder is not followed
expect_lines "verify a folder, recursively, in name order" 1 "$verdicts" \
  '^library/a\.wav: VERIFIED\|library/c\.wav: UNSEALED\|library/sub/b\.WAV: ALERT$' -- \
  verify library --circle-key circle.key
expect "several files end with a summary" 1 \
  '^summary: 3 files, 1 verified, 1 unsealed, 0 warnings, 1 alert, 0 errors$' -- \
  verify library --circle-key circle.key
expect "one file has no summary" 0 '^[^s]*$' -- verify circle.wav --circle-key circle.key
expect "a folder without recordings is an error" 3 \
  '^orsena: library/empty: a folder that holds no \.wav file$' -- verify library/empty
order_one=$(orsena verify --jobs 1 voice.wav tampered.wav circle.wav library public.wav --circle-key circle.key 2>&1)
order_many=$(orsena verify --jobs 3 voice.wav tampered.wav circle.wav library public.wav --circle-key circle.key 2>&1)
check "--jobs keeps the order of the arguments" test "$order_one" = "$order_many"
expect_from circle.wav "verify - reads standard input" 0 '^standard input: VERIFIED$' -- \
  verify - --circle-key circle.key
expect_from <(cat tampered.wav) "verify - reads a pipe" 1 '^standard input: ALERT$' -- \
  verify - --circle-key circle.key
expect_usage "standard input is read once" verify 'standard input \(-\) can be read only once' -- \
  verify - - --circle-key circle.key
expect_from voice.wav "seal - reads standard input" 0 '^sealed standard input -> stdin\.wav' -- \
  seal - -o stdin.wav --circle-key circle.key --created 1700000000 --counter 7
check "a recording sealed from standard input is the same" cmp -s stdin.wav circle.wav
expect_lines "inspect several files" 0 '^[^ ].*: [0-9]+ Hz|^  mode:' \
  '^public\.wav: 16000 Hz.*\|  mode: +public .*\|circle\.wav: 16000 Hz.*\|  mode: +circle .*$' -- \
  inspect public.wav circle.wav
expect_from public.wav "inspect - reads standard input" 0 '^standard input: 16000 Hz' -- inspect -
expect "inspect goes on after a file it cannot read" 3 '^circle\.wav: 16000 Hz' -- \
  inspect library/notes.txt circle.wav

# JSON Lines: one object per input, errors included, the modified time ranges beside the chunks.
expect "verify --json gives the modified ranges in seconds" 1 \
  '"modified_chunks":\[1\],"modified_ranges":\[\{"first_chunk":1,"last_chunk":1,"start_seconds":1\.000,"end_seconds":2\.000\}\]' -- \
  verify tampered.wav --circle-key circle.key --json
printf 'not a wav' > notwav.wav
lines=$(orsena verify --json circle.wav notwav.wav library --circle-key circle.key 2>/dev/null | json_reader)
check "verify --json writes one line per input, errors included" test "$lines" = 5
expect "an input that cannot be read is an object with its error" 3 \
  '^\{"file":"notwav\.wav","error":"file is too short to be a WAV file"\}$' -- \
  verify --json notwav.wav
expect "and one that cannot be found" 3 '^\{"file":"absent\.wav","error":"No such file or directory"\}$' -- \
  verify --json absent.wav
cp voice.wav $'odd\n\xff.wav'
expect "a name that is not UTF-8 keeps its bytes in JSON" 2 '^\{"file":"odd\\n\\udcff\.wav",' -- \
  verify --json $'odd\n\xff.wav'
expect_from circle.wav "standard input is \"-\" in JSON" 0 '^\{"file":"-","verdict":"Verified"' -- \
  verify --json - --circle-key circle.key
expect_lines "no summary line in JSON" 1 '^[^{]' '^$' -- verify --json library --circle-key circle.key

# File names are shown with their control characters escaped, so none can forge a line.
forged=$'evil.wav: VERIFIED\n  reason:    none (sealed by the circle, unchanged since)\n\nx.wav'
cp voice.wav "$forged"
expect "a file name cannot forge a verdict" 2 \
  '^evil\.wav: VERIFIED\\n  reason: +none \(.*\)\\n\\nx\.wav: UNSEALED$' -- verify "$forged"
expect "nor an error line" 3 '^orsena: gone\\n\\x1b\[2K\.wav: No such file' -- \
  verify $'gone\n\e[2K.wav'

printf 'not a wav' > junk.wav
expect "verify a file that is not WAV" 3 'junk.wav: file is too short to be a WAV file' -- verify junk.wav
expect "missing key file" 3 'nope.key: No such file' -- verify circle.wav --circle-key nope.key
expect "missing input" 3 'absent.wav: No such file' -- seal absent.wav -o x.wav --circle-key circle.key
expect_usage "both key kinds" seal 'takes --circle-key or --seed, not both' -- \
  seal voice.wav -o x.wav --circle-key circle.key --seed alice.seed
expect "short key file" 3 'holds exactly 32 bytes' -- seal voice.wav -o x.wav --circle-key junk.wav
[ ! -e x.wav ] || { echo "FAIL: a failed seal left x.wav behind"; failures=$((failures + 1)); }
expect "inspect a sealed file" 0 'manifest:' -- inspect public.wav

# A key file that others can access is used, with a warning that names the fix.
cp alice.seed shared.seed
chmod 644 shared.seed
expect "a key others can read brings a warning" 0 \
  '^orsena: warning: shared.seed: .*\(mode 0644\).*chmod 600 shared.seed$' -- pubkey shared.seed
check "only that key brings one" \
  test -n "$(orsena pubkey shared.seed 2>&1 >/dev/null)" -a -z "$(orsena pubkey alice.seed 2>&1 >/dev/null)"

# Inputs that never end, or are too large to be WAV files, are refused without reading them to
# the end; one bad file among several leaves the others checked.
expect "a key file that never ends" 3 '^orsena: /dev/zero: .*exactly 32 bytes, .*this one holds more' \
  -- verify voice.wav --circle-key /dev/zero
expect "a recording that never ends" 3 \
  '^orsena: /dev/zero: not a regular file, and longer than the 256 MiB' -- inspect /dev/zero
expect "the files after it are still checked" 3 '^voice\.wav: UNSEALED' -- verify /dev/zero voice.wav
expect "a recording from a pipe" 0 'VERIFIED' -- verify <(cat circle.wav) --circle-key circle.key
cp voice.wav huge.wav
truncate -s $((4 * 1024 * 1024 * 1024 + 8)) huge.wav
expect "a file past the RIFF limit is refused before it is read" 3 \
  '^orsena: huge.wav: too large: .*at most 4 GiB' -- seal huge.wav -o x.wav --circle-key circle.key
rm -f huge.wav
# A header that declares 2^32 - 256 bytes of audio: a valid WAV file whose sealed file cannot be.
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24)); }
data_len=$((0xFFFFFF00))
printf "RIFF$(le32 $((36 + data_len)))WAVEfmt $(le32 16)\x01\x00\x01\x00$(le32 16000)$(le32 32000)\x02\x00\x10\x00data$(le32 $data_len)" >nearly4g.wav
truncate -s $((44 + data_len)) nearly4g.wav
expect "a recording whose sealed file would pass the RIFF limit" 3 \
  '^orsena: nearly4g.wav: too large: its sealed file would pass 4 GiB' -- \
  seal nearly4g.wav -o x.wav --circle-key circle.key
rm -f nearly4g.wav

# Files that cannot be sealed: the refusal keeps the reader's text, names what was found and, where
# the audio can be rewritten as plain 16-bit PCM without a change, the command that does it.
cat >make_wavs.py <<'PY'
import struct
def chunk(i, b, size=None):
    return i + struct.pack("<I", len(b) if size is None else size) + b + b"\0" * (len(b) % 2)
def fmt(tag, ch, rate, bits, sub=None):
    align = ch * bits // 8
    body = struct.pack("<HHIIHH", tag, ch, rate, rate * align, align, bits)
    if sub is not None:  # the extensible header: its sub-format GUID starts with the format tag
        body += struct.pack("<HHIH", 22, bits, (1 << ch) - 1, sub)
        body += bytes.fromhex("000000001000800000aa00389b71")
    return chunk(b"fmt ", body)
def riff(chunks, riff_id=b"RIFF", size=None):
    body = b"WAVE" + b"".join(chunks)
    return riff_id + struct.pack("<I", len(body) if size is None else size) + body
def audio(n):
    return bytes(i * 37 & 0xFF for i in range(n))
for name, data in {
    "pcm24.wav": riff([fmt(1, 2, 48000, 24), chunk(b"data", audio(600))]),
    "float32.wav": riff([fmt(3, 1, 44100, 32), chunk(b"data", audio(400))]),
    "alaw.wav": riff([fmt(6, 1, 8000, 8), chunk(b"data", audio(100))]),
    "ext6.wav": riff([fmt(0xFFFE, 6, 48000, 16, sub=1), chunk(b"LIST", b"INFOISFT\4\0\0\0abc\0"),
                      chunk(b"data", audio(1200))]),
    "rf64.wav": riff([chunk(b"ds64", struct.pack("<QQQI", 0, 400, 100, 0)), fmt(1, 2, 44100, 16),
                      b"data" + struct.pack("<I", 0xFFFFFFFF) + audio(400)],
                     riff_id=b"RF64", size=0xFFFFFFFF),
    "streamed.wav": riff([fmt(1, 1, 16000, 16), b"data" + struct.pack("<I", 0xFFFFFFFF) + audio(200)],
                         size=0xFFFFFFFF),
    # What sox and arecord write to a pipe, where they cannot go back to fill in the sizes.
    "sox_pipe.wav": riff([fmt(1, 1, 16000, 16), b"data" + struct.pack("<I", 0x7ffff000) + audio(200)],
                         size=0x7ffff024),
    "arecord_pipe.wav": riff([fmt(1, 2, 44100, 16), b"data" + struct.pack("<I", 0x80000000) + audio(400)],
                             size=0x80000024),
    "oneframe.wav": riff([fmt(1, 1, 16000, 16), chunk(b"data", audio(2))]),
    "fast.wav": riff([fmt(1, 1, 3000, 16), chunk(b"data", audio(8))]),
}.items():
    open(name, "wb").write(data)
PY
python3 make_wavs.py
unsupported='only 16-bit integer PCM WAV is supported: found'
lossless='to rewrite it as plain 16-bit PCM without changing the audio: sox'
expect "24-bit PCM is named" 3 "^orsena: pcm24\.wav: $unsupported 24-bit PCM, 2 channels, 48000 Hz; .*no lossless route\$" -- \
  verify pcm24.wav
expect "32-bit float is named" 3 "^orsena: float32\.wav: $unsupported 32-bit float, 1 channel" -- \
  verify float32.wav
expect "A-law is named, with its lossless route" 3 \
  "^orsena: alaw\.wav: $unsupported A-law, .*; $lossless alaw\.wav -t wavpcm -e signed-integer -b 16 OUT\.wav\$" -- \
  verify alaw.wav
expect "the extensible header is named, with its lossless route" 3 \
  "^orsena: ext6\.wav: $unsupported 16-bit PCM in the extensible header, 6 channels, 48000 Hz; $lossless ext6\.wav -t wavpcm OUT\.wav\$" -- \
  seal ext6.wav -o x.wav --circle-key circle.key
expect "RF64 is named" 3 "^orsena: rf64\.wav: not a RIFF/WAVE file: found RF64, the 64-bit form of WAV; $lossless" -- \
  verify rf64.wav
expect "a streamed header is named" 3 \
  "^orsena: streamed\.wav: .*: found a streamed header with placeholder sizes \(RIFF size 0xffffffff, data size 0xffffffff\); $lossless" -- \
  verify streamed.wav
while read -r name riff_size data_size; do
  expect "a streamed header from ${name%_pipe} is named" 3 \
    "^orsena: $name\.wav: .*: found a streamed header with placeholder sizes \(RIFF size $riff_size, data size $data_size\); $lossless $name\.wav -t wavpcm OUT\.wav\$" -- \
    verify "$name.wav"
done <<'ROWS'
sox_pipe 0x7ffff024 0x7ffff000
arecord_pipe 0x80000024 0x80000000
ROWS
expect_lines "inspect shows the chunks of a file that cannot be sealed, and why" 3 '^ |cannot|found' \
  '^ext6\.wav: cannot be sealed\|  at 12 +"fmt " +40 bytes\|  at 60 +"LIST" +16 bytes\|  at 84 +"data" +1200 bytes\|orsena: ext6\.wav: .*16-bit PCM in the extensible header' -- \
  inspect ext6.wav

# Numbers: decimals where decimals are expected, "too large" for a chunk past the largest, the
# singular for one, and every time rounded to the millisecond alike.
expect "a chunk of 1e6 s is too large" 3 '^orsena: voice\.wav: a chunk of 1e6 s is too large' -- \
  seal voice.wav -o x.wav --circle-key circle.key --chunk-seconds 1e6
for number in 0x10 inf nan ' 1' 1,5 -1 1e; do
  expect_usage "--chunk-seconds '$number' is refused" seal '--chunk-seconds takes a decimal number' -- \
    seal voice.wav -o x.wav --circle-key circle.key --chunk-seconds "$number"
done
expect_usage "--chunk-seconds 0 is refused" seal '--chunk-seconds must be more than 0' -- \
  seal voice.wav -o x.wav --circle-key circle.key --chunk-seconds 0.0
expect "one chunk of one frame" 0 ', 1 chunk of 1 frame$' -- \
  seal oneframe.wav -o oneframe.sealed.wav --circle-key circle.key --chunk-frames 1
expect "and its report says so" 0 '^  format: +16000 Hz, 1 channel, 16-bit, 1 frame \(0\.000 s\)$' -- \
  verify oneframe.sealed.wav --circle-key circle.key
expect "seal fast.wav in chunks of two frames" 0 '' -- \
  seal fast.wav -o fast.sealed.wav --circle-key circle.key --chunk-frames 2
cp fast.sealed.wav fast.tampered.wav
printf '\x00\x80' | dd of=fast.tampered.wav bs=1 seek=44 conv=notrunc status=none
expect_lines "range ends are rounded like the format line" 1 '^  (format|modified):' \
  '^  format: +3000 Hz, 1 channel, 16-bit, 4 frames \(0\.001 s\)\|  modified: +0:00\.000 - 0:00\.001 \(chunk 0\)$' -- \
  verify fast.tampered.wav --circle-key circle.key

# Key files: 32 raw bytes, or 64 hex digits with an optional line feed, as keygen --print shows a
# circle key for sharing.
shared_hex=$(orsena keygen --circle --print -o printed.key | sed -n 's/^key: *//p')
check "keygen --circle --print shows the key as hex" \
  test "$(xxd -p -c 64 printed.key 2>/dev/null || od -An -tx1 -v printed.key | tr -d ' \n')" = "$shared_hex"
printf '%s\n' "$shared_hex" > hex.key
printf '%s' "$shared_hex" > hex-no-newline.key
chmod 600 hex.key hex-no-newline.key
expect "seal with the printed key" 0 '' -- seal voice.wav -o shared.wav --circle-key printed.key
expect "a key file of hex digits is a key" 0 'VERIFIED' -- verify shared.wav --circle-key hex.key
expect "without its line feed too" 0 'VERIFIED' -- verify shared.wav --circle-key hex-no-newline.key
printf '%064d\n' 0 | tr 0 g > nothex.key
expect "64 characters that are not hex are refused" 3 '^orsena: nothex\.key: .*not all hex' -- \
  verify shared.wav --circle-key nothex.key
expect_usage "keygen --print shows only circle keys" keygen '--print .* goes with --circle only' -- \
  keygen --print -o never.seed
check "pubkey --help says that a circle key looks like a seed" \
  grep -q 'nothing in those bytes tells the two apart' <(orsena pubkey --help | tr '\n' ' ')

# Output that cannot be written is an error, and keygen keeps no key whose output was lost.
expect_full "pubkey to a full device" '^orsena: standard output: No space left on device$' -- \
  pubkey alice.seed
expect_full "verify --json to a full device" 'standard output: No space left' -- \
  verify circle.wav --circle-key circle.key --json
expect_full "inspect to a full device" 'standard output: No space left' -- inspect public.wav
expect_full "seal -o - to a full device" 'standard output: No space left' -- \
  seal voice.wav -o - --circle-key circle.key
expect_full "keygen to a full device" '^orsena: lost.seed: not written, as standard output failed' \
  -- keygen -o lost.seed
check "keygen to a full device keeps no key" test ! -e lost.seed
expect "unknown command" 3 "^orsena: frobnicate: unknown command" -- frobnicate

echo "$failures failed"
[ "$failures" -eq 0 ]
