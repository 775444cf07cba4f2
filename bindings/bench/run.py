"""The bindings' benchmark: verify_wav on a 64 MiB recording (48 kHz mono, one-second chunks,
sealed in circle mode) and decide, from C, through the Python binding and through the Kotlin
binding. The three sides run side by side and take their turns within each round, each giving
the best of three calls (of three runs of --decides calls for decide), so every ratio compares
runs made at the same moment on this (shared) machine; the figures are medians over the rounds
of the per-round ratios and times.

    python3 bindings/bench/run.py BUILD_DIR [--rounds N] [--mib N] [--decides N]

BUILD_DIR is a configured and built tree with benchmarks on (the release preset's build/release).
"""

from __future__ import annotations

import argparse
import glob
import os
import platform
import statistics
import struct
import subprocess
import sys
import tempfile
import time

from machine import cpu_model  # beside this script, so on its path

RATE = 48000
KEY = bytes(range(0x40, 0x60))  # what c_side.cc and Bench.kt trust, with key id 7
KEY_ID = 7


def make_wav(audio_bytes: int) -> bytes:
    header = (b"RIFF" + struct.pack("<I", 36 + audio_bytes) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 1, RATE, 2 * RATE, 2, 16) + b"data" + struct.pack("<I", audio_bytes))
    return header + os.urandom(audio_bytes)


class Side:
    """A helper process that answers one request per line with a line of seconds."""

    def __init__(self, command: list[str], env: dict[str, str]) -> None:
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.greeting = self.proc.stdout.readline().strip()

    def ask(self, request: str) -> float:
        self.proc.stdin.write(request + "\n")
        self.proc.stdin.flush()
        return float(self.proc.stdout.readline())

    def close(self) -> None:
        self.proc.stdin.close()
        self.proc.wait()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--mib", type=int, default=64)
    parser.add_argument("--decides", type=int, default=20000)
    args = parser.parse_args()
    build = os.path.abspath(args.build_dir)
    library = os.path.join(build, "ffi", "liborsena_ffi.so")
    env = dict(os.environ, ORSENA_FFI_LIBRARY=library)
    os.environ["ORSENA_FFI_LIBRARY"] = library
    sys.path.insert(0, os.path.join(build, "bindings", "python"))
    import orsena

    wav = orsena.seal_wav(make_wav(args.mib << 20), orsena.SealMode.CIRCLE, KEY, KEY_ID, 0, 0, RATE)
    trust = orsena.Trust(circle_key=KEY, circle_key_id=KEY_ID)
    contact = orsena.Contact(always_seals=True, strict=False)
    target = os.path.join(build, "bindings", "kotlin", "maven", "target")
    jars = sorted(glob.glob(os.path.join(target, "orsena-*.jar")))
    with open(os.path.join(target, "classpath.txt")) as f:
        classpath = ":".join([j for j in jars if not j.endswith("-sources.jar")] + [f.read().strip()])

    def python_verify() -> float:
        start = time.perf_counter()
        orsena.verify_wav(wav, trust)
        return time.perf_counter() - start

    def python_decide(n: int) -> float:
        start = time.perf_counter()
        for _ in range(n):
            orsena.decide(orsena.SealCheck.ABSENT, contact)
        return (time.perf_counter() - start) / n

    def best_of_three(run) -> float:  # as the other sides answer a request
        return min(run() for _ in range(3))

    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        f.write(wav)
        f.flush()
        c = Side([os.path.join(build, "bindings", "bench", "bindings_bench_c"), f.name], env)
        kt = Side(["java", "-Xmx1g", "-cp", classpath, "dev.orsena.bench.BenchKt", f.name], env)
        python_verify()  # the first call meets fresh pages
        python_decide(args.decides)
        sides = {"C": lambda r: c.ask(r), "Python": None, "Kotlin": lambda r: kt.ask(r)}
        verify = {name: [] for name in sides}
        decide = {name: [] for name in sides}
        for round_ in range(args.rounds):
            order = list(sides)[round_ % 3:] + list(sides)[:round_ % 3]
            for name in order:
                if name == "Python":
                    verify[name].append(best_of_three(python_verify))
                    decide[name].append(best_of_three(lambda: python_decide(args.decides)))
                else:
                    verify[name].append(sides[name]("verify"))
                    decide[name].append(sides[name](f"decide {args.decides}"))
        c.close()
        kt.close()

    print(f"CPU: {cpu_model()}; hashing {c.greeting}; Linux {platform.release()}; "
          f"Python {platform.python_version()}; {args.rounds} rounds, {args.mib} MiB recording")
    print(f"{'':8} {'verify_wav median':>18} {'over C (median of rounds)':>26} {'decide per call':>16}")
    for name in sides:
        ratio = statistics.median(v / cv for v, cv in zip(verify[name], verify["C"]))
        print(f"{name:8} {statistics.median(verify[name]) * 1e3:15.1f} ms {ratio:26.3f} "
              f"{statistics.median(decide[name]) * 1e6:13.2f} us")
    return 0


if __name__ == "__main__":
    sys.exit(main())
