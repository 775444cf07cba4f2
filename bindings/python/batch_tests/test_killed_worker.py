"""A worker process killed in the middle of a run: Dask runs its tasks again elsewhere, and every
input still gives exactly one line, the tool's."""

import io
import json
import os
import signal
import threading
import time

import orsena
from orsena import SealMode
from orsena.batch import Keys, inputs, verify
from conftest import TIMEOUT, WORKERS, run, seal, voice

SEED = bytes([0x5E]) * 32  # a fixture, never a key to use
FILES = 300


class _KillingOutput(io.BytesIO):
    """The run's output, which once some lines are in has a worker killed, as soon as one has work
    in hand (while the run goes on, from a thread of its own)."""

    def __init__(self, client, after: int) -> None:
        super().__init__()
        self.client, self.after, self.lines = client, after, 0
        self.killed = None
        self.killer = threading.Thread(target=self._kill)

    def _kill(self) -> None:
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            busy = [w for w, keys in self.client.processing().items() if keys]
            if busy:
                pid = self.client.run(os.getpid, workers=busy[:1])[busy[0]]
                os.kill(pid, signal.SIGKILL)
                self.killed = pid
                return
            time.sleep(0.001)

    def write(self, data: bytes) -> int:
        self.lines += data.count(b"\n")
        if self.lines >= self.after and self.killer.ident is None:
            self.killer.start()
        return super().write(data)


def test_no_input_is_lost_or_written_twice(client, tool, tmp_path, monkeypatch):
    sealed, plain = seal(SealMode.PUBLIC, SEED), voice()
    for i in range(FILES):
        (tmp_path / f"{i:03d}.wav").write_bytes(plain if i % 7 == 0 else sealed)
    pin = orsena.public_key(SEED)
    monkeypatch.chdir(tmp_path)  # the run names its files relative to the folder it runs in
    before = set(client.run(os.getpid).values())

    out = _KillingOutput(client, after=FILES // 5)
    tally = verify(client, inputs(["."]), Keys(pins=(pin,)), out, batch_size=2)

    out.killer.join(TIMEOUT)
    assert out.killed in before
    assert out.killed not in set(client.run(os.getpid).values())
    *lines, summary = out.getvalue().splitlines(keepends=True)
    names = [json.loads(line)["file"] for line in lines]
    assert len(names) == len(set(names)) == FILES
    expected = run([tool, "verify", "--json", ".", "--pin", pin.hex()], tmp_path)
    assert sorted(lines) == expected.stdout.splitlines(keepends=True)
    assert json.loads(summary)["summary"]["files"] == tally.counts["files"] == FILES
    # The nanny has started a worker in place of the one killed, for the tests that follow.
    client.wait_for_workers(WORKERS, timeout=TIMEOUT)
