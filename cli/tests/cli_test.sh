#!/usr/bin/env bash
# End-to-end runs of the orsena tool: keys, seal, verify, tamper, exit codes, refusals.
#   cli_test.sh ORSENA WAV MAN_PAGE COMPLETION [EMULATOR...]
# (the manual page and the bash completion that the build made from the command table)
set -u
orsena_bin=$1
wav=$2
man_page=$3
completion=$4
shift 4
orsena() { "${emulator[@]}" "$orsena_bin" "$@"; }
emulator=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The contacts of whoever runs the tests are never read: the default contacts file lies here.
export XDG_CONFIG_HOME=$work/config HOME=$work/home
failures=0

# The checker of JSON Lines: every line of standard input one object, with exactly the fields of
# a report or of an error, in their documented order (a report's refuted_claim only where --from
# named someone other than the sealer).
cat >json_lines.py <<'PY'
import json, sys
report = ["file", "verdict", "check", "reason", "mode", "key_id", "created_unix", "counter",
          "sample_rate", "channels", "n_frames", "chunk_frames", "n_chunks", "authenticated",
          "authenticator_valid", "content_matches", "modified_chunks", "modified_ranges",
          "embedded_public_key", "contact"]
ranges = ["first_chunk", "last_chunk", "start_seconds", "end_seconds"]
lines = sys.stdin.read().split("\n")
assert lines[-1] == "", "the last line ends with a line feed"
for line in lines[:-1]:
    fields = json.loads(line, object_pairs_hook=lambda pairs: pairs)
    names = [k for k, _ in fields]
    assert names in (report, report + ["refuted_claim"], report + ["excerpt"],
                     report + ["refuted_claim", "excerpt"], ["file", "error"]), names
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
# ORSENA_SHA256_KERNEL, for benchmarks only: the portable path runs on every CPU; a name this CPU
# has no kernel of is refused, with the ones it has, before any command runs.
ORSENA_SHA256_KERNEL=portable expect "ORSENA_SHA256_KERNEL forces a kernel" 0 \
  'SHA-256 kernel portable\)$' -- --version
ORSENA_SHA256_KERNEL=sha-512 expect "ORSENA_SHA256_KERNEL names no kernel of this CPU" 3 \
  '^orsena: ORSENA_SHA256_KERNEL: no kernel sha-512 on this CPU \(it runs portable' -- --version
chmod 644 voice.wav
umask 022

