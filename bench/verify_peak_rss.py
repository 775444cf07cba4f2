#!/usr/bin/env python3
"""The peak resident size of verifying one long recording (3 GiB by default, 48 kHz stereo,
one-second chunks, sealed by the tool in circle mode) from each language, as a user's program
does it: the tool (`orsena verify`), Python (`orsena.verify_file`), Kotlin (`Orsena.verifyFile`,
with the JVM's defaults and under the flags given) and Node (`verifyFile` of the file's path,
with 0 and with N workers, with the defaults and under the flags given, and of a Blob of it),
beside each runtime's floor (the JVM with JNA and the library loaded and one call made; `node -e
0`, and Node with the package imported, its module compiled and one call made). Each is its own
process, measured by the kernel (the peak resident size wait4 reports
for it) with its wall time; the sides take their turns within each round, so the times compare
runs made at the same moment on this (shared) machine. The recording is read from the page cache
after the first round.

    bench/verify_peak_rss.py [--build BUILD] [--web WEB] [--gib N] [--rounds N] [--dir DIR]
                             [--node-workers N,...] [--jvm-flags "FLAGS"] [--node-flags "FLAGS"]

BUILD is the native build tree (build/default: the tool, the Python package, the Kotlin jars);
WEB is scripts/web.sh's output (build/web). Sides whose build is missing are left out.
"""

from __future__ import annotations

import argparse
import glob
import os
import platform
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bindings", "bench"))
from machine import cpu_model  # noqa: E402  the bindings' benchmarks' own, beside their scripts
RATE, CHANNELS = 48000, 2
# What a user who wants a small JVM gives it: a heap no larger than the program needs (the
# binding keeps the audio off the heap), the serial collector (no collector threads and their
# structures), the client compiler only, and small code and metaspace reserves.
SMALL_JVM = "-Xmx16m -Xss256k -XX:+UseSerialGC -XX:TieredStopAtLevel=1 -XX:ReservedCodeCacheSize=8m -XX:CICompilerCount=1"
# What a user who wants a small Node process gives it: a young generation of 1 MiB (V8 grows it to
# 4 MiB and keeps that, though the package's reads go into buffers outside the heap) and one
# thread for V8's background work (each thread that compiles or collects keeps an allocator arena
# of its own).
SMALL_NODE = "--max-semi-space-size=1 --v8-pool-size=1"


def make_recording(tool: str, folder: str, gib: float) -> tuple[str, str]:
    """A sealed recording of `gib` GiB of audio, and the circle key file that sealed it. The
    audio is a pattern repeated (hashing does not look at the values, only the amount)."""
    key = os.path.join(folder, "circle.key")
    sealed = os.path.join(folder, f"long_{gib:g}gib.wav")
    if os.path.exists(sealed) and os.path.exists(key):
        return sealed, key
    if os.path.exists(key):
        os.unlink(key)
    subprocess.run([tool, "keygen", "--circle", "-o", key], check=True, stdout=subprocess.DEVNULL)
    frame = 2 * CHANNELS
    audio = int(gib * (1 << 30)) // (RATE * frame) * RATE * frame
    raw = os.path.join(folder, "long.raw.wav")
    with open(raw, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + audio) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, CHANNELS, RATE, RATE * frame, frame, 16) +
                b"data" + struct.pack("<I", audio))
        block = bytes((i * 2654435761 >> 13) & 0xFF for i in range(1 << 20))
        left = audio
        while left:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n
    subprocess.run([tool, "seal", raw, "-o", sealed, "--circle-key", key], check=True, stdout=subprocess.DEVNULL)
    os.unlink(raw)
    return sealed, key


