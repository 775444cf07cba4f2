"""The client's side of a run: inputs handed to the cluster in batches, a bounded number at a time,
and their lines written, by this one place only, as the batches come back.

Dask runs a task again when the worker that held it dies, and a task's result reaches the client
once, through its future; so a killed worker loses no file and writes none twice.
"""

from __future__ import annotations

import contextlib
import itertools
import os
import uuid
from dataclasses import dataclass, field
from typing import (TYPE_CHECKING, BinaryIO, Callable, Iterable, Iterator, NamedTuple, Optional,
                    Union)

from distributed import Client, Future, as_completed

from .inputs import Input
from .keys import Keys
from .lines import json_line, summary_line
from .progress import Progress
from .tool import ALERT_OR_WARNING, ERROR, UNSEALED, VERIFIED
from .worker import KeysPlugin, Outcome, verify_batch

if TYPE_CHECKING:
    from dask.typing import Key

# Exit statuses, as the tool has them, and their order of seriousness: 3, then 1, then 2.
_SEVERITY = {VERIFIED: 0, UNSEALED: 1, ALERT_OR_WARNING: 2, ERROR: 3}
_STATUS = {"VERIFIED": VERIFIED, "UNSEALED": UNSEALED, "WARNING": ALERT_OR_WARNING,
           "ALERT": ALERT_OR_WARNING}


@dataclass
class Tally:
    """The outcomes so far: the counts of the summary and the exit status."""

    counts: dict[str, int] = field(default_factory=lambda: dict.fromkeys(
        ("files", "verified", "unsealed", "warnings", "alerts", "errors"), 0))
    status: int = VERIFIED

    def add(self, verdict: Optional[str]) -> None:
        self.counts["files"] += 1
        key = {"VERIFIED": "verified", "UNSEALED": "unsealed", "WARNING": "warnings",
               "ALERT": "alerts"}.get(verdict or "", "errors")
        self.counts[key] += 1
        code = _STATUS.get(verdict or "", ERROR)
        if _SEVERITY[code] > _SEVERITY[self.status]:
            self.status = code

    def summary(self) -> bytes:
        return summary_line(self.counts, self.status)


class _Sizer:
    """How many files a task gets: `fixed`, or else as many as take a worker about TASK_SECONDS by
    the times measured so far, so that the cost of a task (a few milliseconds of the scheduler's
    and the client's) stays small beside its work, whether the files are short or long."""

    TASK_SECONDS = 0.1
    FIRST, MOST = 4, 256

    def __init__(self, fixed: Optional[int]) -> None:
        self.fixed = fixed
        self.per_file: Optional[float] = None  # seconds, a moving average

    def size(self) -> int:
        if self.fixed:
            return self.fixed
        if self.per_file is None:
            return self.FIRST
        return max(1, min(self.MOST, round(self.TASK_SECONDS / max(self.per_file, 1e-6))))

    def measured(self, seconds: float, files: int) -> None:
        x = seconds / max(files, 1)
        self.per_file = x if self.per_file is None else 0.7 * self.per_file + 0.3 * x


class _Unread(NamedTuple):
    """An input that already is an error: it needs no worker."""

    name: str
    error: str


def _batches(inputs: Iterable[Input], sizer: _Sizer) -> Iterator[Union[list[str], _Unread]]:
    """Runs of inputs, each as long as `sizer` says when it starts; an input that already is an
    error goes alone."""
    run: list[str] = []
    for i in inputs:
        if i.error is not None:
            if run:
                yield run
                run = []
            yield _Unread(i.name, i.error)
            continue
        run.append(i.name)
        if len(run) >= sizer.size():
            yield run
            run = []
    if run:
        yield run


def _taken(inputs: Iterable[Input], progress: Progress) -> Iterator[Input]:
    """The inputs, as they are taken counted for the progress line, which gives the total once
    there are no more."""
    n = 0
    for i in inputs:
        n += 1
        progress.taken(n)
        yield i
    progress.counted(n)


@contextlib.contextmanager
def _keys_on_workers(client: Client, plugin: KeysPlugin, name: str) -> Iterator[None]:
    """The keys plugin on the cluster while the run lasts."""
    # register_plugin is Dask's name for it since 2023.9, register_worker_plugin's before; Debian's
    # python3-distributed is older.
    register = (getattr(client, "register_plugin", None) or
                client.register_worker_plugin)  # type: ignore[attr-defined]
    try:
        register(plugin, name=name)
    except BaseException:
        # A signal that lands while the call waits for its answer leaves the plugin on the
        # scheduler, which already took it: take it off again, if it is there.
        with contextlib.suppress(Exception):
            client.unregister_worker_plugin(name)  # type: ignore[no-untyped-call]
        raise
    try:
        yield
    finally:
        client.unregister_worker_plugin(name)  # type: ignore[no-untyped-call]


