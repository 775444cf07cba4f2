#!/usr/bin/env bash
# Detached seals against the tools people edit audio with: a sealed recording re-saved, re-tagged
# and edited by Debian's sox and ffmpeg, each of which drops the seal chunk, then checked through
# its detached seal, and the seal put back.
#   real_tools_test.sh ORSENA WAV [EMULATOR...]
set -u
orsena_bin=$1
wav=$2
shift 2
emulator=("$@")
orsena() { "${emulator[@]}" "$orsena_bin" "$@"; }
for tool in sox ffmpeg; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is not installed (scripts/setup.sh installs it)"
    exit 1
  fi
done
echo "tools: $(sox --version | head -n 1); $(ffmpeg -version | head -n 1)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export XDG_CONFIG_HOME=$work/config HOME=$work/home
failures=0
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# expect NAME EXIT_CODE FILTER WANT -- ARGS...: runs orsena ARGS; the lines of its output that
# match FILTER, joined by '|', must match WANT, and the exit code must be EXIT_CODE.
expect() {
  local name=$1 code=$2 filter=$3 want=$4
  shift 5
  local out status lines
  out=$(orsena "$@" 2>&1)
  status=$?
  lines=$(grep -E -- "$filter" <<<"$out" | paste -sd'|')
  if [ "$status" -ne "$code" ] || ! grep -Eq -- "$want" <<<"$lines"; then
    echo "FAIL: $name (exit $status, wanted $code; lines must match /$want/)"
    echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}
check() {
  local name=$1
  shift
  if "$@"; then echo "ok: $name"; else echo "FAIL: $name"; failures=$((failures + 1)); fi
}
# The samples of a file, as sox decodes them.
samples() { sox "$1" -t raw -e signed-integer -b 16 -; }
same_samples() {
  local a b
  a=$(set -o pipefail; samples "$1" | sha256sum) && b=$(set -o pipefail; samples "$2" | sha256sum) &&
    [ "$a" = "$b" ]
}

# Ten seconds of voice, in one-second chunks; and 48 kHz 5.1, which sox and ffmpeg write under
# the extensible header unless told otherwise (-t wavpcm).
sox "$wav" "$wav" "$wav" "$wav" "$wav" rec.wav
sox -n -r 48000 -c 6 -b 16 -t wavpcm surround.wav \
  synth 3 sine 220 sine 330 sine 440 sine 550 sine 660 sine 770 vol 0.5
orsena keygen -o alice.seed >/dev/null
orsena seal rec.wav -o rec.sealed.wav --seed alice.seed --keep-detached >/dev/null
orsena seal surround.wav -o surround.sealed.wav --seed alice.seed --keep-detached >/dev/null
seal=(--pin alice.pub)

# Each tool's output, and what verifying it through the detached seal shows: the verdict and the
# reason, and the map of the chunks (. intact, x changed) with the times that changed.
sox rec.sealed.wav sox_resaved.wav
sox rec.sealed.wav --comment "Interview, take 2" sox_commented.wav  # sox writes no tags into WAV
sox rec.sealed.wav part1.wav trim 0 64000s
sox rec.sealed.wav part2.wav trim 64000s 32000s gain -6
sox rec.sealed.wav part3.wav trim 96000s
sox part1.wav part2.wav part3.wav sox_gain_4_to_6.wav
sox rec.sealed.wav sox_trimmed.wav trim 1
sox rec.sealed.wav -r 8000 sox_resampled.wav
ff -i rec.sealed.wav -c:a pcm_s16le ffmpeg_pcm.wav
ff -i rec.sealed.wav -c copy -metadata title="Interview, take 2" -metadata artist=Alice ffmpeg_tagged.wav
ff -i rec.sealed.wav -af "volume=enable='between(t,4,6)':volume=0.5" ffmpeg_volume_4_to_6.wav
ff -i rec.sealed.wav -ss 2 -c copy ffmpeg_cut.wav
ff -i rec.sealed.wav -ar 22050 ffmpeg_resampled.wav
ff -i surround.sealed.wav -c:a pcm_s16le ffmpeg_surround.wav