def measured(command: list[str], env: dict[str, str]) -> tuple[float, float, str]:
    """Runs `command`; its wall time in seconds, its peak resident size in MiB (the kernel's, from
    wait4), and its output."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(command, env=env, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)  # reaped here, so Popen never waits for it
        seconds = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if proc.returncode != 0:
            raise SystemExit(f"{shlex.join(command)} failed ({proc.returncode}):\n{err.read().decode()}")
        return seconds, usage.ru_maxrss / 1024, out.read().decode().strip()


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build", "default"))
    p.add_argument("--web", default=os.path.join(ROOT, "build", "web"))
    p.add_argument("--gib", type=float, default=3)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--dir")
    p.add_argument("--node-workers", default="0,1,4")
    p.add_argument("--jvm-flags", default=SMALL_JVM)
    p.add_argument("--node-flags", default=SMALL_NODE)
    args = p.parse_args()
    build, web = os.path.abspath(args.build), os.path.abspath(args.web)
    tool = os.path.join(build, "cli", "orsena")
    library = os.path.join(build, "ffi", "liborsena_ffi.so")
    folder = args.dir or tempfile.mkdtemp(prefix="orsena-rss-")
    os.makedirs(folder, exist_ok=True)
    wav, key = make_recording(tool, folder, args.gib)
    env = dict(os.environ, ORSENA_FFI_LIBRARY=library,
               PYTHONPATH=os.path.join(build, "bindings", "python"), PYTHONDONTWRITEBYTECODE="1")
    read_key = "import orsena, sys; k = orsena.read_key(sys.argv[2], orsena.KeyKind.CIRCLE_KEY).key; "
    sides: dict[str, list[str]] = {
        "orsena verify --jobs 1": [tool, "verify", "--json", "--jobs", "1", wav, "--circle-key", key],
        "orsena verify": [tool, "verify", "--json", wav, "--circle-key", key],
        "Python verify_file": [sys.executable, "-c", read_key +
                               "print(orsena.verify_file(sys.argv[1], circle_keys=[k]).verdict.name)", wav, key],
    }
    target = os.path.join(build, "bindings", "kotlin", "maven", "target")
    jars = sorted(j for j in glob.glob(os.path.join(target, "orsena-*.jar")) if not j.endswith("-sources.jar"))
    if jars and os.path.exists(os.path.join(target, "classpath.txt")) and shutil.which("java"):
        with open(os.path.join(target, "classpath.txt")) as f:
            classpath = ":".join(jars + [f.read().strip()])
        base = ["java", "-cp", classpath]
        main_class = ["dev.orsena.bench.VerifyFileKt", wav, key]
        sides["Kotlin verifyFile, JVM defaults"] = base + main_class
        sides[f"Kotlin verifyFile, {args.jvm_flags}"] = base + shlex.split(args.jvm_flags) + main_class
        # The JVM's floor: the same program with JNA and the library loaded, one call made.
        sides["Kotlin floor: JVM defaults, the library loaded, one call"] = base + main_class + ["load"]
    dist = os.path.join(web, "package", "dist")
    if os.path.exists(os.path.join(dist, "index.js")) and shutil.which("node"):
        script = os.path.join(ROOT, "bindings", "bench", "verify_file.mjs")
        for n in (int(w) for w in args.node_workers.split(",")):
            sides[f"Node verifyFile(path), {n} workers"] = ["node", script, dist, wav, key, str(n)]
        for n in (int(w) for w in args.node_workers.split(",")):
            if n in (0, 4):
                sides[f"Node verifyFile(path), {n} workers, {args.node_flags}"] = \
                    ["node", *shlex.split(args.node_flags), script, dist, wav, key, str(n)]
        # A Blob of the file on disk, which Node reads through streams: for comparison.
        sides["Node verifyFile(await openAsBlob(path)), 0 workers"] = ["node", script, dist, wav, key, "0", "blob"]
        # Node's floor: Node itself, and the package imported, its module compiled, one call made.
        sides["Node floor: node -e 0"] = ["node", "-e", "console.log('loaded')"]
        sides["Node floor: the package imported, init(), one call"] = ["node", script, dist, wav, key, "0", "load"]
    times: dict[str, list[float]] = {name: [] for name in sides}
    peaks: dict[str, list[float]] = {name: [] for name in sides}
    for round_ in range(args.rounds):
        names = list(sides)
        for name in names[round_ % len(names):] + names[:round_ % len(names)]:
            seconds, mib, out = measured(sides[name], env)
            if out != "loaded" and "VERIFIED" not in out.upper():
                raise SystemExit(f"{name}: {out!r}, not VERIFIED")
            times[name].append(seconds)
            peaks[name].append(mib)
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print(f"CPU: {cpu_model()}, {os.cpu_count()} logical cores; kernel {platform.release()}; "
          f"load average {load}; {shutil.which('node') and subprocess.run(['node', '--version'], capture_output=True, text=True).stdout.strip()}")
    print(f"one recording of {os.path.getsize(wav) / (1 << 30):.2f} GiB ({RATE} Hz, {CHANNELS} channels), "
          f"{args.rounds} rounds; medians")
    print(f"{'':64} {'peak RSS':>10} {'time':>8}")
    for name in sides:
        print(f"{name:64} {statistics.median(peaks[name]):6.1f} MiB {statistics.median(times[name]):6.2f} s")
    if not args.dir:
        shutil.rmtree(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
