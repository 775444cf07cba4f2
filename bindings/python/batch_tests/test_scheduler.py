"""A run with nowhere to run exits with 3 and says why in one line, never a traceback with exit 1
(which means an alert or a warning); a plain tcp:// scheduler beyond the loopback is refused unless
--insecure, as the keys would cross the network in the clear. Nothing here connects beyond this
machine: the addresses refused are refused before any connection."""

import os
import subprocess
import sys

import pytest

from conftest import TIMEOUT


@pytest.mark.parametrize("scheduler, extra, env, words", [
    ("tpc://127.0.0.1:8786", [], {}, "unknown scheme tpc://"),
    ("tcp://127.0.0.1", [], {}, "needs a host and a port"),
    ("tcp://127.0.0.1:http", [], {}, "needs a host and a port"),
    ("tls://127.0.0.1:8786", [], {}, "tls:// needs the cluster's certificates"),
    ("tcp://192.0.2.10:8786", [], {}, "neither encrypted nor authenticated"),
    ("192.0.2.10:8786", [], {}, "neither encrypted nor authenticated"),
    ("tcp://127.0.0.1:1", [], {"DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT": "1s"}, "127.0.0.1:1"),
    ("", ["--insecure"], {}, "--insecure goes with --scheduler"),
    ("", ["--workers", "1"], {"DASK_DISTRIBUTED__WORKER__PRELOAD": '["no_such_module_here"]'},
     "local cluster: No module named 'no_such_module_here'"),
], ids=lambda v: v if isinstance(v, str) else None)
def test_no_cluster_is_exit_3_and_one_line(tmp_path, scheduler, extra, env, words):
    where = ["--scheduler", scheduler] if scheduler else []
    done = subprocess.run([sys.executable, "-m", "orsena.batch", "verify", "x.wav", *where, *extra],
                          cwd=tmp_path, capture_output=True, timeout=TIMEOUT,
                          env={**os.environ, **env})
    lines = done.stderr.decode().splitlines()
    assert (done.returncode, done.stdout) == (3, b""), done.stderr.decode()
    assert lines[-1].startswith("orsena.batch: ") and words in lines[-1], lines[-1]
    if "PRELOAD" not in str(env):  # a worker that fails to start also logs it itself, in Dask
        assert len(lines) == 1, lines


def test_an_address_that_is_no_text_is_not_taken_for_the_loopback(monkeypatch):
    # What the socket module gives for an address of a family it was built without (IPv6 in a
    # Python built without it): the family's number and the raw bytes, beside a loopback address.
    import socket

    from orsena.batch import cli

    found = [(socket.AF_INET, socket.SOCK_STREAM, 6, "", ("127.0.0.1", 8786)),
             (socket.AF_INET6, socket.SOCK_STREAM, 6, "", (10, b"\x00" * 14))]
    monkeypatch.setattr(socket, "getaddrinfo", lambda *args, **kwargs: found)
    with pytest.raises(cli._NoCluster, match="neither encrypted nor authenticated"):
        cli.check_scheduler("tcp://somewhere:8786", insecure=False)
