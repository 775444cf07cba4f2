"""A run on a scheduler of its own ended by SIGTERM (what timeout, systemd and job schedulers send)
or SIGHUP removes its keys plugin as SIGINT does: the scheduler keeps no circle key to hand to
workers that join later."""

import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import TIMEOUT

KEY = bytes([0x55]) * 32  # a fixture, never a key to use


def _plugins(client) -> list:
    return client.run_on_scheduler(lambda dask_scheduler: sorted(dask_scheduler.worker_plugins))


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP],
                         ids=lambda s: signal.Signals(s).name)
def test_a_signal_removes_the_keys_plugin(tmp_path, cluster, client, signum):
    key = tmp_path / "k.key"
    key.write_bytes(KEY)
    key.chmod(0o600)
    listing = tmp_path / "listing"
    os.mkfifo(listing)
    before = _plugins(client)
    run = subprocess.Popen([sys.executable, "-m", "orsena.batch", "verify", "--files-from",
                            str(listing), "--circle-key", str(key), "--scheduler",
                            cluster.scheduler_address], cwd=tmp_path, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    with open(listing, "w") as names:  # held open: the run waits for more names
        deadline = time.monotonic() + TIMEOUT
        while _plugins(client) == before:
            assert time.monotonic() < deadline and run.poll() is None, run.stderr.read()
            time.sleep(0.1)
        run.send_signal(signum)
        run.wait(TIMEOUT)
    assert run.returncode in (-signum, 3, 130), run.stderr.read()
    assert _plugins(client) == before
