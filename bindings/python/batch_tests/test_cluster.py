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