def _submit(client: Client, run: str, cwd: str, batches: list[list[str]],
            tasks: list[str]) -> list[Future[tuple[float, list[Outcome]]]]:
    # Dask reads the source of the function that submits tasks, for its dashboard, on every call:
    # this one's is short, and it submits all the tasks there is fresh for at once.
    return client.map(verify_batch, [run] * len(batches), [cwd] * len(batches), batches, key=tasks,
                      pure=False)


def verify(client: Client, inputs: Iterable[Input], keys: Keys, out: BinaryIO, *,
           ordered: bool = False, batch_size: Optional[int] = None,
           in_flight: Optional[int] = None,
           complain: Callable[[str, str], None] = lambda name, why: None,
           progress: Optional[Progress] = None) -> Tally:
    """Verifies `inputs` on the cluster of `client` and writes their lines to `out` as they arrive
    (in input order with `ordered`), then the summary. A task verifies `batch_size` files (by
    default as many as take it about a tenth of a second). At most `in_flight` tasks are out at
    once (by default two per worker thread), and with `ordered` that includes those waiting to be
    written, so neither the client nor a worker holds more than that, however long the run.
    `progress` (Progress.on_terminal() for a person watching) shows how many files are checked
    while the run lasts, cleared whenever a line is written."""
    shown = progress if progress is not None else Progress(None)
    run = uuid.uuid4().hex
    plugin = f"orsena-batch-keys-{run}"
    if in_flight is None:
        in_flight = 2 * max(1, sum(client.nthreads().values())) + 1  # type: ignore[no-untyped-call]
    cwd = os.getcwd()
    tally = Tally()
    sizer = _Sizer(batch_size)
    done: dict[int, list[Outcome]] = {}  # batches that came back, by number, until written
    written = 0  # with `ordered`: the batches written so far are the first `written`
    # This client's loop: by default as_completed takes the one of the client made last.
    pending = as_completed(  # type: ignore[no-untyped-call]
        loop=client.loop, with_results=True, raise_errors=False)
    numbers: dict[Key, int] = {}
    names: dict[int, list[str]] = {}

    def write(n: int) -> None:
        for (verdict, error, line), name in zip(done.pop(n), names.pop(n)):
            out.write(line)
            tally.add(verdict)
            shown.checked()
            if error is not None:
                complain(name, error)

    with shown, _keys_on_workers(client, KeysPlugin(run, keys), plugin):
        source = enumerate(_batches(_taken(inputs, shown), sizer))
        outstanding = 0
        while True:
            fresh = []
            for n, b in itertools.islice(source, max(0, in_flight - outstanding)):
                if isinstance(b, _Unread):
                    names[n] = [b.name]
                    done[n] = [(None, b.error, json_line(b.name, error=b.error))]
                else:
                    names[n] = b
                    fresh.append(n)
                outstanding += 1
            if fresh:
                tasks = [f"orsena-verify-{run}-{n}" for n in fresh]
                for n, f in zip(fresh, _submit(client, run, cwd, [names[n] for n in fresh], tasks)):
                    numbers[f.key] = n
                    pending.add(f)  # type: ignore[no-untyped-call]
            if pending.is_empty() and not done:  # type: ignore[no-untyped-call]
                break
            for f, result in (pending.next_batch(block=True)  # type: ignore[no-untyped-call]
                              if not pending.is_empty() else []):  # type: ignore[no-untyped-call]
                n = numbers.pop(f.key)
                if f.status == "error":
                    # Dask gave up on the task (its workers kept dying): each file is an error.
                    why = f"the cluster could not verify it: {type(result).__name__}: {result}"
                    done[n] = [(None, why, json_line(name, error=why)) for name in names[n]]
                else:
                    seconds, done[n] = result
                    sizer.measured(seconds, len(done[n]))
            with shown.writing():
                if ordered:
                    while written in done:
                        write(written)
                        written += 1
                        outstanding -= 1
                else:
                    for n in list(done):
                        write(n)
                        outstanding -= 1
                out.flush()
    out.write(tally.summary())
    out.flush()
    return tally
