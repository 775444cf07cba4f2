"""The Python package against the tool on large recordings: four 100 MiB recordings verified one
after the other and by four threads at once (`orsena.verify_file`), and one of them verified by
`orsena.verify_file` beside `orsena verify --jobs 1`. Every round measures each in turn, so the
ratios compare runs made at the same moment on this (shared) machine; the figures are medians.

    python3 bindings/bench/python_threads.py [--rounds N] [--mib N] [--dir DIR] [--tool PATH]

Run it where `import orsena` finds the package (an environment it was installed into, or
PYTHONPATH and ORSENA_FFI_LIBRARY set to a build tree); the tool is the `orsena` on PATH unless
--tool names one.
"""

from __future__ import annotations

import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from machine import cpu_model  # beside this script, so on its path

import orsena

RATE = 48000
SEED = bytes(range(0x20, 0x40))  # a benchmark's key, never one to use


def make_recording(path: str, mib: int, counter: int) -> None:
    frames = (mib << 20) // 2
    block = bytes((i * 2654435761 >> 13) & 0xFF for i in range(1 << 20))
    header = (b"RIFF" + (36 + 2 * frames).to_bytes(4, "little") + b"WAVEfmt "
              + (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (1).to_bytes(2, "little")
              + RATE.to_bytes(4, "little") + (2 * RATE).to_bytes(4, "little")
              + (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
              + b"data" + (2 * frames).to_bytes(4, "little"))
    raw = path + ".raw"
    with open(raw, "wb") as f:
        f.write(header)
        for i in range(mib):
            f.write(block[i % 7:] + block[: i % 7])
    orsena.seal_file(raw, path, seed=SEED, counter=counter, created_unix=1766052000)
    os.unlink(raw)


def timed(fn) -> float:
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main() -> int:
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--mib", type=int, default=100)
    p.add_argument("--dir")
    p.add_argument("--tool", default=shutil.which("orsena"))
    args = p.parse_args()
    folder = args.dir or tempfile.mkdtemp(prefix="orsena-bench-")
    paths = [os.path.join(folder, f"{i}.wav") for i in range(4)]
    for i, path in enumerate(paths):
        if not os.path.exists(path):
            make_recording(path, args.mib, i)
    pin = [orsena.public_key(SEED)]

    def check(path: str) -> None:
        if orsena.verify_file(path, pinned_public_keys=pin).verdict is not orsena.Verdict.VERIFIED:
            raise SystemExit(f"{path} did not verify")

    def sequential() -> None:
        for path in paths:
            check(path)

    def threaded() -> None:
        threads = [threading.Thread(target=check, args=(path,)) for path in paths]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    def tool() -> None:
        subprocess.run([args.tool, "verify", "--jobs", "1", paths[0], "--pin", pin[0].hex()],
                       check=True, stdout=subprocess.DEVNULL)

    times: dict[str, list[float]] = {"sequential": [], "threads": [], "verify_file": [], "tool": []}
    for path in paths:  # into the page cache, as the rounds find them
        check(path)
    for _ in range(args.rounds):
        times["sequential"].append(timed(sequential))
        times["threads"].append(timed(threaded))
        times["verify_file"].append(timed(lambda: check(paths[0])))
        times["tool"].append(timed(tool))
    print(f"CPU: {cpu_model()}, {os.cpu_count()} logical cores ({len(os.sched_getaffinity(0))} "
          f"usable); kernel {platform.release()}; Python {platform.python_version()}; "
          f"orsena {orsena.__version__}")
    print(f"4 recordings of {args.mib} MiB, {args.rounds} rounds")
    # The median, and the fastest round: on a shared machine a round now and then stalls for a
    # second or more (seen on virtual machines whose memory is backed lazily), which the
    # fastest round leaves out.
    for name, pick in (("medians", statistics.median), ("fastest", min)):
        m = {k: pick(v) for k, v in times.items()}
        print(f"  {name}: one after the other {m['sequential']:.3f} s; 4 threads at once "
              f"{m['threads']:.3f} s, {m['threads'] / m['sequential']:.2f}x; verify_file of one "
              f"{m['verify_file']:.3f} s, {m['verify_file'] / m['tool']:.2f}x of orsena verify "
              f"--jobs 1 ({m['tool']:.3f} s)")
    if not args.dir:
        shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
