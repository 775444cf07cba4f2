"""The Python package's sealing in pieces against the tool: one recording sealed by
`orsena.seal_file` beside `orsena seal --jobs 1`, round after round so that the ratio compares runs
made at the same moment on this (shared) machine, and the peak resident size of a process that
seals a recording past what one buffer takes (2 GiB) with `seal_file`, which no buffer holds.

    python3 bindings/bench/python_seal_file.py [--rounds N] [--mib N] [--big-gib G] [--dir DIR] [--tool PATH]

Run it where `import orsena` finds the package (an environment it was installed into, or
PYTHONPATH and ORSENA_FFI_LIBRARY set to a build tree); the tool is the `orsena` on PATH unless
--tool names one.
"""

from __future__ import annotations

import argparse
import filecmp
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from machine import cpu_model  # beside this script, so on its path

import orsena

RATE = 48000
SEED = bytes(range(0x20, 0x40))  # a benchmark's key, never one to use
CREATED = 1766052000

# Seals argv[1] into argv[2] and prints the process's peak resident size, in KiB.
PEAK = """
import resource, sys
import orsena
orsena.seal_file(sys.argv[1], sys.argv[2], seed=bytes(range(0x20, 0x40)), created_unix=1766052000,
                 overwrite=True)
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def header(frames: int, channels: int) -> bytes:
    return (b"RIFF" + (36 + 2 * channels * frames).to_bytes(4, "little") + b"WAVEfmt "
            + (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + channels.to_bytes(2, "little")
            + RATE.to_bytes(4, "little") + (2 * channels * RATE).to_bytes(4, "little")
            + (2 * channels).to_bytes(2, "little") + (16).to_bytes(2, "little")
            + b"data" + (2 * channels * frames).to_bytes(4, "little"))


def make_recording(path: str, mib: int) -> None:
    block = bytes((i * 2654435761 >> 13) & 0xFF for i in range(1 << 20))
    with open(path, "wb") as f:
        f.write(header((mib << 20) // 2, 1))
        for i in range(mib):
            f.write(block[i % 7:] + block[: i % 7])


def timed(fn) -> float:
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main() -> int:
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--mib", type=int, default=256)
    p.add_argument("--big-gib", type=float, default=2.75)
    p.add_argument("--dir")
    p.add_argument("--tool", default=shutil.which("orsena"))
    args = p.parse_args()
    folder = args.dir or tempfile.mkdtemp(prefix="orsena-seal-bench-")
    src = os.path.join(folder, "in.wav")
    if not os.path.exists(src):
        make_recording(src, args.mib)
    seed_file = os.path.join(folder, "bench.seed")
    with open(os.open(seed_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "wb") as f:
        f.write(SEED)
    by_python, by_tool = os.path.join(folder, "python.wav"), os.path.join(folder, "tool.wav")

    def python() -> None:
        orsena.seal_file(src, by_python, seed=SEED, created_unix=CREATED, overwrite=True)

    def tool() -> None:
        subprocess.run([args.tool, "seal", src, "-o", by_tool, "--seed", seed_file, "--created",
                        str(CREATED), "--jobs", "1", "--force"], check=True, stdout=subprocess.DEVNULL)

    python()
    tool()
    # Compared a block at a time: the child measured below starts as a copy of this process, and
    # Linux counts the peak from there.
    if not filecmp.cmp(by_python, by_tool, shallow=False):
        raise SystemExit("seal_file and orsena seal made different files")
    times: dict[str, list[float]] = {"seal_file": [], "tool": []}
    for _ in range(args.rounds):
        times["seal_file"].append(timed(python))
        times["tool"].append(timed(tool))

    # Past 2 GiB, stereo: sparse, so that only its sealed copy is written out.
    big = os.path.join(folder, "big.wav")
    frames = int(args.big_gib * (1 << 30)) // 4
    with open(big, "wb") as f:
        f.write(header(frames, 2))
        f.truncate(44 + 4 * frames)
    start = time.perf_counter()
    peak = subprocess.run([sys.executable, "-c", PEAK, big, os.path.join(folder, "big.sealed.wav")],
                          check=True, capture_output=True, text=True).stdout.split()[-1]
    big_s = time.perf_counter() - start

    print(f"CPU: {cpu_model()}, {os.cpu_count()} logical cores ({len(os.sched_getaffinity(0))} "
          f"usable); kernel {platform.release()}; Python {platform.python_version()}; "
          f"orsena {orsena.__version__}")
    print(f"one recording of {args.mib} MiB, {args.rounds} rounds")
    for name, pick in (("medians", statistics.median), ("fastest", min)):
        m = {k: pick(v) for k, v in times.items()}
        print(f"  {name}: seal_file {m['seal_file']:.3f} s, {m['seal_file'] / m['tool']:.2f}x of "
              f"orsena seal --jobs 1 ({m['tool']:.3f} s)")
    print(f"seal_file of {args.big_gib:g} GiB (stereo, 48 kHz): {big_s:.2f} s in a process whose "
          f"peak resident size was {int(peak) / 1024:.0f} MiB")
    if not args.dir:
        shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