# Help: for the tool and for each command, every option in a sentence, with examples; the manual
# page renders without a warning and explains every option that the help does, and the bash
# completion offers them.
manual_warnings=$(groff -man -ww -z "$man_page" 2>&1)
check "the manual page renders without warnings" test -z "$manual_warnings"
[ -z "$manual_warnings" ] || echo "$manual_warnings"
manual=$(groff -man -Tascii -P-cbou "$man_page" 2>/dev/null)
# The rendered section of one command: from its heading to the next.
manual_section() { awk -v c="   $1" '$0 == c { on = 1; next } /^   [a-z]+$|^[A-Z]/ { on = 0 } on' <<<"$manual"; }
# explains SECTION OPTION: the option is a tag of the section, with a sentence under or beside it.
# A tag is a line of its own (the sentence below it) or the start of one (the sentence beside it);
# a wrapped line of the description that happens to start with the option is neither.
explains() {
  awk -v opt="$2" '
    BEGIN { tag = "^       " opt "( [A-Z_]+|\\[=[A-Z_]+\\])?( \\(may be repeated\\))?" }
    prev && /^              [A-Z]/ { found = 1 }
    { prev = ($0 ~ (tag "$")) }
    $0 ~ (tag " +[A-Z]( ?[a-z])") { found = 1 }
    END { exit !found }' <<<"$1"
}
# complete WORD...: what the completion offers for the last word of `orsena WORD...`.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=(orsena "$@"); COMP_CWORD=$#; _orsena; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
expect "--help lists the commands" 0 '^  verify +check the seals' -- --help
expect "help without a command is the overview" 0 '^  inspect ' -- help
expect "no command at all is a usage error" 3 '^commands:' --
# Every command the overview lists, so that a new row of the command table is checked too.
commands=$(orsena --help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' | grep -vx help)
check "the overview lists the commands" test -n "$commands"
for command in $commands; do
  expect "$command --help" 0 "^usage: orsena $command" -- $command --help
  expect "$command -h" 0 '^examples:' -- $command -h
  expect "help $command" 0 '^  -h, --help' -- help $command
  check "the manual page has a synopsis of $command" grep -q "^ *orsena $command\b" <<<"$manual"
  section=$(manual_section $command)
  options=$(orsena $command --help | sed -n 's/^  \(-[-a-z0-9]*\).*/\1/p' | grep -v '^-h$')
  offered=" $(complete_words $command -) "
  for option in $options; do
    check "the completion offers $command $option" test "${offered#* $option }" != "$offered"
    check "$command --help explains $option" \
      test -n "$(orsena $command --help | sed -n "/^  $option\( \|\[\|$\)/{n;s/^      [A-Z]/&/p}")"
    check "the manual page explains $command $option" explains "$section" "$option"
  done
done
expect "help of an unknown command" 3 "^orsena: help: no command frobnicate" -- help frobnicate
while IFS='|' read -r words want; do
  # A case ending in a space completes an empty word, as a tab after a space does.
  last=()
  [[ $words == *' ' ]] && last=('')
  # shellcheck disable=SC2086
  check "the completion of 'orsena $words' is '$want'" \
    test "$(complete_words $words "${last[@]}")" = "$want"
done <<'CASES'
se|seal
seal --ch|--chunk-seconds --chunk-frames
keygen --f|--force
help ve|verify
verify vo|voice.wav
verify js|
pubkey js|json_lines.py
verify --circle-key js|json_lines.py
verify --jobs 1|
demo vo|
contacts |add list remove path
contacts l|list
contacts --contacts people.txt |add list remove path
contacts add Alice --al|--always-seals
contacts list |
CASES
expect_usage "a usage error names the command and its help" seal 'needs -o OUT\.wav' -- \
  seal voice.wav --seed x
expect_usage "an option given twice is refused" seal '-o may be given only once' -- \
  seal voice.wav -o a.wav -o b.wav --seed x
expect_usage "--strict alone is refused" verify 'needs --always-seals too' -- \
  verify voice.wav --strict

expect "keygen writes a circle key" 0 'key id: +0x[0-9a-f]{8}' -- keygen --circle -o circle.key
check "the key file is private" mode_is circle.key 600
check "the key file says what it holds, then the key in hex" \
  grep -Eqz '^orsena circle key, key id 0x[0-9a-f]{8} \([0-9]+\)
[0-9a-f]{64}
$' circle.key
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
# A pipe's own bits (0600) are not the recording's: what comes through one is a new file.
cat voice.wav | orsena seal - -o from-pipe.wav --circle-key circle.key >/dev/null
check "a recording from a pipe is sealed as a new file under the umask" mode_is from-pipe.wav 644
rm -f from-pipe.wav

# Past the file size limit (ulimit -f), a write fails with EFBIG rather than the process being
# killed by SIGXFSZ: seal says so in one line and leaves nothing behind, into a file or a pipe.
for target in killed.wav -; do
  out=$( (ulimit -f 16; orsena seal voice.wav -o $target --circle-key circle.key >toolarge.out) 2>&1)
  status=$?
  shown=$([ $target = - ] && echo "standard output" || echo $target)
  judge "seal -o $target past the file size limit is one error line" 3 "^orsena: $shown: File too large\$" \
    "$status" "$out"
  check "and only one" test "$(wc -l <<<"$out")" = 1
done
check "a seal stopped while writing leaves nothing" \
  test -z "$(find . -maxdepth 1 -name '.orsena-*' -o -name killed.wav)"
rm -f toolarge.out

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
# A writer through a shared mapping changes neither the size nor the time stamps. One that
# switches a file between two tamperings, so that it is never intact, is caught as having the
# file open for writing, as is a file that another program merely holds open for writing.
cp circle.wav mapped.wav
cat > flipper.py <<'PY'
import mmap, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
m = mmap.mmap(fd, 0)
os.close(fd)
a, b = 44 + 100, 44 + 32000 + 100  # a sample of chunk 0 and one of chunk 1
m[a] ^= 1
open(sys.argv[2], "w").close()
while os.path.exists(sys.argv[2]):
    m[b] ^= 1; m[a] ^= 1  # the other altered, always one at least
    time.sleep(0.0001)
    m[a] ^= 1; m[b] ^= 1
PY
python3 flipper.py mapped.wav flipping &
flipper=$!
while [ ! -e flipping ]; do sleep 0.01; done
for i in 1 2 3 4 5; do
  expect "a file changed through a shared mapping is not verified ($i)" 3 \
    '^orsena: mapped\.wav: another program has it open for writing, so it may change as it is read' -- \
    verify mapped.wav --circle-key circle.key
done
expect "nor sealed" 3 '^orsena: mapped\.wav: another program has it open for writing' -- \
  seal mapped.wav -o remapped.wav --circle-key circle.key --replace-seal
check "and the seal leaves nothing" test ! -e remapped.wav
rm flipping
wait "$flipper"
exec 3<>mapped.wav
expect "a file open for writing elsewhere is not verified" 3 '^orsena: mapped\.wav: another program has it open for writing' -- \
  verify mapped.wav --circle-key circle.key
expect "inspect, which judges nothing, still shows it" 0 '^mapped\.wav: 16000 Hz' -- inspect mapped.wav
exec 3>&-
expect "once it is closed, it is, as the writer left it" 1 'modified: +0:00\.000 - 0:01\.000 \(chunk 0\)' -- \
  verify mapped.wav --circle-key circle.key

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

# A recording sealed while it is being written: what sox and arecord write to a pipe, with
# placeholder sizes, a piece at a time. The result is the sealed finished file, byte for byte.
cat >recorder.py <<'PY'
import os, signal, struct, subprocess, sys, time
# recorder.py WAV [--cut N] [--tail BYTES] [--interrupt] -- COMMAND...: plays the finished WAV
# (its data chunk last) as a recorder writing to a pipe, into COMMAND's standard input.
args = sys.argv[1:]
wav = open(args.pop(0), "rb").read()
command = args[args.index("--") + 1:]
opts = args[:args.index("--")]
data_at = wav.index(b"data") + 8
head = bytearray(wav[:data_at])
head[4:8] = struct.pack("<I", 0x7ffff024)
head[-4:] = struct.pack("<I", 0x7ffff000)
audio = wav[data_at:]
if "--tail" in opts: audio += bytes.fromhex(opts[opts.index("--tail") + 1])
interrupt = "--interrupt" in opts
# A background job ignores SIGINT; the recorder's own child takes it as a terminal would give it.
p = subprocess.Popen(command, stdin=subprocess.PIPE,
                     preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
try:  # a refusal closes the pipe early
    p.stdin.write(bytes(head)); p.stdin.flush()
    for at in range(0, len(audio), 4000):
        p.stdin.write(audio[at:at + 4000]); p.stdin.flush()
        time.sleep(0.04)
        if interrupt and at >= 16000:
            p.send_signal(signal.SIGINT)
            break
    p.stdin.close()
except BrokenPipeError:
    pass
sys.exit(128 - p.wait() if p.wait() < 0 else p.wait())
PY
record() { python3 recorder.py "$@"; }
orsena seal voice.wav -o memo.finished.wav --seed alice.seed --created 1700000000 >/dev/null
out=$(record voice.wav -- "${emulator[@]}" "$orsena_bin" seal - -o memo.wav --seed alice.seed --created 1700000000 2>&1)
judge "seal - seals a recording as it is written" 0 '^sealed standard input -> memo\.wav: public mode' \
  "$?" "$out"
check "the same bytes as sealing the finished file" cmp -s memo.wav memo.finished.wav
expect "and it verifies" 0 '^memo\.wav: VERIFIED$' -- verify memo.wav --pin "$pub"
check "and it is a new file under the umask, not private like the pipe" mode_is memo.wav 644
out=$(record voice.wav -- "${emulator[@]}" "$orsena_bin" seal - -o - --seed alice.seed 2>&1 >memo.out)
judge "seal - -o - refuses a recording still being written" 3 \
  '^orsena: standard input: a recording read as it is being written is not sealed to standard output: its sizes are known only once it ends, and go at the start of the sealed file; give -o OUT\.wav$' \
  "$?" "$out"
check "and writes nothing" test ! -s memo.out
out=$(record voice.wav -- "${emulator[@]}" "$orsena_bin" seal - -o fifo.wav --seed alice.seed 2>&1)
judge "seal - into a FIFO refuses a recording still being written" 3 \
  '^orsena: fifo\.wav: is a FIFO; a recording read as it is being written is sealed only into a regular file' \
  "$?" "$out"
# A seal in front of the audio is seen as in any file; nothing after the audio can be a chunk.
python3 -c '
import struct, sys
b = open("circle.wav", "rb").read()
chunks, at = {}, 12
while at < len(b):
    size = struct.unpack("<I", b[at + 4:at + 8])[0]
    chunks[b[at:at + 4]] = b[at:at + 8 + size + size % 2]
    at += 8 + size + size % 2
body = b"WAVE" + chunks[b"fmt "] + chunks[b"ORSN"] + chunks[b"data"]
open("sealed_first.wav", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)'
out=$(record sealed_first.wav -- "${emulator[@]}" "$orsena_bin" seal - -o memo.resealed.wav --seed alice.seed 2>&1)
judge "a recording with a seal in front of its audio is refused" 3 \
  '^orsena: standard input: already sealed, circle mode, key id 0x[0-9a-f]{8} .*; --replace-seal replaces it$' "$?" "$out"
orsena seal sealed_first.wav -o resealed.finished.wav --seed alice.seed --created 1700000000 --replace-seal >/dev/null
out=$(record sealed_first.wav -- "${emulator[@]}" "$orsena_bin" seal - -o memo.resealed.wav --seed alice.seed --created 1700000000 --replace-seal 2>&1)
judge "and with --replace-seal sealed anew" 0 '^sealed standard input -> memo\.resealed\.wav' "$?" "$out"
check "as the finished file is" cmp -s memo.resealed.wav resealed.finished.wav
out=$(record voice.wav --tail 01 -- "${emulator[@]}" "$orsena_bin" seal - -o memo.cut.wav --seed alice.seed 2>&1)
judge "a recording that ends mid-frame is refused" 3 \
  '^orsena: standard input: data length is not a whole number of frames$' "$?" "$out"
# One frame more than the most chunks a seal holds, at one frame a chunk.
many_frames() {
  python3 -c 'import struct, sys
o = sys.stdout.buffer
o.write(b"RIFF" + struct.pack("<I", 0) + b"WAVE" + struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 1, 16000, 32000, 2, 16) + b"data" + struct.pack("<I", 0))
o.write(bytes(2 * (1 << 20) + 2))' 2>/dev/null
}
expect_from <(many_frames) "a recording past the most chunks a seal holds is refused" 3 \
  '^orsena: standard input: too many chunks; use a larger chunk size$' -- \
  seal - -o memo.many.wav --seed alice.seed --chunk-frames 1
out=$(record voice.wav --interrupt -- "${emulator[@]}" "$orsena_bin" seal - -o memo.int.wav --seed alice.seed 2>&1)
judge "SIGINT while recording ends the seal" 130 '' "$?" "$out"
check "and none of these leaves anything behind" \
  test -z "$(find . -maxdepth 1 -name '.orsena-*' -o -name 'memo.cut.wav' -o -name 'memo.int.wav' -o -name 'memo.many.wav')"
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
expect "the extensible header is named, with --plain-header and its lossless route" 3 \
  "^orsena: ext6\.wav: $unsupported 16-bit PCM in the extensible header, 6 channels, 48000 Hz; to seal it as it is under a plain 16-bit PCM header around the same audio: orsena seal --plain-header, or $lossless ext6\.wav -t wavpcm OUT\.wav\$" -- \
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
expect "a streamed header in a regular file is still refused, with advice (only a pipe is sealed as it comes)" 3 \
  "^orsena: sox_pipe\.wav: .*: found a streamed header with placeholder sizes" -- \
  seal sox_pipe.wav -o x.wav --seed alice.seed
expect_lines "inspect shows the chunks of a file that cannot be sealed, and why" 3 '^ |cannot|found' \
  '^ext6\.wav: cannot be sealed\|  at 12 +"fmt " +40 bytes\|  at 60 +"LIST" +16 bytes\|  at 84 +"data" +1200 bytes\|orsena: ext6\.wav: .*16-bit PCM in the extensible header' -- \
  inspect ext6.wav

# Detached seals: the seal in a file of its own checks a copy that lost its seal chunk, whatever
# header and chunks it has now, and goes back into it once its audio is the sealed audio. The
# copies are made here byte by byte; cli/tests/real_tools_test.sh makes them with sox and ffmpeg.
cat >copies.py <<'PY'
import struct, sys
def chunks(b):
    out, at = [], 12
    while at + 8 <= len(b):
        cid, n = b[at:at + 4], struct.unpack("<I", b[at + 4:at + 8])[0]
        out.append((cid, b[at + 8:at + 8 + n]))
        at += 8 + n + n % 2
    return out
def riff(cs):
    body = b"WAVE" + b"".join(c + struct.pack("<I", len(x)) + x + b"\0" * (len(x) % 2) for c, x in cs)
    return b"RIFF" + struct.pack("<I", len(body)) + body
src = dict(chunks(open(sys.argv[1], "rb").read()))
fmt, data = src[b"fmt "], src[b"data"]
open("retagged.wav", "wb").write(riff([(b"LIST", b"INFOINAM\6\0\0\0hello\0"), (b"fmt ", fmt), (b"data", data)]))
edited = bytearray(data)
edited[len(data) - 100] ^= 1  # one sample in the last second
open("edited.wav", "wb").write(riff([(b"fmt ", fmt), (b"data", bytes(edited))]))
open("cut.wav", "wb").write(riff([(b"fmt ", fmt), (b"data", data[:-2])]))
if len(sys.argv) > 2:  # the ORSN chunk of a sealed file, the body of its detached seal
    sealed = dict(chunks(open(sys.argv[2], "rb").read()))[b"ORSN"]
    print("same" if open(sys.argv[3], "rb").read()[13:] == sealed else "differs")
PY
cp voice.wav voice.before.wav
expect "seal --detached writes the seal beside the recording" 0 \
  '^sealed voice\.wav -> voice\.wav\.orsn, a detached seal \(the recording is unchanged\): public mode' -- \
  seal voice.wav --detached --seed alice.seed --created 1700000000
check "and leaves the recording as it is" cmp -s voice.wav voice.before.wav
expect "and never over an existing seal without --force" 3 '^orsena: voice\.wav\.orsn: .*exists' -- \
  seal voice.wav --detached --seed alice.seed
expect "and never in the recording's place" 3 '^orsena: voice\.wav: is the recording itself' -- \
  seal voice.wav --detached -o voice.wav --force --seed alice.seed
check "which stays as it was" cmp -s voice.wav voice.before.wav
expect_usage "--detached of standard input needs -o" seal 'needs -o FILE' -- seal - --detached --seed alice.seed
expect_usage "--detached and --keep-detached are one or the other" seal 'give one' -- \
  seal voice.wav -o x.wav --detached --keep-detached --seed alice.seed
python3 copies.py voice.wav
orsena seal voice.wav -o voice.sealed.wav --seed alice.seed --created 1700000000 >/dev/null
alice=$(sed -n 2p alice.pub)
# The first line, the reason, what the audio was checked against and what changed.
while IFS=';' read -r name code want file seal; do
  expect_lines "verify --seal: $name" "$code" '^[^ ]|^  (reason|checked|modified):' "$want" -- \
    verify "$file" --seal "$seal" --pin alice.pub
done <<'ROWS'
the recording itself;0;^voice\.wav: VERIFIED\|  reason: +none .*\|  checked: +against the seal in voice\.wav\.orsn, not any the file carries$;voice.wav;voice.wav.orsn
a copy re-tagged, which has no seal chunk;0;^retagged\.wav: VERIFIED\|  reason: +none ;retagged.wav;voice.wav.orsn
the sealed original as the seal;0;^retagged\.wav: VERIFIED\|.*\|  checked: +against the seal in voice\.sealed\.wav, ;retagged.wav;voice.sealed.wav
a copy with one sample changed;1;^edited\.wav: ALERT\|  reason: +modified .*\|  modified: +0:01\.000 - 0:02\.000 \(chunk 1\)$;edited.wav;voice.wav.orsn
a copy one frame shorter;1;^cut\.wav: ALERT\|  reason: +format_changed ;cut.wav;voice.wav.orsn
ROWS
expect "verify --seal under a key not trusted is unsealed" 2 '^  reason: +untrusted_key' -- \
  verify retagged.wav --seal voice.wav.orsn
printf 'a seal\n' >text.orsn
head -c 100 voice.wav.orsn >short.orsn
python3 -c 'b = bytearray(open("voice.wav.orsn", "rb").read()); b[8] = 2; open("v2.orsn", "wb").write(b)'
python3 -c 'b = bytearray(open("voice.wav.orsn", "rb").read()); b[40] ^= 1; open("forged.orsn", "wb").write(b)'
while IFS='|' read -r name code pattern seal; do
  expect "verify --seal refuses $name" "$code" "$pattern" -- verify retagged.wav --seal "$seal" --pin alice.pub
done <<'ROWS'
a file that is no seal|3|^orsena: text\.orsn: not a detached seal \(as orsena seal --detached writes one\) nor a sealed recording$|text.orsn
a seal cut short|3|^orsena: short\.orsn: a detached seal cut short$|short.orsn
a later version|3|^orsena: v2\.orsn: a detached seal of a version this orsena does not read$|v2.orsn
a recording without a seal|3|^orsena: voice\.wav: a recording that carries no seal$|voice.wav
a seal that is missing|3|^orsena: missing\.orsn: |missing.orsn
an altered seal, as an alert|1|^  reason: +bad_signature|forged.orsn
ROWS
expect_lines "inspect shows the seal a detached seal holds" 0 '^[^ ]|^  (mode|layout):' \
  '^voice\.wav\.orsn: a detached seal, [0-9]+ bytes of seal chunk body\|manifest:\|  mode: +public \(Ed25519\)\|  layout: +2 chunks of 16000 frames$' -- \
  inspect voice.wav.orsn
expect "and refuses one cut short" 3 '^orsena: short\.orsn: a detached seal cut short$' -- inspect short.orsn

expect "seal --keep-detached also writes the seal beside the sealed file" 0 \
  '^detached seal written to kept\.wav\.orsn$' -- \
  seal voice.wav -o kept.wav --circle-key circle.key --keep-detached
check "which holds the sealed file's seal chunk unchanged" \
  test "$(python3 copies.py voice.wav kept.wav kept.wav.orsn)" = same
# A recording from a pipe as it is written: its seal is kept beside the sealed file, or refused
# alone, as such a recording is sealed only into a file.
out=$(cat sox_pipe.wav | orsena seal - -o live.wav --circle-key circle.key --keep-detached 2>&1)
judge "a recording from a pipe keeps its detached seal too" 0 '^detached seal written to live\.wav\.orsn$' "$?" "$out"
check "which holds the live seal chunk unchanged" \
  test "$(python3 copies.py voice.wav live.wav live.wav.orsn)" = same
out=$(cat sox_pipe.wav | orsena seal - --detached -o live.orsn --circle-key circle.key 2>&1)
judge "but is not sealed apart alone" 3 '^orsena: standard input: .*sealed only into a regular file.*--keep-detached' "$?" "$out"
expect_usage "--keep-detached needs a file to write beside" seal 'give -o OUT\.wav' -- \
  seal voice.wav -o - --circle-key circle.key --keep-detached
expect "seal --attach puts the seal back into a copy that lost it" 0 \
  '^attached the seal in voice\.wav\.orsn to retagged\.wav -> attached\.wav: public mode' -- \
  seal --attach voice.wav.orsn retagged.wav -o attached.wav
expect "which then verifies on its own" 0 '^attached\.wav: VERIFIED' -- verify attached.wav --pin alice.pub
check "with its tags kept" grep -q hello attached.wav
while IFS='|' read -r name pattern args; do
  # shellcheck disable=SC2086
  expect "seal --attach refuses $name" 3 "$pattern" -- seal --attach $args -o refused.wav
done <<'ROWS'
a copy whose audio changed|^orsena: edited\.wav: the seal is not this recording's: the audio of 1 of its 2 chunks differs, from chunk 1|voice.wav.orsn edited.wav
a copy of another length|^orsena: cut\.wav: the seal is not this recording's: it was made for 32000 frames|voice.wav.orsn cut.wav
a recording that is sealed|^orsena: kept\.wav: already sealed, circle mode.*--replace-seal replaces it$|voice.wav.orsn kept.wav
ROWS
check "and leaves nothing" test ! -e refused.wav
expect_usage "seal --attach takes no key" seal 'takes no --seed' -- \
  seal --attach voice.wav.orsn retagged.wav -o x.wav --seed alice.seed

# Excerpts: whole chunks of a sealed recording, with the proof of where they came from.
expect "cut writes an excerpt, widened to whole chunks" 0 \
  '^cut voice\.sealed\.wav 0:01\.200 - 0:01\.500, widened to whole chunks 0:01\.000 - 0:02\.000 -> quote\.wav: an excerpt, 0:01\.000 - 0:02\.000 of a recording of 0:02\.000 \(chunk 1 of 2\)$' -- \
  cut voice.sealed.wav --from 1.2 --to 0:01.500 -o quote.wav
check "holding the audio of that chunk exactly" python3 -c '
import sys; sys.argv = ["", "voice.wav"]; exec(open("copies.py").read().split("src =")[0])
q, v = dict(chunks(open("quote.wav", "rb").read())), dict(chunks(open("voice.wav", "rb").read()))
assert q[b"data"] == v[b"data"][32000:] and b"ORSN" not in q and b"ORSX" in q'
python3 -c 'b = bytearray(open("quote.wav", "rb").read()); b[44 + 2 * 8000] ^= 1; open("quote.edited.wav", "wb").write(b)'
orsena cut quote.wav --to 0.5 -o quote2.wav >/dev/null
orsena cut retagged.wav --seal voice.wav.orsn --to 1 -o quote3.wav >/dev/null
while IFS=';' read -r name code want file; do
  expect_lines "verify an excerpt: $name" "$code" '^[^ ]|^  (reason|excerpt|modified):' "$want" -- \
    verify "$file" --pin alice.pub
done <<'ROWS'
as cut;0;^quote\.wav: VERIFIED\|  reason: +none .*\|  excerpt: +0:01\.000 - 0:02\.000 of a recording of 0:02\.000 \(chunk 1 of 2\)$;quote.wav
changed;1;^quote\.edited\.wav: ALERT\|  reason: +modified .*\|  excerpt: .*\|  modified: +0:00\.000 - 0:01\.000 \(chunk 0\), 0:01\.000 - 0:02\.000 of the original$;quote.edited.wav
cut again;0;^quote2\.wav: VERIFIED\|.*\|  excerpt: +0:01\.000 - 0:02\.000 of a recording of 0:02\.000 \(chunk 1 of 2\)$;quote2.wav
cut through a detached seal;0;^quote3\.wav: VERIFIED\|.*\|  excerpt: +0:00\.000 - 0:01\.000 of a recording of 0:02\.000 \(chunk 0 of 2\)$;quote3.wav
ROWS
expect "an excerpt under a key not trusted is unsealed" 2 '^quote\.wav: UNSEALED \(untrusted_key\) \[an excerpt, 0:01\.000' -- \
  verify quote.wav --brief
expect "verify --json gives where an excerpt lies" 0 \
  '"n_chunks":1,.*"contact":null,"excerpt":\{"first_chunk":1,"n_chunks":1,"of_chunks":2,"start_seconds":1\.000,"end_seconds":2\.000,"of_seconds":2\.000\}\}$' -- \
  verify quote.wav --pin alice.pub --json
expect_lines "inspect shows an excerpt's proof" 0 '^(no seal|excerpt)|ORSX' \
  '^  at [0-9]+ +"ORSX" +[0-9]+ bytes  \(excerpt\)\|no seal chunk\|excerpt: chunks 1-1 of the original, whose seal it carries$' -- \
  inspect quote.wav
while IFS='|' read -r name code pattern args; do
  # shellcheck disable=SC2086
  expect "cut refuses $name" "$code" "$pattern" -- cut $args -o refused.wav
done <<'ROWS'
a recording without a seal|3|^orsena: voice\.wav: carries no seal to cut an excerpt under; for a recording whose seal is kept apart, give --seal SEAL_FILE$|voice.wav
audio that is not the sealed audio|3|^orsena: edited\.wav: the audio of chunk 1 is not the sealed audio|edited.wav --seal voice.wav.orsn --from 1.5
a time past the end|3|^orsena: voice\.sealed\.wav: is 0:02\.000 long; --to 0:03\.000 is past its end$|voice.sealed.wav --to 3
a span that is empty|3|--from must come before --to|voice.sealed.wav --from 1 --to 1
a time it cannot read|3|--from takes a time as orsena prints it \(1:02\.500\) or seconds \(62\.5\), not 1:75|voice.sealed.wav --from 1:75
ROWS
check "and leaves nothing" test ! -e refused.wav
cp quote.wav quote.before.wav
expect "cut never writes over the recording it cuts" 3 '^orsena: quote\.wav: is the recording cut' -- \
  cut quote.wav -o quote.wav --force
check "which stays as it was" cmp -s quote.wav quote.before.wav
expect "but cuts the chunks of an edited copy that are still the sealed audio" 0 'chunk 0 of 2' -- \
  cut edited.wav --seal voice.wav.orsn --to 1 -o quote4.wav

# The extensible header: sealed as it is with --plain-header, the audio and the other chunks
# unchanged.
expect "seal --plain-header seals 16-bit PCM in the extensible header" 0 '^sealed ext6\.wav -> ext6\.sealed\.wav' -- \
  seal ext6.wav -o ext6.sealed.wav --circle-key circle.key --plain-header
expect "which verifies" 0 '^ext6\.sealed\.wav: VERIFIED' -- verify ext6.sealed.wav --circle-key circle.key
check "under a plain fmt chunk, around the same audio and chunks" python3 -c '
import sys; sys.argv = ["", "ext6.wav"]; exec(open("copies.py").read().split("src =")[0])
a, b = chunks(open("ext6.wav", "rb").read()), chunks(open("ext6.sealed.wav", "rb").read())
assert [c for c, _ in b] == [b"fmt ", b"LIST", b"data", b"ORSN"], b
assert b[0][1] == struct.pack("<HHIIHH", 1, 6, 48000, 48000 * 12, 12, 16)
assert a[1:] == b[1:3]'
expect "a detached seal of it needs no option" 0 'a detached seal' -- \
  seal ext6.wav --detached --circle-key circle.key
expect "and checks it" 0 '^ext6\.wav: VERIFIED' -- verify ext6.wav --seal ext6.wav.orsn --circle-key circle.key
expect "24-bit PCM is still refused with --plain-header" 3 'no lossless route' -- \
  seal pcm24.wav -o x.wav --circle-key circle.key --plain-header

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
check "keygen --circle --print shows the key as hex" test "$(sed -n 2p printed.key)" = "$shared_hex"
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
check "keygen to a full device keeps no key" test ! -e lost.seed -a ! -e lost.pub
expect "unknown command" 3 "^orsena: frobnicate: unknown command" -- frobnicate

# Typed key files: keygen writes the seed and, beside it, its public key, each under a first line
# that names what it holds and its key id; every option refuses a key of another kind.
alice_id=$(orsena pubkey alice.seed | sed -n 's/^key id: *//p')
check "keygen puts the public key beside the seed" \
  test "$(cat alice.pub)" = "orsena speaker public key, key id $alice_id"$'\n'"$pub"
check "the seed says what it is" test "$(head -n 1 alice.seed)" = "orsena speaker seed, key id $alice_id"
check "the seed is private, its public key is not" mode_is alice.seed 600
check "and the public key is readable" mode_is alice.pub 644
expect "a seed not named .seed gets .pub added" 0 '^public key written to carol\.key\.pub$' -- \
  keygen -o carol.key
rm -f dave.seed
printf 'x' > dave.pub
expect "keygen refuses a seed whose .pub exists" 3 '^orsena: dave\.pub: already exists' -- keygen -o dave.seed
check "and writes no seed then" test ! -e dave.seed -a "$(cat dave.pub)" = x
expect "keygen -o into a missing folder names it" 3 '^orsena: nodir/k: the folder nodir does not exist$' -- \
  keygen -o nodir/k
while IFS='|' read -r what args want; do
  # shellcheck disable=SC2086
  expect "$what is refused" 3 "$want" -- $args
done <<'ROWS'
a public key to seal with|seal voice.wav -o x.wav --seed alice.pub|^orsena: alice\.pub: holds a speaker public key, and --seed takes a speaker seed
a circle key to seal as a speaker|seal voice.wav -o x.wav --seed circle.key|^orsena: circle\.key: holds a circle key, and --seed takes a speaker seed
a seed as a circle key|seal voice.wav -o x.wav --circle-key alice.seed|^orsena: alice\.seed: holds a speaker seed, and --circle-key takes a circle key
a public key as a circle key|verify public.wav --circle-key alice.pub|^orsena: alice\.pub: holds a speaker public key, and --circle-key takes a circle key
a seed as a pin|verify public.wav --pin alice.seed|^orsena: alice\.seed: holds a speaker seed, and --pin takes a speaker public key
a circle key as a pin|verify public.wav --pin circle.key|^orsena: circle\.key: holds a circle key, and --pin takes a speaker public key
a circle key to pubkey|pubkey circle.key|^orsena: circle\.key: holds a circle key, and pubkey takes a speaker seed
a public key to pubkey|pubkey alice.pub|^orsena: alice\.pub: holds a speaker public key, and pubkey takes a speaker seed
ROWS
check "no refused seal left a file" test ! -e x.wav
expect "--pin takes a public key file" 0 '^public\.wav: VERIFIED$' -- verify public.wav --pin alice.pub
expect_usage "--pin of neither hex nor a file" verify '--pin takes a speaker public key, as 64 hex digits .* nofile\.pub is neither' -- \
  verify public.wav --pin nofile.pub
# --check-keys reads the keys as a verification would, and verifies nothing.
expect "--check-keys with usable keys" 0 '' -- verify --check-keys --circle-key circle.key --pin alice.pub
check "prints nothing" test -z "$(orsena verify --check-keys --circle-key circle.key --pin alice.pub 2>&1)"
expect "--check-keys refuses a key as verify does" 3 \
  '^orsena: alice\.pub: holds a speaker public key, and --circle-key takes a circle key' -- \
  verify --check-keys --circle-key alice.pub
expect_usage "--check-keys with a file" verify '--check-keys checks the keys and verifies no file' -- \
  verify public.wav --check-keys --pin alice.pub
# Today's untyped forms still read, as the kind the option takes.
python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))' "$(sed -n 2p alice.seed)" > raw.seed
chmod 600 raw.seed
expect "a seed of 32 raw bytes" 0 "$pub" -- pubkey raw.seed
expect "pubkey -o writes the public key file of an old seed" 0 '^public key written to raw\.pub$' -- \
  pubkey raw.seed -o raw.pub
