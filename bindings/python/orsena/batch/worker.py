"""What runs in a Dask worker: the keys of a run, held in the worker's memory only, and the task
that verifies a batch of files with them.

A file is verified in this process through the library (orsena_ext's verification in pieces,
as `orsena.verify_file` does it), with the keys read from their key files' bytes by the library
as the tool reads them, the contacts as the library read them on the client, and its line is the
library's JSON line, the one the tool writes: every rule of verification and of the line is the
library's, kept in one place. One thing still goes to the `orsena` tool installed with this
package, as a run on its own of `orsena verify --json --jobs 1`, the keys over pipes, never on
disk or in its arguments, the contacts file by its path: a file the library refuses as no WAV
file it reads, or one that is not a regular file: the tool's line says what the file holds and
how to convert it (its words of a refused file, which name the file), and reads a pipe or device
into memory.
"""

from __future__ import annotations

import json
import os
import stat
import subprocess
import time
from typing import TYPE_CHECKING, Optional

from distributed.diagnostics.plugin import WorkerPlugin

from .. import _binding, _ext, _safe
from .._runtime import FileChanged
from .keys import Keys, key_options, library_keys, piped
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
        # None when the run goes to the tool whole: (never after the client's check, which has the
        # library read every key and contact) keys the library does not take.
        self.library_keys: Optional[_ext.Keys] = None
        try:
            self.library_keys = library_keys(keys)
        except _ext.OrsenaError:
            pass
        # The tool reads the contacts file the client chose, or none: never the one of the user a
        # worker runs as, which the library's verification here does not read either. An
        # absolute XDG_CONFIG_HOME that names no folder leaves it no default file.
        self.env = None if keys.contacts is not None else dict(
            os.environ, XDG_CONFIG_HOME="/nonexistent/orsena.batch/no-contacts")

    def _run_tool(self, cwd: str, names: list[str]) -> list[bytes]:
        """The tool's lines for `names`, one per name, in their order."""
        args, pipes = piped(self.options, self.carried)
        try:
            done = subprocess.run(
                [self.tool, "verify", "--json", "--jobs", "1", *args, "--",
                 *(os.fsencode(n) for n in names)],
                cwd=cwd, pass_fds=pipes, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, env=self.env)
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
        if self.library_keys is not None:
            to_tool = []
            for i in given:
                got = self._in_process(cwd, names[i])
                if got is None:
                    to_tool.append(i)
                else:
                    out[i] = got
            given = to_tool
        if given:
            for i, line in zip(given, self._run_tool(cwd, [names[i] for i in given])):
                fields = json.loads(line)
                verdict = _VERDICTS.get(fields.get("verdict", ""))
                out[i] = (verdict, fields.get("error"), line)
        return [out[i] for i in range(len(names))]

    def _in_process(self, cwd: str, name: str) -> Optional[Outcome]:
        """The outcome of the file `name` verified here through the library, or None for one
        whose line only the tool can write (see above)."""
        assert self.library_keys is not None
        file = os.fsencode(name)
        try:
            fd = os.open(os.path.join(cwd, name), os.O_RDONLY | os.O_CLOEXEC | os.O_NONBLOCK)
        except OSError as e:
            # The system's words for it, as the tool gives them (strerror).
            return _error(file, os.strerror(e.errno) if e.errno else str(e))
        try:
            mode = os.fstat(fd).st_mode
            if stat.S_ISDIR(mode):
                return _error(file, "is a directory")
            if not stat.S_ISREG(mode):
                return None
            os.set_blocking(fd, True)
            try:
                v = _safe._verify_in_pieces(fd, self.library_keys)
            except _binding.OrsenaError as e:
                if type(e).__name__.endswith("File"):
                    return None
                return _error(file, str(getattr(e, "reason", e)))
            except FileChanged:
                return None  # the tool says so in its words
            except OSError as e:
                return _error(file, os.strerror(e.errno) if e.errno else str(e))
            except Exception:  # noqa: BLE001
                # A failure of the library's own (for want of memory, say) is this file's, not
                # the task's: the tool gives the file its line.
                return None
        finally:
            os.close(fd)
        line = _ext.json_line(file, v) + "\n"
        return (v.verdict.name, None, line.encode("utf-8"))


def _error(file: bytes, why: str) -> Outcome:
    return (None, why, json_line(file, error=why))


def verify_batch(run: str, cwd: str, names: list[str]) -> tuple[float, list[Outcome]]:
    """Verifies the files `names` (as the client named them, relative to its folder `cwd`), one
    after the other, and how many seconds that took, by which the client sizes the next
    tasks."""
    verifier = _runs.get(run)
    if verifier is None:
        raise RuntimeError(f"this worker has no keys for run {run}")
    start = time.perf_counter()
    outcomes = verifier.outcomes(cwd, names)
    return time.perf_counter() - start, outcomes
