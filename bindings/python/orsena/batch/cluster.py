"""The local cluster a run starts when it is given no scheduler."""

from __future__ import annotations

import os

import dask
from distributed import LocalCluster


def local_cluster(workers: int) -> LocalCluster:
    """`workers` worker processes of one thread each, and their scheduler, all listening on this
    machine's loopback only. The scheduler serves no dashboard; Dask still starts an HTTP server
    (health and metrics) in the scheduler and in every worker, which by default listens on every
    interface, so each is given the loopback address too."""
    loopback = "127.0.0.1:0"
    # Dask starts its workers with MALLOC_TRIM_THRESHOLD_ set, which also stops glibc from raising
    # the size from which it maps each block anew: every recording of less than a megabyte would
    # then cost its buffers fresh pages, faulted in one by one, as much as hashing it. A worker
    # here holds a few recordings at a time, so the heap it keeps stays small.
    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ"))
    environ.pop("MALLOC_TRIM_THRESHOLD_", None)
    # A worker process that fails to start says so through the exception its nanny raises here,
    # which the run reports in one line; the worker's own log of it, a traceback, is left out
    # (a worker that starts later, in place of one that died, logs as usual).
    quiet = os.environ.get("DASK_LOGGING__DISTRIBUTED")
    os.environ["DASK_LOGGING__DISTRIBUTED"] = "critical"
    try:
        with dask.config.set({"distributed.nanny.pre-spawn-environ": environ,
                              "logging": {"distributed": "critical"}}):
            return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                host="127.0.0.1", dashboard_address=None,
                                scheduler_kwargs={"dashboard_address": loopback},
                                worker_dashboard_address=loopback)  # type: ignore[no-untyped-call]
    finally:
        if quiet is None:
            os.environ.pop("DASK_LOGGING__DISTRIBUTED", None)
        else:
            os.environ["DASK_LOGGING__DISTRIBUTED"] = quiet


def private_cluster(workers: int) -> LocalCluster:
    """The cluster a run starts for itself: `workers` worker threads in this process, reached
    over Dask's in-process transport, so that no other process, of this user or another, can
    connect to it, read the run's keys or run code in it; nothing of it listens on the network.
    A thread is enough, as a worker's hashing runs in the library without the GIL. Dask still starts an
    HTTP server in the scheduler and in every worker: each is bound to the loopback and serves
    no route."""
    loopback = "127.0.0.1:0"
    with dask.config.set({"distributed.scheduler.http.routes": [],
                          "distributed.worker.http.routes": []}):
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=False,
                            protocol="inproc://", dashboard_address=None,
                            scheduler_kwargs={"dashboard_address": loopback},
                            worker_dashboard_address=loopback)  # type: ignore[no-untyped-call]