check "ffmpeg writes 5.1 under the extensible header" \
  test "$(od -An -tx1 -j20 -N2 ffmpeg_surround.wav | tr -d ' ')" = feff
filter='^[^ ]|^  (reason|map|modified):'
while IFS=';' read -r file code want; do
  detached=rec.sealed.wav.orsn
  if [[ $file == *surround* ]]; then
    # Verification of a file on its own is as it always was: the extensible header is refused.
    detached=surround.sealed.wav.orsn
    expect "on its own, $file is refused" 3 '^orsena' 'in the extensible header' -- \
      verify "$file" "${seal[@]}"
  else
    expect "without its seal, $file is unsealed" 2 "$filter" '^[^ ]*: UNSEALED\|  reason: +no_manifest' -- \
      verify "$file" "${seal[@]}"
  fi
  expect "through its detached seal, $file" "$code" "$filter" "$want" -- \
    verify "$file" --seal "$detached" "${seal[@]}"
done <<'ROWS'
sox_resaved.wav;0;^sox_resaved\.wav: VERIFIED\|  reason: +none .*\|  map: +\.{10}$
sox_commented.wav;0;^sox_commented\.wav: VERIFIED\|  reason: +none
sox_gain_4_to_6.wav;1;^sox_gain_4_to_6\.wav: ALERT\|  reason: +modified .*\|  map: +\.{4}xx\.{4}\|  modified: +0:04\.000 - 0:06\.000 \(chunks 4-5\)$
sox_trimmed.wav;1;^sox_trimmed\.wav: ALERT\|  reason: +format_changed
sox_resampled.wav;1;^sox_resampled\.wav: ALERT\|  reason: +format_changed
ffmpeg_pcm.wav;0;^ffmpeg_pcm\.wav: VERIFIED\|  reason: +none .*\|  map: +\.{10}$
ffmpeg_tagged.wav;0;^ffmpeg_tagged\.wav: VERIFIED\|  reason: +none .*\|  map: +\.{10}$
ffmpeg_volume_4_to_6.wav;1;^ffmpeg_volume_4_to_6\.wav: ALERT\|  reason: +modified .*\|  map: +\.{4}xx[.x]\.{3}\|  modified: +0:04\.000 - 0:0[67]\.000
ffmpeg_cut.wav;1;^ffmpeg_cut\.wav: ALERT\|  reason: +format_changed
ffmpeg_resampled.wav;1;^ffmpeg_resampled\.wav: ALERT\|  reason: +format_changed
ffmpeg_surround.wav;0;^ffmpeg_surround\.wav: VERIFIED\|  reason: +none
ROWS
check "the title ffmpeg wrote is in its file" grep -q "Interview, take 2" ffmpeg_tagged.wav

# The seal put back into what the tools wrote: then it verifies on its own, the tags stay, and
# the samples are the sealed ones as sox reads them.
for file in sox_resaved.wav ffmpeg_pcm.wav ffmpeg_tagged.wav; do
  expect "seal --attach into $file" 0 '^attached' '^attached the seal in rec\.sealed\.wav\.orsn' -- \
    seal --attach rec.sealed.wav.orsn "$file" -o "back_$file"
  expect "which verifies on its own" 0 '^[^ ]' '^back_.*: VERIFIED$' -- verify "back_$file" "${seal[@]}"
  check "with the sealed samples" same_samples "back_$file" rec.wav
done
check "and ffmpeg's title" grep -q "Interview, take 2" back_ffmpeg_tagged.wav
expect "seal --attach into what ffmpeg wrote under the extensible header names --plain-header" 3 \
  '^orsena' 'orsena seal --plain-header' -- \
  seal --attach surround.sealed.wav.orsn ffmpeg_surround.wav -o back_surround.wav
expect "and with it, puts the seal back" 0 '^attached' '^attached' -- \
  seal --attach surround.sealed.wav.orsn ffmpeg_surround.wav -o back_surround.wav --plain-header
