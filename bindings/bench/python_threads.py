"""The Python package against the tool on large recordings: four 100 MiB recordings verified one
after the other, by four threads at once and by four processes at once (`orsena.verify_file`),
and one of them verified by `orsena.verify_file` beside `orsena verify --jobs 1`. Every round
measures each in turn, in an order that reverses from round to round, so the ratios compare runs
made at the same moment on this (shared) machine; each ratio is the median of the rounds' own.

The four processes do what the four threads do, each in a Python process of its own started
before the rounds: what they reach is what this machine gives four verifications at once, with
neither a shared interpreter nor a shared address space, and so the floor of the threads' ratio.

    python3 bindings/bench/python_threads.py [--rounds N] [--mib N] [--dir DIR] [--tool PATH]

Run it where `import orsena` finds the package (an environment it was installed into, or
PYTHONPATH and ORSENA_FFI_LIBRARY set to a build tree); the tool is the `orsena` on PATH unless
--tool names one.
"""

from __future__ import annotations

import argparse
import multiprocessing
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from machine import cpu_family, cpu_model  # beside this script, so on its path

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


def check(path: str, pin: list[bytes]) -> None:
    if orsena.verify_file(path, pinned_public_keys=pin).verdict is not orsena.Verdict.VERIFIED:
        raise SystemExit(f"{path} did not verify")


def worker(path: str, pin: list[bytes], conn) -> None:
    """One of the four processes: verifies `path` each time it is told to, and says when done."""
    check(path, pin)  # its pages and buffers in place, as the threads' are
    conn.send(None)
    while conn.recv():
        check(path, pin)
        conn.send(None)


def main() -> int:
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=15)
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
    load_before = os.getloadavg()

    # Started before any thread of this process, as fork wants.
    ctx = multiprocessing.get_context("fork")
    pipes = []
    for path in paths:
        ours, theirs = ctx.Pipe()
        ctx.Process(target=worker, args=(path, pin, theirs), daemon=True).start()
        pipes.append(ours)
    for conn in pipes:
        conn.recv()

    def sequential() -> None:
        for path in paths:
            check(path, pin)

    def threaded() -> None:
        threads = [threading.Thread(target=check, args=(path, pin)) for path in paths]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    def processes() -> None:
        for conn in pipes:
            conn.send(True)
        for conn in pipes:
            conn.recv()

    def tool() -> None:
        subprocess.run([args.tool, "verify", "--jobs", "1", paths[0], "--pin", pin[0].hex()],
                       check=True, stdout=subprocess.DEVNULL)

    cases = {"sequential": sequential, "threads": threaded, "processes": processes,
             "verify_file": lambda: check(paths[0], pin), "tool": tool}
    times: dict[str, list[float]] = {name: [] for name in cases}
    for fn in cases.values():  # into the page cache, as the rounds find them
        fn()
    for r in range(args.rounds):
        for name in (list(cases) if r % 2 == 0 else reversed(list(cases))):
            times[name].append(timed(cases[name]))
    for conn in pipes:
        conn.send(False)
    load_after = os.getloadavg()

    def ratios(a: str, b: str) -> list[float]:
        return [x / y for x, y in zip(times[a], times[b])]

    print(f"CPU: {cpu_model()} ({cpu_family()}), {os.cpu_count()} logical cores "
          f"({len(os.sched_getaffinity(0))} usable); kernel {platform.release()}; Python "
          f"{platform.python_version()}; orsena {orsena.__version__}")
    print(f"load average {load_before[0]:.1f} before, {load_after[0]:.1f} after; 4 recordings of "
          f"{args.mib} MiB, {args.rounds} rounds")
    m = {k: statistics.median(v) for k, v in times.items()}
    print(f"  medians: one after the other {m['sequential']:.3f} s; 4 threads at once "
          f"{m['threads']:.3f} s; 4 processes at once {m['processes']:.3f} s; verify_file of "
          f"one {m['verify_file']:.3f} s; orsena verify --jobs 1 {m['tool']:.3f} s")
    # The median of the rounds' ratios, and the range: on a shared machine a round now and then
    # stalls (seen on virtual machines whose memory is backed lazily), which the median leaves
    # out and the range shows.
    for label, a, b in (("4 threads / one after the other", "threads", "sequential"),
                        ("4 processes / one after the other", "processes", "sequential"),
                        ("verify_file / orsena verify --jobs 1", "verify_file", "tool")):
        v = ratios(a, b)
        print(f"  {label}: {statistics.median(v):.3f}x (rounds {min(v):.3f}x to {max(v):.3f}x)")
    if not args.dir:
        shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
