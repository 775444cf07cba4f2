#!/usr/bin/env bash
# The orsena tool on one large recording, side by side with cp and OpenSSL on the same bytes:
# wall time and peak anonymous memory (RssAnon) of seal and verify, and how verify scales with
# --jobs; and a detached seal (seal --detached, verify --seal) beside the seal in the file. Rounds alternate the commands, so a busy machine slows them all alike; medians print.
#   bench/tool_bench.sh ORSENA [MIB=1024] [ROUNDS=5]
# The recording and its copies live in $TMPDIR (default /dev/shm, a tmpfs, so the page cache is
# what is measured, not a disk).
set -euo pipefail
orsena=$1
mib=${2:-1024}
rounds=${3:-5}
dir=$(mktemp -d "${TMPDIR:-/dev/shm}/orsena-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cores=$(nproc)

echo "cpu:    $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $cores cores"
echo "kernel: $(uname -sr)"
echo "tool:   $("$orsena" --version)"
echo "file:   $mib MiB of 16 kHz mono audio in $dir"

python3 - "$dir/in.wav" "$mib" <<'EOF'
import os, struct, sys
path, mib = sys.argv[1], int(sys.argv[2])
n = mib * 1024 * 1024 - 44
with open(path, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + n) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16))
    f.write(b"data" + struct.pack("<I", n))
    block = os.urandom(1 << 20)
    while n > 0:
        f.write(block[: min(n, len(block))])
        n -= len(block)
EOF
"$orsena" keygen --circle -o "$dir/circle.key" > /dev/null
"$orsena" seal "$dir/in.wav" -o "$dir/sealed.wav" --circle-key "$dir/circle.key" --keep-detached \
  > /dev/null

# run NAME CMD...: wall seconds and peak RssAnon in KiB of one run, appended to NAME's lists.
declare -A times rss
run() {
  local name=$1
  shift
  local start end peak=0 kb
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    kb=$(awk '/^RssAnon:/ {print $2}' "/proc/$pid/status" 2> /dev/null || true)
    [ -n "$kb" ] && [ "$kb" -gt "$peak" ] && peak=$kb
    sleep 0.002
  done
  wait "$pid" || true
  end=$(date +%s.%N)
  times[$name]+="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}') "
  rss[$name]+="$peak "
}
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

key=(--circle-key "$dir/circle.key")
for ((r = 0; r < rounds; r++)); do
  run openssl openssl dgst -sha256 "$dir/sealed.wav"
  run cp cp "$dir/in.wav" "$dir/copy.wav"
  rm -f "$dir/copy.wav"
  run verify_1 "$orsena" verify "$dir/sealed.wav" "${key[@]}" --jobs 1
  run verify_2 "$orsena" verify "$dir/sealed.wav" "${key[@]}" --jobs 2
  run verify_n "$orsena" verify "$dir/sealed.wav" "${key[@]}" --jobs "$cores"
  run seal_n "$orsena" seal "$dir/in.wav" -o "$dir/out.wav" "${key[@]}" --force --jobs "$cores"
  run seal_1 "$orsena" seal "$dir/in.wav" -o "$dir/out.wav" "${key[@]}" --force --jobs 1
  run seal_detached "$orsena" seal "$dir/in.wav" --detached -o "$dir/out.orsn" "${key[@]}" --force \
    --jobs "$cores"
  run verify_seal "$orsena" verify "$dir/in.wav" --seal "$dir/sealed.wav.orsn" "${key[@]}" \
    --jobs "$cores"
done

printf '%-34s %9s %12s\n' "median of $rounds rounds" "seconds" "RssAnon MiB"
for name in openssl cp verify_1 verify_2 verify_n seal_1 seal_n seal_detached verify_seal; do
  t=$(median <<< "${times[$name]}")
  m=$(median <<< "${rss[$name]}")
  declare "t_$name=$t"
  label=$name
  case $name in
    openssl) label="openssl dgst -sha256" ;;
    cp) label="cp (same filesystem)" ;;
    verify_1) label="orsena verify --jobs 1" ;;
    verify_2) label="orsena verify --jobs 2" ;;
    verify_n) label="orsena verify --jobs $cores" ;;
    seal_1) label="orsena seal --jobs 1" ;;
    seal_n) label="orsena seal --jobs $cores" ;;
    seal_detached) label="orsena seal --detached --jobs $cores" ;;
    verify_seal) label="orsena verify --seal --jobs $cores" ;;
  esac
  printf '%-34s %9.3f %12.1f\n' "$label" "$t" "$(awk -v m="$m" 'BEGIN {print m / 1024}')"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN {print a + b}'; }
echo "verify --jobs $cores vs openssl dgst:        $(ratio "$t_openssl" "$t_verify_n")x faster"
echo "verify --jobs 2 vs --jobs 1:                 $(ratio "$t_verify_1" "$t_verify_2")x faster"
echo "seal --jobs $cores / (verify + cp):           $(ratio "$t_seal_n" "$(sum "$t_verify_n" "$t_cp")")"
echo "seal --jobs 1 / (cp + verify --jobs 1):      $(ratio "$t_seal_1" "$(sum "$t_verify_1" "$t_cp")")"
echo "seal --detached vs seal, --jobs $cores:      $(ratio "$t_seal_n" "$t_seal_detached")x faster"
echo "verify --seal / verify, --jobs $cores:       $(ratio "$t_verify_seal" "$t_verify_n")"