expect "which verifies on its own" 0 '^[^ ]' '^back_surround\.wav: VERIFIED$' -- \
  verify back_surround.wav "${seal[@]}"
check "with the sealed samples" same_samples back_surround.wav surround.wav
expect "seal --attach refuses what sox edited" 3 '^orsena' \
  "the audio of 2 of its 10 chunks differs, from chunk 4" -- \
  seal --attach rec.sealed.wav.orsn sox_gain_4_to_6.wav -o back_edited.wav
expect "and what it resampled" 3 '^orsena' "the seal is not this recording's: it was made for 160000 frames" -- \
  seal --attach rec.sealed.wav.orsn sox_resampled.wav -o back_resampled.wav

# Excerpts: cut from the sealed recording and from what the tools wrote (through the detached
# seal), checked, and their samples compared with the original's as sox reads them.
expect "cut an excerpt of the sealed recording" 0 '^cut' 'an excerpt, 0:04\.000 - 0:06\.000 of a recording of 0:10\.000 \(chunks 4-5 of 10\)$' -- \
  cut rec.sealed.wav --from 0:04.000 --to 0:06.000 -o quote.wav
expect "cut one of what ffmpeg re-tagged, through its detached seal" 0 '^cut' 'widened to whole chunks 0:07\.000 - 0:10\.000' -- \
  cut ffmpeg_tagged.wav --seal rec.sealed.wav.orsn --from 7.5 -o quote_tagged.wav
expect "and a cut of that" 0 '^cut' 'an excerpt, 0:08\.000 - 0:09\.000 of a recording of 0:10\.000 \(chunk 8 of 10\)$' -- \
  cut quote_tagged.wav --from 1 --to 2 -o quote_again.wav
sox rec.wav original_4_to_6.wav trim 64000s 32000s
sox rec.wav original_7_to_10.wav trim 112000s
sox rec.wav original_8_to_9.wav trim 128000s 16000s
while read -r file original where; do
  expect "verify $file" 0 '^[^ ]|^  excerpt:' "^$file: VERIFIED\|  excerpt: +$where of a recording of 0:10\.000" -- \
    verify "$file" "${seal[@]}"
  check "its samples are the original's, as sox reads them" same_samples "$file" "$original"
  check "and as ffmpeg reads them" cmp -s <(ff -i "$file" -f s16le -) <(ff -i "$original" -f s16le -)
done <<'ROWS'
quote.wav original_4_to_6.wav 0:04\.000 - 0:06\.000
quote_tagged.wav original_7_to_10.wav 0:07\.000 - 0:10\.000
quote_again.wav original_8_to_9.wav 0:08\.000 - 0:09\.000
ROWS
sox quote.wav quote_resaved.wav
expect "an excerpt that sox re-saved has lost its proof, and is unsealed" 2 '^[^ ]' '^quote_resaved\.wav: UNSEALED$' -- \
  verify quote_resaved.wav "${seal[@]}"
ff -i rec.sealed.wav -af "volume=enable='between(t,4.2,4.8)':volume=0.5" -c:a pcm_s16le ffmpeg_edit.wav
expect "cut refuses the chunk that ffmpeg changed" 3 '^orsena' 'the audio of chunk 4 is not the sealed audio' -- \
  cut ffmpeg_edit.wav --seal rec.sealed.wav.orsn --from 4 --to 6 -o refused.wav

# 16-bit PCM that ffmpeg wrote under the extensible header, sealed as it is.
expect "seal --plain-header seals what ffmpeg wrote" 0 '^sealed' '^sealed ffmpeg_surround\.wav' -- \
  seal ffmpeg_surround.wav -o surround.plain.wav --seed alice.seed --plain-header
check "with the same samples, as sox and ffmpeg read them" same_samples surround.plain.wav ffmpeg_surround.wav
check "and ffmpeg reads it as 6 channels at 48 kHz" \
  test "$(ffprobe -v error -show_entries stream=channels,sample_rate -of csv=p=0 surround.plain.wav)" = "48000,6"

echo "$failures failed"
[ "$failures" -eq 0 ]
