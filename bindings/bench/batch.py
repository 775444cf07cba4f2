"""orsena.batch's throughput: verifying a folder of recordings (10 s each, 16 kHz mono, one-second
chunks, sealed in public mode) on local Dask clusters of 1, 2, 4 and 8 worker processes, beside
the tool verifying the same folder with --jobs 1, 2, 4 and 8 on the same machine. Every round runs
each configuration once, in turn, so the ratios compare runs made at the same moment on this
(shared) machine; the figures are medians over the rounds.

    python3 bindings/bench/batch.py BUILD_DIR [--files N] [--rounds N] [--workers 1,2,4,8]
                                    [--batch N] [--scheduler ADDRESS] [--dir DIR] [--tool PATH]

BUILD_DIR is a built tree (the release preset's build/release). With --scheduler the runs go to
that cluster instead (its workers must see the folder, --dir, at the same path), beside the tool
on this machine.
"""

from __future__ import annotations

import argparse
import io
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from machine import cpu_model  # beside this script, so on its path

SECONDS, RATE = 10, 16000
SEED = bytes(range(0x20, 0x40))  # a benchmark's key, never one to use


def make_folder(orsena, folder: str, files: int) -> None:
    """`files` sealed recordings, each its own seal (counter) over a noise-like signal."""
    frames = SECONDS * RATE
    audio = bytes((i * 2654435761 >> 13) & 0xFF for i in range(2 * frames))
    wav = (b"RIFF" + (36 + len(audio)).to_bytes(4, "little") + b"WAVEfmt "
           + (16).to_bytes(4, "little") + (1).to_bytes(2, "little") + (1).to_bytes(2, "little")
           + RATE.to_bytes(4, "little") + (2 * RATE).to_bytes(4, "little")
           + (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
           + b"data" + len(audio).to_bytes(4, "little") + audio)
    for i in range(files):
        sealed = orsena.seal_wav(wav, orsena.SealMode.PUBLIC, SEED, 0, 1766052000, i, RATE)
        with open(os.path.join(folder, f"{i:05d}.wav"), "wb") as f:
            f.write(sealed)


# The environment as it was before any cluster started: a nanny sets variables of its own in its
# process's environment before it starts a worker, which the tool must not inherit.
CLEAN_ENV = dict(os.environ)


def time_tool(tool: str, folder: str, pin: str, jobs: int) -> float:
    start = time.perf_counter()
    done = subprocess.run([tool, "verify", "--json", "--jobs", str(jobs), folder, "--pin", pin],
                          stdout=subprocess.DEVNULL, env=CLEAN_ENV)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise SystemExit(f"orsena verify exited with {done.returncode}")
    return elapsed


def time_batch(batch, client, folder: str, keys, size: int) -> float:
    out = io.BytesIO()
    start = time.perf_counter()
    tally = batch.verify(client, batch.inputs([folder]), keys, out, batch_size=size)
    elapsed = time.perf_counter() - start
    if tally.status != 0:
        raise SystemExit(f"orsena.batch exited with {tally.status}")
    return elapsed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--batch", type=int, help="files per task (default: orsena.batch's choice)")
    parser.add_argument("--scheduler", help="a running cluster to use instead of local ones")
    parser.add_argument("--dir", help="where to write the recordings (default: a temporary folder)")
    parser.add_argument("--tool", help="the orsena tool to compare with (default: BUILD_DIR's)")
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    os.environ["ORSENA_FFI_LIBRARY"] = os.path.join(build, "ffi", "liborsena_ffi.so")
    CLEAN_ENV["ORSENA_FFI_LIBRARY"] = os.environ["ORSENA_FFI_LIBRARY"]
    os.environ["PYTHONPATH"] = os.path.join(build, "bindings", "python")  # for the workers
    sys.path.insert(0, os.environ["PYTHONPATH"])
    import orsena
    import orsena.batch as batch
    from distributed import Client
    from orsena.batch.cluster import local_cluster

    tool = args.tool or os.path.join(build, "cli", "orsena")
    os.environ["ORSENA_TOOL"] = tool  # the one the workers run on each batch
    counts = [int(n) for n in args.workers.split(",")]
    folder = args.dir or tempfile.mkdtemp(prefix="orsena-batch-bench-")
    os.makedirs(folder, exist_ok=True)
    version = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout.strip()
    print(f"CPU: {cpu_model()} ({os.cpu_count()} logical cores); kernel {platform.release()}")
    print(f"tool: {version}; load average at the start: {os.getloadavg()[0]:.1f}")
    print(f"{args.files} recordings of {SECONDS} s ({RATE} Hz mono, one-second chunks, public "
          f"mode), {args.batch or 'a tenth of a second of work'} per task, {args.rounds} rounds")
    make_folder(orsena, folder, args.files)
    pin = orsena.public_key(SEED)
    keys = batch.Keys(pins=(pin,))
    clusters, clients = {}, {}
    try:
        if args.scheduler:
            clients[0] = Client(args.scheduler)
        else:
            for n in counts:
                clusters[n] = local_cluster(n)
                clients[n] = Client(clusters[n])
        # One unmeasured run each: the files in the page cache, the workers' imports done.
        time_tool(tool, folder, pin.hex(), 1)
        for c in clients.values():
            time_batch(batch, c, folder, keys, args.batch)
        tool_s = {n: [] for n in counts}
        batch_s = {n: [] for n in clients}
        for _ in range(args.rounds):
            for n in counts:
                tool_s[n].append(time_tool(tool, folder, pin.hex(), n))
            for n, c in clients.items():
                batch_s[n].append(time_batch(batch, c, folder, keys, args.batch))
    finally:
        for c in clients.values():
            c.close()
        for c in clusters.values():
            c.close()
        if not args.dir:
            shutil.rmtree(folder)

    print(f"load average at the end: {os.getloadavg()[0]:.1f}")

    def rate(seconds: list[float]) -> float:
        return args.files / statistics.median(seconds)

    print()
    print("| | files/s | over 1 |")
    print("| --- | --- | --- |")
    for n in counts:
        over = rate(tool_s[n]) / rate(tool_s[counts[0]])
        print(f"| tool, --jobs {n} | {rate(tool_s[n]):.0f} | {over:.2f}x |")
    for n in batch_s:
        name = "cluster at --scheduler" if n == 0 else f"orsena.batch, {n} workers"
        first = batch_s[next(iter(batch_s))]
        print(f"| {name} | {rate(batch_s[n]):.0f} | {rate(batch_s[n]) / rate(first):.2f}x |")
    if not args.scheduler:
        print()
        print("| workers = --jobs | orsena.batch over the tool |")
        print("| --- | --- |")
        for n in counts:
            ratios = [t / b for t, b in zip(tool_s[n], batch_s[n])]
            print(f"| {n} | {statistics.median(ratios):.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
