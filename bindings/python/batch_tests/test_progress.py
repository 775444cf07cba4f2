"""On a terminal, a run that lasts shows the tool's progress line on standard error, cleared
before every line of the run, before anything else in the process writes there, and at the end;
with standard error on a pipe, the same run writes no byte of it."""

import io
import logging
import os
import pty
import re
import subprocess
import sys
import threading
import time

import pytest

import orsena
from orsena import SealMode
from orsena.batch import Progress
from conftest import TIMEOUT, seal

SEED = bytes([0x6A]) * 32  # a fixture, never a key to use
ERASE = b"\r\x1b[K"
DRAWN = re.compile(rb"\r\x1b\[Korsena\.batch: verify: \d+ of (?:at least )?\d+ files checked")


class _Terminal:
    """A pseudo-terminal for a run's standard output and standard error, and all it was sent."""

    def __init__(self) -> None:
        self.master, self.slave = pty.openpty()
        self.seen = bytearray()
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)

    def _read(self) -> None:
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:  # EIO: the run has ended and nothing holds the terminal
                return
            if not data:
                return
            with self.lock:
                self.seen += data

    def shows_progress(self) -> bool:
        with self.lock:
            return DRAWN.search(self.seen) is not None


def test_the_line_is_on_a_terminal_only_and_cleared_before_every_line(cluster, tmp_path):
    sealed = seal(SealMode.PUBLIC, SEED)
    for i in range(40):
        (tmp_path / f"{i:02d}.wav").write_bytes(sealed)
    args = [sys.executable, "-m", "orsena.batch", "verify", "--files-from", "-", "--ordered",
            "--batch", "1", "--pin", orsena.public_key(SEED).hex(),
            "--scheduler", cluster.scheduler_address]
    terminal = _Terminal()
    on_terminal = subprocess.Popen(args, cwd=tmp_path, stdin=subprocess.PIPE,
                                   stdout=terminal.slave, stderr=terminal.slave)
    os.close(terminal.slave)
    terminal.reader.start()
    on_pipes = subprocess.Popen(args, cwd=tmp_path, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    runs = (on_terminal, on_pipes)

    def give(name: str) -> None:
        for r in runs:
            r.stdin.write(name.encode() + b"\n")
            r.stdin.flush()

    # The listing comes slowly, so the runs last until the line shows (two seconds in), and a
    # little past it; then a name that gives an error line, on standard error too, and the end.
    names = iter(f"{i:02d}.wav" for i in range(40))
    deadline = time.monotonic() + TIMEOUT
    while not terminal.shows_progress():
        assert time.monotonic() < deadline and on_terminal.poll() is None, terminal.seen
        give(next(names))
        time.sleep(0.2)
    for name in [next(names), "missing.wav", next(names), next(names)]:
        give(name)
        time.sleep(0.2)
    on_terminal.stdin.close()
    out, err = on_pipes.communicate(timeout=TIMEOUT)  # its standard input closed first
    on_terminal.wait(TIMEOUT)
    terminal.reader.join(TIMEOUT)
    os.close(terminal.master)

    assert on_terminal.returncode == on_pipes.returncode == 3  # for the missing file
    assert err == b"orsena.batch: missing.wav: No such file or directory\n"
    assert b"\x1b" not in out
    seen = bytes(terminal.seen)
    drawn = list(DRAWN.finditer(seen))
    assert drawn
    # Every line drawn is erased before anything else reaches the terminal, the last one too.
    assert all(seen.startswith(ERASE, d.end()) for d in drawn), seen
    # And with the line taken out, the terminal got what the pipes did, in the same order.
    rest = DRAWN.sub(b"", seen).replace(ERASE, b"").replace(b"\r\n", b"\n")
    assert b"\r" not in rest and b"\x1b" not in rest, rest
    assert [line for line in rest.splitlines(keepends=True) if line != err] == \
        out.splitlines(keepends=True)
    assert rest.count(err) == 1


def _until(condition, what: str) -> None:
    deadline = time.monotonic() + TIMEOUT
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.01)


def test_what_else_writes_to_standard_error_clears_the_line_first(monkeypatch):
    # Standard error as a terminal would get it, and a log handler on it, as Dask's are.
    monkeypatch.setattr(sys, "stderr", io.StringIO())
    terminal = sys.stderr
    log = logging.getLogger("orsena.batch.test")
    handler = logging.StreamHandler(terminal)
    log.addHandler(handler)
    monkeypatch.setattr(log, "propagate", False)

    def shown() -> bool:
        return DRAWN.search(terminal.getvalue().encode()) is not None

    try:
        with Progress(terminal, after=0, every=0.01) as progress:
            progress.taken(3)
            _until(shown, "the line")
            log.warning("a log line")
            print("a message", end="", file=sys.stderr)  # begun, and left a while unended
            time.sleep(0.1)
            print(" ended", file=sys.stderr)
            _until(lambda: terminal.getvalue().count("files checked") > 1, "the line again")
        assert sys.stderr is terminal and handler.stream is terminal
    finally:
        log.removeHandler(handler)
    seen = terminal.getvalue().encode()
    drawn = list(DRAWN.finditer(seen))
    assert all(seen.startswith(ERASE, d.end()) for d in drawn), seen
    assert b"a message ended\n" in seen  # never drawn over in the middle
    assert DRAWN.sub(b"", seen).replace(ERASE, b"") == b"a log line\na message ended\n", seen


@pytest.mark.parametrize("files", [0, 1])
def test_no_line_for_a_run_of_one_file(files):
    terminal = io.StringIO()
    with Progress(terminal, after=0, every=0.01) as progress:
        progress.taken(files)
        progress.counted(files)
        time.sleep(0.1)  # some ten times the line would be redrawn
    assert terminal.getvalue() == ""