check "the same as keygen wrote" cmp -s raw.pub alice.pub
expect "pubkey -o replaces nothing without --force" 3 '^orsena: raw\.pub: already exists' -- \
  pubkey raw.seed -o raw.pub
printf '%s\n' "$pub" > hex.pub
expect "a public key of 64 hex digits in a file" 0 'VERIFIED' -- verify public.wav --pin hex.pub
sed 's/$/\r/' alice.seed > crlf.seed
chmod 600 crlf.seed
expect "a key file with CRLF line ends" 0 "$pub" -- pubkey crlf.seed
{ echo "orsena speaker seed, key id 0x00000000 (0)"; sed -n 2p alice.seed; } > edited.seed
chmod 600 edited.seed
expect "a key id line that is not the key's" 3 \
  "^orsena: edited\.seed: its first line names key id 0x00000000 \(0\), and the key in it has key id ${alice_id//[()]/.}: one of the two lines was changed$" -- \
  pubkey edited.seed
{ echo "orsena banana key, key id 0x00000000 (0)"; sed -n 2p alice.seed; } > banana.key
expect "a kind of key nobody knows" 3 '^orsena: banana\.key: its first line names no kind of key orsena knows' -- \
  seal voice.wav -o x.wav --circle-key banana.key
# A secret key file an editor left a blank line or a comment in is refused by the line at fault,
# on every path that reads one, and no refusal shows any of it: not 8 of its hex digits in a row,
# on standard error or, for contacts list, standard output.
circle_hex=$(sed -n 2p circle.key)
seed_hex=$(sed -n 2p alice.seed)
printf '%s\n\n' "$circle_hex" > blank.key
printf '%s\n# the family\n' "$circle_hex" > comment.key
printf 'orsena circle key, key id %s\n%s\n' "$circle_hex" "$circle_hex" > id-is-key.key
printf '%s\n%s\n' "$circle_hex" "$circle_hex" > twice.key
printf '%s\n\n' "$seed_hex" > blank.seed
chmod 600 blank.key comment.key id-is-key.key twice.key blank.seed
printf 'Leaky circle blank.key\n' > leaky.contacts
chmod 600 leaky.contacts
# shows_no_key HEX: whether $out holds no 8 hex digits in a row of HEX.
shows_no_key() {
  local i
  for ((i = 0; i + 8 <= ${#1}; i++)); do
    if grep -qiF -- "${1:i:8}" <<<"$out"; then return 1; fi
  done
}
while IFS='|' read -r what key want args; do
  # shellcheck disable=SC2086
  expect "$what is refused by its line" 3 "$want" -- $args
  check "$what: the refusal shows none of the key" shows_no_key "$key"
done <<ROWS
seal --circle-key, a blank line after the key|$circle_hex|^orsena: blank\.key: line 2 follows the key, and a key file ends with it|seal voice.wav -o x.wav --circle-key blank.key
seal --seed, a blank line after the seed|$seed_hex|^orsena: blank\.seed: line 2 follows the key|seal voice.wav -o x.wav --seed blank.seed
verify --circle-key, a comment after the key|$circle_hex|^orsena: comment\.key: line 2 follows the key|verify circle.wav --circle-key comment.key
verify --check-keys, a key twice|$circle_hex|^orsena: twice\.key: line 2 follows the key|verify --check-keys --circle-key twice.key
a first line that holds the key|$circle_hex|^orsena: id-is-key\.key: its first line names no key id in the form orsena writes, and the key in it has key id|verify circle.wav --circle-key id-is-key.key
verify --contacts|$circle_hex|^orsena: \./blank\.key: line 2 follows the key.* \(the key file of the contact Leaky in leaky\.contacts\)$|verify circle.wav --contacts leaky.contacts
ROWS
expect "contacts list names the line of a contact's key file" 0 \
  '^Leaky: circle, key file blank\.key \(line 2 follows the key' -- contacts list --contacts leaky.contacts
check "contacts list shows none of the key" shows_no_key "$circle_hex"
check "no refused seal left a file" test ! -e x.wav

# Contacts: a name, a key and options per line; verify trusts them beside the command line and
# names them, and judges by their options.
orsena keygen -o carol.seed >/dev/null
orsena seal voice.wav -o carol.wav --seed carol.seed >/dev/null
orsena keygen --circle -o other.key >/dev/null
orsena seal voice.wav -o other.wav --circle-key other.key >/dev/null
expect "contacts add a speaker from a .pub" 0 '^added Alice to .*/config/orsena/contacts: speaker, public key ' -- \
  contacts add Alice --pin alice.pub --always-seals
expect "contacts add a speaker from hex" 0 '^added Bob ' -- contacts add Bob --pin "$bob"
expect "contacts add a circle" 0 '^added Family .*: circle, key file /.*/circle\.key, key id ' -- \
  contacts add Family --circle-key circle.key
expect "contacts add a circle with an id of its own" 0 'key id 0x27df8c06 \(668961798\), always seals \(strict\)$' -- \
  contacts add "The Team" --circle-key team.key --key-id 0x27df8c06 --always-seals --strict
contacts=$XDG_CONFIG_HOME/orsena/contacts
check "the contacts file is private" mode_is "$contacts" 600
check "and so is its folder" mode_is "$XDG_CONFIG_HOME/orsena" 700
check "a name with a space is quoted" grep -q '^"The Team" circle /.*team\.key always-seals,strict,key-id=0x27df8c06$' "$contacts"
expect_lines "contacts list" 0 '' '^Alice: speaker, .*always seals\|Bob: speaker, .*\|Family: circle, .*\|The Team: circle, .*$' -- \
  contacts list
while IFS='|' read -r what want args; do
  eval "set -- $args"
  expect "contacts add $what is refused" 3 "$want" -- contacts add "$@"
done <<'ROWS'
a name twice|Alice is a contact already; remove it first|Alice --pin "$bob"
a key twice|that public key is the contact Alice's already|Carol --pin alice.pub
a circle id twice|the circle Family answers to key id .* already|Kin --circle-key circle.key
a seed as a speaker|holds a speaker seed, and --pin takes a speaker public key|Carol --pin carol.seed
a name with a quote|a contact's name holds no double quote|'Ca"rol' --pin carol.key.pub
ROWS
expect_usage "contacts add needs a key" contacts 'add needs --pin KEY .* or --circle-key FILE' -- contacts add Carol
expect_usage "contacts with no action" contacts 'needs add, list, remove or path' -- contacts

# A folder of mixed files, verified to the right names and verdicts.
mkdir mixed
cp public.wav mixed/a-alice.wav
cp resealed.wav mixed/b-bob.wav
cp circle.wav mixed/c-family.wav
cp team.wav mixed/d-team.wav
cp tampered.wav mixed/e-tampered.wav
cp voice.wav mixed/f-plain.wav
cp carol.wav mixed/g-carol.wav
cp other.wav mixed/h-other.wav
mixed_lines='^mixed/a-alice\.wav: VERIFIED: signed by Alice \(none\)\|mixed/b-bob\.wav: VERIFIED: signed by Bob \(none\)\|mixed/c-family\.wav: VERIFIED: from the circle Family \(none\)\|mixed/d-team\.wav: VERIFIED: from the circle The Team \(none\)\|mixed/e-tampered\.wav: ALERT: from the circle Family \(modified\)\|mixed/f-plain\.wav: UNSEALED \(no_manifest\)\|mixed/g-carol\.wav: UNSEALED \(untrusted_key\)\|mixed/h-other\.wav: VERIFIED \(none\)\|summary: 8 files, 5 verified, 2 unsealed, 0 warnings, 1 alert, 0 errors$'
expect_lines "verify --brief names each contact" 1 '' "$mixed_lines" -- \
  verify mixed --brief --circle-key other.key
cat >contact_names.py <<'PY'
import json, sys
for line in sys.stdin:
    o = json.loads(line)
    print(o["file"], o["verdict"], o["contact"])
PY
check "verify --json gives each file's contact" test "$(orsena verify mixed --json --circle-key other.key | python3 contact_names.py | paste -sd'|')" = \
  "mixed/a-alice.wav Verified Alice|mixed/b-bob.wav Verified Bob|mixed/c-family.wav Verified Family|mixed/d-team.wav Verified The Team|mixed/e-tampered.wav Alert Family|mixed/f-plain.wav Unsealed None|mixed/g-carol.wav Unsealed None|mixed/h-other.wav Verified None"
expect "verify --json with contacts is the documented JSON Lines" 1 '"contact":"Alice"\}$' -- verify mixed --json
expect "the text report names the contact after the verdict" 0 '^public\.wav: VERIFIED: signed by Alice$' -- \
  verify public.wav
: >empty.contacts
chmod 600 empty.contacts
expect "--contacts FILE reads that file instead" 2 '^public\.wav: UNSEALED$' -- \
  verify public.wav --contacts empty.contacts
expect "--contacts FILE must exist" 3 '^orsena: none\.txt: no such contacts file$' -- \
  verify public.wav --contacts none.txt
# --from: the contact the files are said to come from; their options judge a missing or untrusted seal.
while IFS='|' read -r file from code want; do
  expect "$file said to be from $from" "$code" "$want" -- verify "$file" --from "$from" --brief
done <<'ROWS'
voice.wav|Alice|1|^voice\.wav: WARNING: said to be from Alice \(no_manifest\)$
voice.wav|The Team|1|^voice\.wav: ALERT: said to be from The Team \(no_manifest\)$
voice.wav|Bob|2|^voice\.wav: UNSEALED: said to be from Bob \(no_manifest\)$
carol.wav|Alice|1|^carol\.wav: ALERT: said to be from Alice \(untrusted_key\)$
public.wav|Bob|2|^public\.wav: UNSEALED: said to be from Bob, but signed by Alice \(none\)$
public.wav|The Team|1|^public\.wav: ALERT: said to be from The Team, but signed by Alice \(none\)$
ROWS
expect "a refuted claim in JSON names who was claimed" 2 '"contact":"Alice","refuted_claim":"Bob"}$' -- verify public.wav --from Bob --json
expect_usage "--from a name nobody has" verify '--from names a contact, and there is none named Nobody' -- \
  verify voice.wav --from Nobody
# Removing a contact keeps the other lines, comments included.
sed -i '1i # my people' "$contacts"
expect "contacts remove" 0 '^removed Bob from ' -- contacts remove Bob
check "the comment stays" test "$(head -n 1 "$contacts")" = '# my people'
expect "a removed contact is trusted no more" 2 '^mixed/b-bob\.wav: UNSEALED \(untrusted_key\)$' -- \
  verify mixed/b-bob.wav --brief
expect "contacts remove of no contact" 3 'no contact named Bob$' -- contacts remove Bob
check "contacts path is the file verify reads" test "$(orsena contacts path)" = "$contacts"
check "contacts path of --contacts is that file" test "$(orsena contacts path --contacts 'a b')" = 'a b'
check "contacts path without XDG_CONFIG_HOME is under HOME" \
  test "$(unset XDG_CONFIG_HOME; HOME=/h orsena contacts path)" = /h/.config/orsena/contacts
check "contacts path with neither variable asks for --contacts" \
  test "$(unset XDG_CONFIG_HOME HOME; orsena contacts path 2>&1; echo "status $?")" = \
  "orsena: contacts: neither XDG_CONFIG_HOME nor HOME names a folder: give --contacts FILE
try 'orsena contacts --help'
status 3"
# Whoever can change the contacts file chooses whom you trust.
chmod 664 "$contacts"
expect "a contacts file others can change is refused" 3 'others can change it \(mode 0664\).*chmod 600' -- \
  verify public.wav
chmod 644 "$contacts"
expect "one others can read brings a warning" 0 'warning: .*other users can read your contacts \(mode 0644\)' -- \
  verify public.wav
chmod 600 "$contacts"
printf 'Zed speaker 1234\n' > bad.contacts
chmod 600 bad.contacts
expect "a line that does not parse names its line" 3 "^orsena: bad\.contacts: line 1: a speaker's public key is 64 hex digits, not 1234$" -- \
  verify public.wav --contacts bad.contacts
while IFS='|' read -r what line want; do
  printf '# a comment\n\n%s\n' "$line" > bad.contacts
  expect "a contacts line with $what is refused" 3 "^orsena: bad\.contacts: line 3: $want" -- \
    verify public.wav --contacts bad.contacts
done <<'ROWS'
strict alone|Zed speaker 63c69fed9d4348313ec5c12fe2c7085c19abcfec3a8a6e368ec0bf9a542a9806 strict|strict goes with always-seals only$
an unknown option|Zed speaker 63c69fed9d4348313ec5c12fe2c7085c19abcfec3a8a6e368ec0bf9a542a9806 loud|no option loud \(the options are always-seals, strict\)$
a key id for a speaker|Zed speaker 63c69fed9d4348313ec5c12fe2c7085c19abcfec3a8a6e368ec0bf9a542a9806 key-id=5|no option key-id=5
a quote left open|"Zed speaker 63c69fed9d4348313ec5c12fe2c7085c19abcfec3a8a6e368ec0bf9a542a9806|a quote is not closed$
neither speaker nor circle|Zed friend 63c69fed9d4348313ec5c12fe2c7085c19abcfec3a8a6e368ec0bf9a542a9806|a contact is a speaker or a circle, not friend$
no key|Zed speaker|a contact is a name, speaker or circle, a key and options, if any$
ROWS
printf 'Zed speaker %s\nZed speaker %s\n' "$pub" "$bob" > bad.contacts
expect "a name twice in the file is refused" 3 '^orsena: bad\.contacts: line 2: Zed is named twice$' -- \
  verify public.wav --contacts bad.contacts
# Changes made at once all land: each add waits for the one before it.
for i in 1 2 3 4 5 6; do
  orsena keygen --circle -o "many$i.key" >/dev/null
done
for i in 1 2 3 4 5 6; do
  orsena contacts add "Many $i" --circle-key "many$i.key" --contacts many.contacts >/dev/null &
done
wait
check "contacts added at once all land" test "$(orsena contacts list --contacts many.contacts | grep -c '^Many [1-6]: circle')" = 6
printf 'Gone circle gone.key\n' > gone.contacts
chmod 600 gone.contacts
expect "a contact's key file that is missing is an error" 3 \
  '^orsena: \./gone\.key: No such file or directory \(the key file of the contact Gone in gone\.contacts\)$' -- \
  verify public.wav --contacts gone.contacts
# A key belongs to one contact: a file written by hand that gives two contacts the same public
# key, or the same circle key under the same id, is refused with both lines, as contacts add
# refuses the second.
printf 'Alice speaker %s always-seals,strict\n# Mallory\nMallory speaker %s\n' "$pub" "$pub" > twice-pub.contacts
printf 'Family circle circle.key\nKin circle %s/circle.key\n' "$PWD" > twice-circle.contacts
printf 'Family circle circle.key key-id=7\nKin circle circle.key\n' > two-ids.contacts
chmod 600 twice-pub.contacts twice-circle.contacts two-ids.contacts
expect "two speakers with one public key are refused" 3 \
  '^orsena: twice-pub\.contacts: line 3: the public key of Mallory is that of Alice on line 1; a key belongs to one contact$' -- \
  verify public.wav --contacts twice-pub.contacts
expect "and contacts list says so" 3 '^orsena: twice-pub\.contacts: line 3: the public key of Mallory' -- \
  contacts list --contacts twice-pub.contacts
expect "two circles with one key and id are refused" 3 \
  '^orsena: twice-circle\.contacts: line 2: the circle Kin holds the key of the circle Family on line 1, under the same key id 0x[0-9a-f]{8} \([0-9]+\); a key belongs to one contact$' -- \
  verify circle.wav --contacts twice-circle.contacts
expect "one circle key under two ids is two circles" 0 '^circle\.wav: VERIFIED: from the circle Kin$' -- \
  verify circle.wav --contacts two-ids.contacts

# Archives: --brief, --quiet, --status and --files-from, as sha256sum -c has them.
expect_lines "--quiet shows only what is not verified" 1 '' \
  '^mixed/b-bob\.wav: UNSEALED \(untrusted_key\)\|mixed/e-tampered\.wav: ALERT: from the circle Family \(modified\)\|mixed/f-plain\.wav: UNSEALED \(no_manifest\)\|mixed/g-carol\.wav: UNSEALED \(untrusted_key\)\|mixed/h-other\.wav: UNSEALED \(untrusted_key\)$' -- \
  verify mixed --quiet --brief
expect "--quiet with every file verified prints nothing" 0 '^$' -- verify mixed/a-alice.wav mixed/c-family.wav --quiet
expect_lines "--quiet --json leaves out the verified" 1 '' '^\{"file":"mixed/e-tampered\.wav",[^|]*\}$' -- \
  verify mixed/a-alice.wav mixed/e-tampered.wav --quiet --json
expect_lines "--brief --quiet still gives an input that cannot be read its line" 3 '' \
  '^absent\.wav: ERROR\|orsena: absent\.wav: No such file or directory$' -- \
  verify absent.wav mixed/a-alice.wav --brief --quiet
expect "--status prints nothing" 1 '^$' -- verify mixed --status
expect "--status still names an error on standard error" 3 '^orsena: absent\.wav: No such file' -- verify absent.wav --status
expect_usage "--brief and --json" verify '--brief, --json and --status each say what to print' -- verify mixed --brief --json
find mixed -name '*.wav' | sort > list.txt
find mixed -name '*.wav' -print0 | sort -z > list0.txt
want=$(orsena verify mixed --brief 2>&1)
check "--files-from reads names, one per line" test "$(orsena verify --files-from list.txt --brief 2>&1)" = "$want"
check "or separated by NUL" test "$(orsena verify --files-from list0.txt --brief 2>&1)" = "$want"
expect_from list.txt "--files-from - reads standard input" 1 'summary: 8 files' -- verify --files-from - --brief
expect_usage "--files-from - and - together" verify 'standard input \(-\) can be read only once' -- \
  verify - --files-from -
expect "--files-from a missing list" 3 '^orsena: nolist: No such file' -- verify --files-from nolist
# The progress line shows on a terminal once a run lasts, and never where standard error is not one.
mkfifo slow.wav
(sleep 3; cat voice.wav > slow.wav) &
progress=$(script -qec "$(printf '%q ' "${emulator[@]}" "$orsena_bin") verify slow.wav circle.wav --brief" /dev/null)
wait
check "a long run on a terminal shows its progress" grep -q 'orsena: verify: 0 of 2 files checked' <<<"$progress"
(sleep 3; cat voice.wav > slow.wav) &
orsena verify slow.wav circle.wav --brief >/dev/null 2>progress.err
wait
check "and none when standard error is a file" test ! -s progress.err

# Small things.
expect "help --help" 0 '^usage: orsena help \[COMMAND\]' -- help --help
expect "inspect shows the declared time as a date" 0 '^  created_unix: +1700000000 \(2023-11-14 22:13:20 UTC\)$' -- \
  inspect circle.wav
check "seal -o - refuses a terminal" grep -q 'seal: a sealed file is not written to a terminal' \
  <(script -qec "$(printf '%q ' "${emulator[@]}" "$orsena_bin") seal voice.wav -o - --seed alice.seed" /dev/null)
check "the manual page names the JSON Lines document" grep -q "json-lines\.md" <<<"$manual"

# Closed standard descriptors: nothing the tool opens takes their place (a key file on
# descriptor 1 would receive the summary), and a closed standard output is output that failed.
for closed in '>&-' '<&- >&-'; do
  out=$(eval "orsena keygen -o closed.seed $closed" 2>&1)
  status=$?
  judge "keygen with $closed" 3 '^orsena: closed\.seed: not written, as standard output failed: Bad file descriptor$' \
    "$status" "$out"
  check "keygen with $closed keeps no key" test ! -e closed.seed
done

# Nothing says "written" of a key that is not under its name: not for an empty name, nor for the
# keygens that lose a race for one.
expect_usage "keygen -o '' is refused" keygen '-o takes a file name, and this one is empty' -- \
  keygen -o ''
expect_usage "seal -o '' is refused" seal '-o takes a file name, and this one is empty' -- \
  seal voice.wav -o '' --circle-key circle.key
for i in $(seq 20); do orsena keygen -o same.seed >race.$i.out 2>&1 & done
wait
check "of 20 keygens to one name, one says it wrote the key" \
  test "$(cat race.*.out | grep -c '^seed written to')" = 1
check "and the public key it showed is the one in the file" \
  test "$(grep -h '^public key:' race.*.out)" = "$(orsena pubkey same.seed | grep '^public key:')"
rm -f race.*.out

# Names that hold invisible characters are shown with them escaped, so that none passes for
# another; a key file of hex digits saved with a CRLF line end, as Windows editors save it, is
# read like one with a line feed.
cp voice.wav $'memo\xe2\x80\x8b.wav'
expect "a zero-width space in a name is shown" 2 '^memo\\xe2\\x80\\x8b\.wav: UNSEALED$' -- \
  verify $'memo\xe2\x80\x8b.wav'
printf '%s\r\n' "$shared_hex" > crlf.key
chmod 600 crlf.key
expect "a key file of hex digits with a CRLF line end is read" 0 '^shared\.wav: VERIFIED' -- \
  verify shared.wav --circle-key crlf.key

# In a folder, a .wav name that is no regular file to read is an error line of its own: a link
# to nothing, a link loop, a FIFO, a device. A link to a folder is not followed.
mkdir odd
cp voice.wav odd/ok.wav
ln -s nowhere.wav odd/dangling.wav
ln -s loop.wav odd/loop.wav
mkfifo odd/fifo.wav
ln -s /dev/null odd/device.wav
ln -s .. odd/up.wav
expect_lines "a folder's entries that are no regular files are errors" 3 '^(orsena: )?odd/' \
  '^orsena: odd/dangling\.wav: a symbolic link that cannot be followed: No such file or directory\|orsena: odd/device\.wav: is a character device, not a regular file; in a folder only regular files are read\|orsena: odd/fifo\.wav: is a FIFO, not a regular file; .*\|orsena: odd/loop\.wav: a symbolic link that cannot be followed: Too many levels of symbolic links\|odd/ok\.wav: UNSEALED$' -- \
  verify odd
expect "and the summary counts them" 3 '^summary: 5 files, 0 verified, 1 unsealed, 0 warnings, 0 alerts, 4 errors$' -- \
  verify odd

# Limits. Threads that cannot start leave the work to those that could; memory that runs out
# for one file is that file's error. Address-space limits mean nothing under the sanitizers or
# an emulator, which reserve their own; limits per user are tried as a user of its own, which
# needs root (root itself is exempt from them).
python3 - <<'PY'
import struct
def wav(n, name):
    body = (b"WAVE" + b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16)
            + b"data" + struct.pack("<I", 2 * n) + bytes(2 * n))
    open(name, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
wav(100, "tiny.wav")
wav(200000, "long.wav")
wav(100 * 16000, "minutes.wav")
PY
orsena seal tiny.wav -o tiny.sealed.wav --circle-key circle.key >/dev/null
orsena seal long.wav -o long.sealed.wav --circle-key circle.key --chunk-frames 1 >/dev/null
# Every other one of its 200,000 chunks changed: a report of 100,000 ranges.
python3 -c '
import sys
b = bytearray(open("long.sealed.wav", "rb").read())
for i in range(0, 200000, 2): b[44 + 2 * i] ^= 1
open("long.tampered.wav", "wb").write(b)'
mkdir many crowded
for i in $(seq -w 1000); do cp tiny.sealed.wav many/$i.wav; done
for i in $(seq -w 300); do cp tiny.sealed.wav crowded/$i.wav; done
for i in 050 150 250; do cp long.tampered.wav crowded/${i}x.wav; done
# one_line_each FOLDER N: the output $out has one line for each of the N files of FOLDER, a
# report or an error, and names no C++ exception.
one_line_each() {
  [ "$(grep -cE "^$1/[^ ]*: [A-Z]+\$|^orsena: $1/" <<<"$out")" = "$2" ] && ! grep -q 'std::' <<<"$out"
}
if [ ${#emulator[@]} -gt 0 ] || grep -qaE '__(a|t)san_init' "$orsena_bin"; then
  echo "skipped: address-space limits (a sanitizer build, or an emulator)"
else
  out=$( (ulimit -v 30000; orsena verify crowded --jobs 15 --circle-key circle.key) 2>&1)
  status=$?
  check "verify under ulimit -v ends as an error or alert, not killed (exit $status)" \
    test "$status" = 1 -o "$status" = 3
  check "and gives one line for each of its 303 files" one_line_each crowded 303
  check "and a summary of them all" grep -q '^summary: 303 files, 300 verified, ' <<<"$out"
  # Each thread's stack and malloc arena reserve address space: 200 threads at the usual stack
  # limit once took more than 1 GiB.
  orsena seal minutes.wav -o minutes1.wav --circle-key circle.key --jobs 1 --chunk-frames 4000 \
    --created 1700000000 >/dev/null
  out=$( (ulimit -v 1048576; orsena seal minutes.wav -o minutes200.wav --circle-key circle.key \
    --jobs 200 --chunk-frames 4000 --created 1700000000) 2>&1)
  status=$?
  judge "seal --jobs 200 under ulimit -v 1 GiB" 0 '^sealed minutes\.wav -> minutes200\.wav' \
    "$status" "$out"
  check "seals the same bytes as --jobs 1" cmp -s minutes1.wav minutes200.wav
  out=$( (ulimit -v 1048576; orsena verify minutes200.wav --circle-key circle.key --jobs 200) 2>&1)
  judge "and verify --jobs 200 too" 0 '^minutes200\.wav: VERIFIED$' "$?" "$out"
  # A recording of 200 MiB sealed as it comes is never held: the peak resident memory of the
  # sealer stays a small part of it.
  cat >long_recording.py <<'PY'
import resource, struct, subprocess, sys
fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 1, 16000, 32000, 2, 16)
p = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
p.stdin.write(b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + fmt + b"data" +
              struct.pack("<I", 0xFFFFFFFF))
block = bytes(range(256)) * 4096
for _ in range(200):
    p.stdin.write(block)
p.stdin.close()
status = p.wait()
print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024)
PY
  read -r status peak_mib < <(python3 long_recording.py "$orsena_bin" seal - -o rec200.sealed.wav \
    --seed alice.seed)
  check "seal - of a 200 MiB recording as it comes (exit $status)" test "$status" = 0
  check "holds no more than 64 MiB at its peak (held $peak_mib MiB)" test "$peak_mib" -lt 64
  expect "and it verifies" 0 '^rec200\.sealed\.wav: VERIFIED' -- verify rec200.sealed.wav --pin "$pub"
  rm -f rec200.sealed.wav
fi
orsena seal voice.wav -o jobs1.wav --circle-key circle.key --chunk-frames 100 --jobs 1 \
  --created 1700000000 >/dev/null
if [ "$(id -u)" != 0 ] || [ ${#emulator[@]} -gt 0 ] || ! command -v setpriv >/dev/null; then
  echo "skipped: limits per user and permissions (not root, or an emulator)"
else
  # A uid that nobody has, so that it counts no process but the one run (one of its own for each
  # run of this script, should two run at once).
  other_uid=$((60000 + $$ % 5000))
  as_other() {
    XDG_CONFIG_HOME=/nonexistent setpriv --reuid=$other_uid --regid=$other_uid --clear-groups bash -c "$1" "$orsena_bin"
  }
  chmod 755 "$work"
  chmod 644 circle.key
  out=$(as_other 'ulimit -u 4; exec "$0" verify many --jobs 64 --circle-key circle.key' 2>&1)
  status=$?
  judge "verify --jobs 64 under ulimit -u 4 says once that fewer threads started" 0 \
    '^orsena: warning: jobs: only [1-3] of 64 threads could start \(Resource temporarily unavailable\); going on with those$' \
    "$status" "$out"
  check "once only" test "$(grep -c 'threads could start' <<<"$out")" = 1
  check "and gives one line for each of the 1000 files" one_line_each many 1000
  check "and a summary of them all" grep -q '^summary: 1000 files, 1000 verified, ' <<<"$out"
  mkdir open
  chmod 777 open
  for target in sealed.wav -; do
    out=$(as_other 'ulimit -u 4; cd "'"$work"'/open" && exec "$0" seal ../voice.wav -o '$target' --circle-key ../circle.key --chunk-frames 100 --jobs 64 --created 1700000000 >sealed.out' 2>&1)
    status=$?
    judge "seal -o $target --jobs 64 under ulimit -u 4" 0 '' "$status" "$out"
    check "seals the same bytes" cmp -s jobs1.wav "open/$([ $target = - ] && echo sealed.out || echo sealed.wav)"
  done
  chmod 600 circle.key
  # A link into a folder the user may not enter.
  mkdir -p locked shut
  cp voice.wav locked/hidden.wav
  chmod 700 locked
  ln -s ../locked/hidden.wav shut/hidden.wav
  chmod 777 shut
  out=$(as_other 'cd "'"$work"'" && exec "$0" verify shut' 2>&1)
  judge "a link the user may not follow is an error" 3 \
    '^orsena: shut/hidden\.wav: a symbolic link that cannot be followed: Permission denied$' "$?" "$out"
  chmod 700 "$work"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
