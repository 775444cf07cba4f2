#!/usr/bin/env python3
"""Predicted speed of the Arm SHA-256 kernels on named cores, from LLVM's scheduling models.

There is no Arm machine here, so this stands in for one: it compiles each Arm kernel with the
compiler and flags a 64-bit Arm build uses (read from that build's compile_commands.json), cuts
out the block loop, and runs llvm-mca on it for each core. It prints, per kernel and core, the
predicted cycles per 64-byte block per stream, the model's floor for that loop (its busiest
execution unit, with unlimited overlap) and the one-stream figure; and whether the loop touches
the stack. The SHA-2 kernel is also built with 1 to 4 streams, to choose how many to run; the
NEON kernel is set beside a plain scalar build of the same rounds, which stands in for the
portable path (libsodium's C code, one message at a time): its one-stream figure and the gain
over it are the scalar code's.

These are predictions. See docs/performance.md for how far the models have been
from published measurements, and run the benchmark it names on a real board.

  bench/arm_mca.py [--build build/aarch64] [--cpu neoverse-n1 ...] [--check]

--check fails (exit 1) unless every figure was predicted and the shipped SHA-2 kernel's loop
keeps off the stack and within 10 % of the floor on out-of-order cores; CI runs it on one.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

CPUS = ["neoverse-n1", "neoverse-v1", "cortex-a55", "cortex-a72", "apple-m1", "cortex-a53"]
# The model whose resources llvm-mca reports for a core, by the prefix of their names.
MODEL_PREFIXES = {"N1": "neoverse-n1", "V1": "neoverse-v1", "CortexA55": "cortex-a55",
                  "A57": "cortex-a57", "Cy": "apple-a7 (Cyclone)", "A53": "cortex-a53"}
ITERATIONS = 200
SCALAR_SOURCE = r'''
// One message at a time in plain 32-bit integers, the same rounds as the vector kernels.
#include <cstring>
#include "crypto/sha256x/lane_driver.h"
#include "crypto/sha256x/rounds.h"
namespace orsena::core::crypto::sha256x {
namespace {
struct Ops {
  using Vec = std::uint32_t;
  static Vec rotr(Vec x, int n) noexcept { return (x >> n) | (x << (32 - n)); }
  static Vec add(Vec x, Vec y) noexcept { return x + y; }
  static Vec set1(std::uint32_t x) noexcept { return x; }
  static Vec ch(Vec e, Vec f, Vec g) noexcept { return ((f ^ g) & e) ^ g; }
  static Vec maj(Vec a, Vec b, Vec c) noexcept { return (a & b) | ((a | b) & c); }
  static Vec big_sigma0(Vec x) noexcept { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
  static Vec big_sigma1(Vec x) noexcept { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
  static Vec small_sigma0(Vec x) noexcept { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
  static Vec small_sigma1(Vec x) noexcept { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }
};
struct Kernel {
  static constexpr std::size_t kLanes = 1;
  struct State { std::uint32_t h[8]; };
  static void init(State& s) noexcept { for (int i = 0; i < 8; ++i) s.h[i] = kInitialHash[i]; }
  static void compress(State& s, const std::uint8_t* const* blocks) noexcept {
    std::uint32_t w[16];
    std::memcpy(w, blocks[0], sizeof w);
    for (auto& x : w) x = __builtin_bswap32(x);
    compress_rounds<Ops>(s.h, w);
  }
  static void store_words(const State& s, std::uint32_t (&words)[8][kLanes]) noexcept {
    for (int i = 0; i < 8; ++i) words[i][0] = s.h[i];
  }
};
}  // namespace
void hash_x1_scalar_model(const LaneGroup& group) noexcept { hash_lanes<Kernel>(group); }
}  // namespace orsena::core::crypto::sha256x
'''


def compile_command(build, source):
    path = os.path.join(build, "compile_commands.json")
    if not os.path.exists(path):
        sys.exit(f"arm_mca: no {path}: configure a 64-bit Arm build first "
                 "(scripts/setup.sh --arm64 --mca; cmake --preset aarch64)")
    with open(path) as f:
        entries = json.load(f)
    for e in entries:
        if e["file"].endswith("core/src/crypto/sha256x/" + source):
            args = shlex.split(e["command"])
            out, skip = [], False
            for a in args:
                if skip:
                    skip = False
                elif a == "-o":
                    skip = True
                elif a not in ("-c", e["file"]):
                    out.append(a)
            return out, e["file"]
    sys.exit(f"arm_mca: {source} is not in {build}/compile_commands.json: configure a 64-bit "
             "Arm build first (cmake --preset aarch64)")


def assemble(args, text, tmp, name):
    src = os.path.join(tmp, name + ".cc")
    asm = os.path.join(tmp, name + ".s")
    with open(src, "w") as f:
        f.write(text)
    # No debug information: .loc lines would only be stripped again.
    flags = [a for a in args if a != "-g"]
    subprocess.run(flags + ["-S", "-o", asm, src], check=True)
    with open(asm) as f:
        return f.read().splitlines()


LABEL = re.compile(r"^(\.?L?\w+):")
BRANCH = re.compile(r"^\s+(b(\.\w+)?|cbn?z|tbn?z)\s+.*?(\.L\w+)\s*$")


def whole_messages(lines):
    """The lines of hash_lanes, the loop over whole messages, where the file has one: the kernel
    files also hold absorb_lanes, whose loop over resumed runs is not the one modelled."""
    start = next((i for i, l in enumerate(lines)
                  if l.startswith("_Z") and "10hash_lanes" in l and l.rstrip().endswith(":")), None)
    if start is None:
        return lines
    symbol = lines[start].rstrip()[:-1]
    end = next((i for i in range(start, len(lines))
                if lines[i].strip().startswith(".size") and symbol in lines[i]), len(lines))
    return lines[start:end]


def block_loop(lines):
    """The block loop, as instruction lines: the largest loop with no loop inside it (GCC lays
    out cold lane set-up code after the kernel, so an outer loop can span the whole file).
    Also whether it lies in a loop that holds more than set-up: then a round loop was left
    rolled and the figure counts only its body."""
    lines = whole_messages(lines)
    labels = {}
    loops = []
    for i, line in enumerate(lines):
        m = LABEL.match(line)
        if m:
            labels[m.group(1)] = i
        b = BRANCH.match(line)
        if b and b.group(3) in labels:
            loops.append((labels[b.group(3)], i))
    if not loops:
        return None, False
    innermost = [(s, e) for s, e in loops
                 if not any((s, e) != (s2, e2) and s <= s2 and e2 <= e for s2, e2 in loops)]
    start, end = max(innermost, key=lambda se: se[1] - se[0])
    nested = any(s < start and end < e and (start - s) + (e - end) > (end - start)
                 for s, e in loops)
    body = [l for l in lines[start:end + 1]
            if l.startswith("\t") and not l.strip().startswith(".") and ":" not in l.split()[0]]
    return body, nested


def mca(body, cpu):
    text = "\n".join(body) + "\n"
    r = subprocess.run(["llvm-mca-19", "-mtriple=aarch64-linux-gnu", f"-mcpu={cpu}",
                        f"-iterations={ITERATIONS}", "-"],
                       input=text, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"arm_mca: llvm-mca failed for {cpu}:\n{r.stderr}")
    total = int(re.search(r"Total Cycles:\s+(\d+)", r.stdout).group(1))
    floor = float(re.search(r"Block RThroughput:\s+([\d.]+)", r.stdout).group(1))
    res = re.search(r"Resources:\n\[[\d.]+\]\s+- ([A-Za-z0-9]+?)Unit", r.stdout)
    prefix = res.group(1) if res else "?"
    return total / ITERATIONS, floor, MODEL_PREFIXES.get(prefix, prefix)


def stack_ops(body):
    return sum(1 for l in body if re.search(r"\[sp[,\]]", l))


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build/aarch64")
    p.add_argument("--cpu", nargs="+", default=CPUS)
    p.add_argument("--check", action="store_true")
    opts = p.parse_args()

    sha2_args, sha2_file = compile_command(opts.build, "x2_arm_sha2.cc")
    neon_args, neon_file = compile_command(opts.build, "x4_neon.cc")
    print(f"compiler: {sha2_args[0]}; flags of the build in {opts.build}")
    with open(sha2_file) as f:
        sha2_text = f.read()
    with open(neon_file) as f:
        neon_text = f.read()

    variants = []  # (name, lanes, assembly)
    with tempfile.TemporaryDirectory() as tmp:
        # The build is 64-bit Arm: the first of the two stream counts lanes.h gives.
        with open(os.path.join(os.path.dirname(sha2_file), "lanes.h")) as f:
            shipped = re.search(r"kArmSha2Streams = (\d+);", f.read()).group(1)
        for lanes in (1, 2, 3, 4):
            text = sha2_text.replace("kLanes = kArmSha2Streams;", f"kLanes = {lanes};", 1)
            tag = " (shipped)" if str(lanes) == shipped else ""
            variants.append((f"arm-sha2 x{lanes}{tag}", lanes,
                             assemble(sha2_args, text, tmp, f"sha2_{lanes}")))
        # At the build's own optimisation level, not the kernels' -O3, as libsodium's C is
        # built; GCC 12 makes the scalar rounds slower at -O3.
        scalar_args = neon_args[:]
        if "-O3" in scalar_args:
            del scalar_args[len(scalar_args) - 1 - scalar_args[::-1].index("-O3")]
        variants.append(("scalar x1 (portable path's stand-in)", 1,
                         assemble(scalar_args, SCALAR_SOURCE, tmp, "scalar")))
        variants.append(("neon x4 (shipped)", 4, assemble(neon_args, neon_text, tmp, "neon")))

    ok = True
    print(f"{'kernel':38} {'core (LLVM model)':34} {'cyc/blk/stream':>14} {'floor':>7} "
          f"{'1-stream':>9} {'gain':>6} {'c/B':>6} {'sp ld/st':>8}")
    one_stream = {}
    for name, lanes, asm in variants:
        body, nested = block_loop(asm)
        if body is None:
            print(f"{name}: no block loop found")
            ok = False
            continue
        for cpu in opts.cpu:
            per_iter, floor, model = mca(body, cpu)
            per_block = per_iter / lanes
            if lanes == 1:
                one_stream[(name.split()[0], cpu)] = per_block
            # The NEON kernel's one-stream figure is the scalar code's: what it replaces.
            family = "scalar" if name.startswith("neon") else name.split()[0]
            single = one_stream.get((family, cpu))
            shown_model = cpu if model == cpu else f"{cpu} (as {model})"
            print(f"{name:38} {shown_model:34} {per_block:14.1f} {floor / lanes:7.1f} "
                  f"{single:9.1f} {single / per_block:5.2f}x {per_block / 64:6.2f} "
                  f"{stack_ops(body):8}" + ("  a rolled loop: counted once" if nested else ""))
            ok = ok and per_block > 0
            # The shipped SHA-2 kernel's loop keeps everything in registers and runs within
            # 10 % of the model's floor on the cores that are not in-order.
            if name.startswith("arm-sha2") and "shipped" in name and opts.check:
                if stack_ops(body) != 0:
                    print(f"  check: {name} on {cpu} reads or writes the stack in its loop")
                    ok = False
                if cpu not in ("cortex-a55", "cortex-a53") and per_block > 1.1 * floor / lanes:
                    print(f"  check: {name} on {cpu} is more than 10 % above the floor")
                    ok = False
    print()
    print("These are llvm-mca predictions, not measurements. On a board, from a native build:")
    print("  cmake --preset release && cmake --build --preset release -j")
    print("  lscpu; build/release/bench/chunk_digests_bench")
    print("and send both outputs: the benchmark names the CPU part and the kernel in use and")
    print("gives each kernel's speed beside OpenSSL's SHA-256 measured in the same run.")
    return 0 if ok or not opts.check else 1


if __name__ == "__main__":
    sys.exit(main())
