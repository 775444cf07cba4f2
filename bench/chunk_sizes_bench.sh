#!/usr/bin/env bash
# orsena verify of one recording sealed at each chunk size, on one thread and on all cores, each
# beside `openssl dgst -sha256` of the same file in the same round, so that a busy machine slows
# both alike: whether every chunk size verifies at the speed of the fastest.
#   bench/chunk_sizes_bench.sh ORSENA [MIB=1024] [ROUNDS=5] [CORE=0]
# CORE is the core the one-thread runs are pinned to (taskset). FRAMES overrides the chunk sizes
# in frames (default "1000 4800 48000 96000 192000 480000"); ORSENA_SHA256_KERNEL, passed on,
# forces a kernel (docs/performance-kernels.md). The files live in $TMPDIR (default /dev/shm,
# a tmpfs): one recording and one sealed copy at a time.
set -euo pipefail
orsena=$1
mib=${2:-1024}
rounds=${3:-5}
core=${4:-0}
frames_list=${FRAMES:-1000 4800 48000 96000 192000 480000}
dir=$(mktemp -d "${TMPDIR:-/dev/shm}/orsena-sizes-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cores=$(nproc)

echo "cpu:    $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $cores cores"
echo "tool:   $("$orsena" --version)"
echo "file:   $mib MiB of 48 kHz mono audio; one thread pinned to core $core, then $cores threads"

python3 - "$dir/in.wav" "$mib" <<'PY'
import os, struct, sys
path, mib = sys.argv[1], int(sys.argv[2])
n = mib * 1024 * 1024 - 44
with open(path, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + n) + b"WAVE")
    f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 48000, 96000, 2, 16))
    f.write(b"data" + struct.pack("<I", n))
    block = os.urandom(1 << 20)
    while n > 0:
        f.write(block[: min(n, len(block))])
        n -= len(block)
PY
"$orsena" keygen --circle -o "$dir/circle.key" > /dev/null

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {print b - a}' 
}
median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

printf '%-14s %10s %10s %12s %10s %10s %12s\n' "chunk frames" "1 thread" "openssl" "vs openssl" \
  "$cores thr." "openssl" "vs openssl"
for frames in $frames_list; do
  "$orsena" seal "$dir/in.wav" -o "$dir/sealed.wav" --circle-key "$dir/circle.key" \
    --chunk-frames "$frames" > /dev/null
  one=() one_ssl=() all=() all_ssl=()
  for ((r = 0; r < rounds; r++)); do
    one_ssl+=("$(seconds taskset -c "$core" openssl dgst -sha256 "$dir/sealed.wav")")
    one+=("$(seconds taskset -c "$core" "$orsena" verify "$dir/sealed.wav" \
      --circle-key "$dir/circle.key" --jobs 1)")
    all_ssl+=("$(seconds openssl dgst -sha256 "$dir/sealed.wav")")
    all+=("$(seconds "$orsena" verify "$dir/sealed.wav" --circle-key "$dir/circle.key" \
      --jobs "$cores")")
  done
  m1=$(printf '%s\n' "${one[@]}" | median)
  s1=$(printf '%s\n' "${one_ssl[@]}" | median)
  mn=$(printf '%s\n' "${all[@]}" | median)
  sn=$(printf '%s\n' "${all_ssl[@]}" | median)
  printf '%-14s %10.3f %10.3f %11.2fx %10.3f %10.3f %11.2fx\n' "$frames" "$m1" "$s1" \
    "$(awk -v a="$s1" -v b="$m1" 'BEGIN {print a / b}')" "$mn" "$sn" "$(awk -v a="$sn" -v b="$mn" 'BEGIN {print a / b}')"
  rm -f "$dir/sealed.wav"
done
