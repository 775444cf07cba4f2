#!/usr/bin/env python3
"""Runs the tool's sessions in the README and docs/ and compares what each command prints.

A session is a ```text block whose first line starts with "$ ". Each "$ " line is run by bash in
a folder of the document's own (the blocks of one document run in order in the same folder, so a
later block goes on from an earlier one), with `orsena` the tool under test, standard input
empty, and standard output and standard error together. The lines up to the next "$ " are what
it must print, line for line; `echo $?` sees the status of the command before it.

The folder starts with memo.wav (tests/data/voice_16k.wav) and HOME at /home/bob inside it,
whose path is shown as /home/bob. Keys that `orsena keygen` makes are new each run: the key, its
public key and its key id in keygen's output are matched against the document's and stand for
them in every later command and line of that document. Nothing else is matched loosely.

usage: doc_sessions.py ORSENA_TOOL SOURCE_DIR DOCUMENT_OR_FOLDER...
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# What keygen prints that a run chooses afresh: a 64-hex-digit key and a key id with its decimal.
RANDOM = re.compile(r"[0-9a-f]{64}|0x[0-9a-f]{8} \([0-9]+\)")


def sessions(text):
    """Yields (line number, [(command, [expected lines])]) for each session block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i] == "```text" and i + 1 < len(lines) and lines[i + 1].startswith("$ "):
            start = i + 1
            steps = []
            i += 1
            while lines[i] != "```":
                if lines[i].startswith("$ "):
                    steps.append((lines[i][2:], []))
                else:
                    steps[-1][1].append(lines[i])
                i += 1
            yield start + 1, steps
        i += 1


class Bindings:
    """The document's random values and the run's, learned from keygen's output only."""

    def __init__(self):
        self.values = {}

    def apply(self, text):
        for documented, actual in self.values.items():
            text = text.replace(documented, actual)
        return text

    def learn(self, expected, actual):
        """Binds the random tokens of an expected line to those of the actual one, where the
        rest of the two lines agrees."""
        e_parts, a_parts = RANDOM.split(expected), RANDOM.split(actual)
        if e_parts != a_parts:
            return
        for documented, value in zip(RANDOM.findall(expected), RANDOM.findall(actual)):
            if documented in self.values:
                continue
            self.values[documented] = value
            if documented.startswith("0x"):  # the hex and the decimal may also be given alone
                for d, v in zip(documented.replace("(", "").replace(")", "").split(),
                                value.replace("(", "").replace(")", "").split()):
                    self.values[d] = v


def run_document(tool_dir, source_dir, path):
    failures = 0
    passed = 0
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with tempfile.TemporaryDirectory(prefix="orsena-doc-") as top:
        home = os.path.join(top, "home", "bob")
        work = os.path.join(top, "work")
        os.makedirs(home)
        os.makedirs(work)
        shutil.copy(os.path.join(source_dir, "tests", "data", "voice_16k.wav"),
                    os.path.join(work, "memo.wav"))
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_CONFIG_HOME", "ORSENA_FFI_LIBRARY")}
        env.update(HOME=home, PATH=tool_dir + os.pathsep + env.get("PATH", ""), LC_ALL="C.UTF-8",
                   TZ="UTC")
        bindings = Bindings()
        status = 0
        for line_no, steps in sessions(text):
            for command, expected in steps:
                run = bindings.apply(command)
                done = subprocess.run(["bash", "-c", f"(exit {status}); {run}"], cwd=work, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, check=False)
                status = done.returncode
                printed = done.stdout.decode("utf-8", "backslashreplace").replace(top, "")
                printed = printed.split("\n")[:-1] if printed else []
                if command.startswith("orsena keygen"):
                    for e, a in zip(expected, printed):
                        bindings.learn(e, a)
                wanted = [bindings.apply(e) for e in expected]
                if printed == wanted:
                    passed += 1
                    continue
                failures += 1
                print(f"{path}:{line_no}: $ {command}")
                print("  expected:")
                print("".join(f"    {e}\n" for e in wanted), end="")
                print(f"  printed (exit {status}):")
                print("".join(f"    {a}\n" for a in printed), end="")
    return passed, failures


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip().split("\n")[-1], file=sys.stderr)
        return 2
    tool, source_dir = argv[1], argv[2]
    documents = []
    for name in argv[3:]:  # a folder stands for its Markdown files, in name order
        if os.path.isdir(name):
            documents += sorted(os.path.join(name, n) for n in os.listdir(name) if n.endswith(".md"))
        else:
            documents.append(name)
    with tempfile.TemporaryDirectory(prefix="orsena-doc-bin-") as tool_dir:
        os.symlink(os.path.abspath(tool), os.path.join(tool_dir, "orsena"))
        passed = failed = 0
        for document in documents:
            p, f = run_document(tool_dir, source_dir, document)
            passed += p
            failed += f
    print(f"{passed} passed, {failed} failed")
    if passed == 0:
        print("no session found", file=sys.stderr)
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
