"""What runs in a Dask worker: the keys of a run, held in the worker's memory only, and the task
that verifies a batch of files with them.

A batch is verified by the `orsena` tool itself (`orsena verify --json --jobs 1`), the one
installed with this package, so that every rule of verification (how a file is read, which of
several keys answers for a seal, the JSON line with its rounding and ranges) is the tool's, kept
in one place, the reading of key files too. The keys reach it as the bytes of their key files
over pipes, one per key, never on disk or in its arguments.
"""

from __future__ import annotations

import json
import os
import stat
import subprocess
import time
from typing import TYPE_CHECKING, Optional

from distributed.diagnostics.plugin import WorkerPlugin

from .keys import Keys, key_options, piped
from .lines import json_line
from .tool import tool_path

if TYPE_CHECKING:
    from distributed import Worker

# The keys of each run in progress, by run id. Never a task's argument: Dask could write that to
# its logs on a failure, or spill it to disk.
_runs: dict[str, "_Verifier"] = {}

# What a file gives: the verdict's name, or else the error, and its line.
Outcome = tuple[Optional[str], Optional[str], bytes]

_VERDICTS = {"Verified": "VERIFIED", "Unsealed": "UNSEALED", "Warning": "WARNING",
             "Alert": "ALERT"}


class KeysPlugin(WorkerPlugin):
    """Gives every worker of the cluster, including one that starts or restarts during the run, the
    keys of one run; removed when the run ends."""

    def __init__(self, run: str, keys: Keys) -> None:
        self.run = run
        self.keys = keys

    def setup(self, worker: Worker) -> None:
        _runs[self.run] = _Verifier(self.keys)

    def teardown(self, worker: Worker) -> None:
        _runs.pop(self.run, None)

    def __repr__(self) -> str:
        return f"KeysPlugin({self.run})"


class _Verifier:
    def __init__(self, keys: Keys) -> None:
        self.keys = keys
        self.tool = tool_path()
        self.options, self.carried = key_options(keys)

    def _run_tool(self, cwd: str, names: list[str]) -> list[bytes]:
        """The tool's lines for `names`, one per name, in their order."""
        args, pipes = piped(self.options, self.carried)
        try:
            done = subprocess.run(
                [self.tool, "verify", "--json", "--jobs", "1", *args, "--",
                 *(os.fsencode(n) for n in names)],
                cwd=cwd, pass_fds=pipes, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE)
        finally:
            for r in pipes:
                os.close(r)
        lines = done.stdout.splitlines(keepends=True)
        if len(lines) != len(names) or done.returncode not in (0, 1, 2, 3):
            why = (done.stderr.decode("utf-8", "replace").strip().splitlines() or
                   [f"orsena verify exited with {done.returncode}"])[-1]
            raise RuntimeError(f"the orsena tool failed: {why}")
        return lines

    def outcomes(self, cwd: str, names: list[str]) -> list[Outcome]:
        # The tool takes a folder for the files under it and "-" for standard input; a name from a
        # listing is one file, so those are error lines here, as the tool words them.
        out: dict[int, Outcome] = {}
        given = []
        for i, n in enumerate(names):
            why = None
            if n == "-":
                why = "standard input cannot reach the workers"
            else:
                try:
                    if stat.S_ISDIR(os.stat(os.path.join(cwd, n)).st_mode):
                        why = "is a directory"
                except OSError:
                    pass  # the tool says what is wrong with it
            if why is not None:
                out[i] = (None, why, json_line(n, error=why))
            else:
                given.append(i)
        if given:
            for i, line in zip(given, self._run_tool(cwd, [names[i] for i in given])):
                fields = json.loads(line)
                verdict = _VERDICTS.get(fields.get("verdict", ""))
                out[i] = (verdict, fields.get("error"), line)
        return [out[i] for i in range(len(names))]


def verify_batch(run: str, cwd: str, names: list[str]) -> tuple[float, list[Outcome]]:
    """Verifies the files `names` (as the client named them, relative to its folder `cwd`) with
    one run of the tool, and how many seconds that took, by which the client sizes the next
    tasks."""
    verifier = _runs.get(run)
    if verifier is None:
        raise RuntimeError(f"this worker has no keys for run {run}")
    start = time.perf_counter()
    outcomes = verifier.outcomes(cwd, names)
    return time.perf_counter() - start, outcomes
