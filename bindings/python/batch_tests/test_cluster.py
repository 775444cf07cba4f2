"""The local cluster serves nothing beyond this machine: every socket that its scheduler (in this
process), nannies and workers listen on is bound to 127.0.0.1."""

import os

LISTEN = "0A"  # the state of a listening socket in /proc/net/tcp


def _listening(pid: int) -> set[str]:
    """The local addresses ("hex address:hex port") of the TCP sockets that process `pid` listens
    on, over IPv4 and IPv6."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    found = set()
    for table in ("tcp", "tcp6"):
        with open(f"/proc/{pid}/net/{table}") as f:
            next(f)
            for row in f:
                fields = row.split()
                if fields[3] == LISTEN and fields[9] in inodes:
                    found.add(fields[1])
    return found


def test_everything_listens_on_the_loopback_only(client):
    workers = client.run(os.getpid).values()
    addresses = set().union(*(_listening(p) for p in {os.getpid(), *workers}))
    assert len(addresses) >= 2 + 2 * len(workers)  # scheduler and workers: Dask's and HTTP's
    loopback = "0100007F"  # 127.0.0.1, as /proc/net/tcp writes it
    assert {a.split(":")[0] for a in addresses} == {loopback}


def test_a_runs_own_cluster_admits_no_other_process(tmp_path):
    """Its scheduler and workers are reached in-process only: every port the run listens on is an
    HTTP server on the loopback that serves nothing, and none speaks Dask's protocol."""
    import subprocess
    import sys
    import time
    import urllib.error
    import urllib.request

    import asyncio

    from distributed.comm import connect

    listing = tmp_path / "listing"
    os.mkfifo(listing)
    run = subprocess.Popen([sys.executable, "-m", "orsena.batch", "verify", "--files-from",
                            str(listing), "--workers", "2"], cwd=tmp_path,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        with open(listing, "w"):  # held open: the run waits for more names
            deadline = time.monotonic() + 60
            while len(_listening(run.pid)) < 3:  # the scheduler's and the workers' HTTP servers
                assert time.monotonic() < deadline and run.poll() is None, run.stderr.read()
                time.sleep(0.1)
            time.sleep(0.5)
            addresses = _listening(run.pid)
            assert {a.split(":")[0] for a in addresses} == {"0100007F"}
            for a in addresses:
                port = int(a.split(":")[1], 16)
                try:
                    urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=5)
                    raise AssertionError(f"port {port} answered /health")
                except urllib.error.HTTPError as e:
                    assert e.code == 404
                try:
                    asyncio.run(asyncio.wait_for(connect(f"tcp://127.0.0.1:{port}", timeout=1), 5))
                    raise AssertionError(f"port {port} took a Dask connection")
                except (OSError, asyncio.TimeoutError):
                    pass
            run.terminate()
            run.wait(60)
    finally:
        if run.poll() is None:
            run.kill()
