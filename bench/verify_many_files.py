#!/usr/bin/env python3
"""Verifying many recordings at once: `orsena verify --jobs 1` against `--jobs N` on the same files.

Makes 200 sealed recordings of 10 s each (16-bit PCM; 48 kHz stereo by default) in a temporary
folder, then times `orsena verify FOLDER --circle-key KEY` with --jobs 1 and with --jobs N in
alternating rounds, side by side, after one warm-up run of each, and prints the median of each and
the median of the per-round speed-ups against the 0.7 x N that the tool aims for. As a yardstick
of what the machine itself allows, each round also times N separate `--jobs 1` processes at once,
each on an Nth of the files (they lie in N subfolders).

    verify_many_files.py ORSENA [--jobs N] [--rounds R] [--files F] [--seconds S]
                         [--rate HZ] [--channels C]
"""

import argparse
import os
import platform
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def wav_bytes(frames, rate, channels, seed):
    # Noise does as well as a voice here: hashing does not look at the values, only the amount.
    data = (seed.to_bytes(4, "little") * (frames * channels // 2 + 1))[: frames * channels * 2]
    data = bytes(b ^ (i & 0xFF) for i, b in enumerate(data[:4096])) + data[4096:]
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def timed(cmd):
    start = time.perf_counter()
    run = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({run.returncode}): {run.stderr.decode()}")
    return elapsed


def timed_together(cmds):
    start = time.perf_counter()
    runs = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for c in cmds]
    for r in runs:
        _, err = r.communicate()
        if r.returncode != 0:
            sys.exit(f"{' '.join(r.args)} failed ({r.returncode}): {err.decode()}")
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("orsena")
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--files", type=int, default=200)
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--channels", type=int, default=2)
    a = p.parse_args()

    version = subprocess.run([a.orsena, "--version"], capture_output=True, text=True).stdout
    print(f"CPU: {cpu_model()}, {os.cpu_count()} logical cores")
    print(f"kernel: {platform.system()} {platform.release()}; {version.strip()}")
    print(f"{a.files} recordings of {a.seconds} s, {a.rate} Hz, {a.channels} channel(s), 16-bit; "
          f"--jobs 1 against --jobs {a.jobs}, {a.rounds} rounds")

    with tempfile.TemporaryDirectory(prefix="orsena-many-") as tmp:
        key = os.path.join(tmp, "circle.key")
        subprocess.run([a.orsena, "keygen", "--circle", "-o", key], check=True,
                       stdout=subprocess.DEVNULL)
        folder = os.path.join(tmp, "recordings")
        os.mkdir(folder)
        raw = os.path.join(tmp, "raw.wav")
        for i in range(a.files):
            with open(raw, "wb") as f:
                f.write(wav_bytes(a.rate * a.seconds, a.rate, a.channels, i + 1))
            part = os.path.join(folder, f"part{i % a.jobs:02}")
            os.makedirs(part, exist_ok=True)
            subprocess.run([a.orsena, "seal", raw, "-o", os.path.join(part, f"r{i:03}.wav"),
                            "--circle-key", key], check=True, stdout=subprocess.DEVNULL)
        os.unlink(raw)

        one = [a.orsena, "verify", folder, "--circle-key", key, "--jobs", "1"]
        many = [a.orsena, "verify", folder, "--circle-key", key, "--jobs", str(a.jobs)]
        parts = [[a.orsena, "verify", os.path.join(folder, p), "--circle-key", key, "--jobs", "1"]
                 for p in sorted(os.listdir(folder))]
        timed(one)
        timed(many)
        t1, tn, tp, ratios, yardstick = [], [], [], [], []
        for _ in range(a.rounds):
            t1.append(timed(one))
            tn.append(timed(many))
            tp.append(timed_together(parts))
            ratios.append(t1[-1] / tn[-1])
            yardstick.append(t1[-1] / tp[-1])

    m1, mn, mr = statistics.median(t1), statistics.median(tn), statistics.median(ratios)
    print(f"--jobs 1:  median {m1:.3f} s  (rounds: {', '.join(f'{t:.3f}' for t in t1)})")
    print(f"--jobs {a.jobs}: median {mn:.3f} s  (rounds: {', '.join(f'{t:.3f}' for t in tn)})")
    print(f"{a.jobs} processes of --jobs 1 at once: median {statistics.median(tp):.3f} s "
          f"(rounds: {', '.join(f'{t:.3f}' for t in tp)})")
    print(f"speed-up of --jobs {a.jobs}: median {mr:.2f}x over the rounds (min {min(ratios):.2f}x, "
          f"max {max(ratios):.2f}x); 0.7 x {a.jobs} = {0.7 * a.jobs:.1f}x")
    print(f"speed-up of {a.jobs} processes: median {statistics.median(yardstick):.2f}x "
          f"(what the machine allows for work that shares nothing)")


if __name__ == "__main__":
    main()
