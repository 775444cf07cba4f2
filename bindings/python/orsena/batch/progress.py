"""The progress line of a run for a person watching a terminal, as the tool draws its own:
`orsena.batch: verify: 120 of 5000 files checked` on standard error once the run has lasted a
couple of seconds, redrawn a few times a second, and cleared before anything else is written and
at the end, so that it never mixes with the lines of the run. Where standard error is no terminal
(a log, a pipe) there is none."""

from __future__ import annotations

import logging
import sys
import threading
from contextlib import contextmanager
from types import TracebackType
from typing import Any, Iterator, Optional, TextIO, cast

# Back to the start of the line, and the line erased.
ERASE = "\r\x1b[K"


class Progress:
    """The line on `stream`, shown `after` seconds into the run and redrawn every `every` seconds
    at most; with no stream, nothing. Used as a context manager around the run: while it is
    entered, everything the run writes goes through `writing`, and what anything else in the
    process writes to standard error (Dask's logs) clears the line first."""

    def __init__(self, stream: Optional[TextIO], *, after: float = 2.0,
                 every: float = 0.25) -> None:
        self._stream = stream
        self._after, self._every = after, every
        # Reentrant: the run's own messages to standard error, written inside `writing`, pass
        # through the guard on standard error too.
        self._lock = threading.RLock()
        self._stop = threading.Event()
        self._ticker: Optional[threading.Thread] = None
        self._done = 0
        self._read = 0  # inputs taken so far
        self._total: Optional[int] = None  # once every input is taken
        self._text = ""
        self._due = False  # the run has lasted long enough to show the line
        self._shown = False
        self._mid_line = False  # something else has written part of a line to the stream
        self._swapped: list[logging.StreamHandler[Any]] = []
        self._saved_stderr: Optional[TextIO] = None

    @classmethod
    def on_terminal(cls) -> Progress:
        """The line on standard error when that is a terminal; else one that shows nothing."""
        try:
            terminal = sys.stderr is not None and sys.stderr.isatty()
        except (AttributeError, ValueError):  # replaced by something that is no file, or closed
            terminal = False
        return cls(sys.stderr if terminal else None)

    def __enter__(self) -> Progress:
        if self._stream is None:
            return self
        self._guard_stderr()
        self._ticker = threading.Thread(target=self._tick, name="orsena.batch progress",
                                        daemon=True)
        self._ticker.start()
        return self

    def __exit__(self, kind: Optional[type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        if self._ticker is None:
            return
        self._stop.set()
        self._ticker.join()
        self._ticker = None
        with self._lock:
            self._clear()
            self._unguard_stderr()

    def taken(self, inputs: int) -> None:
        """`inputs` inputs have been taken from the run's sources so far."""
        with self._lock:
            self._read = inputs

    def counted(self, total: int) -> None:
        """Every input has been taken: there are `total`."""
        with self._lock:
            self._total = total

    def checked(self, files: int = 1) -> None:
        """`files` more files have their lines written."""
        with self._lock:
            self._done += files

    @contextmanager
    def writing(self) -> Iterator[None]:
        """The line cleared while the block writes, and shown again after it as it was, so that it
        changes no more often than the ticker redraws it. The block flushes what it writes: the
        line must come after it."""
        with self._lock:
            shown = self._shown
            self._clear()
            try:
                yield
            finally:
                if shown:
                    self._draw()

    def _line(self) -> str:
        if self._total is None:
            return f"orsena.batch: verify: {self._done} of at least {self._read} files checked"
        return f"orsena.batch: verify: {self._done} of {self._total} files checked"

    def _wanted(self) -> bool:
        # As the tool has it: for a run of many files, and until the last is written.
        many = self._total if self._total is not None else self._read
        return (self._due and not self._mid_line and many >= 2 and
                (self._total is None or self._done < self._total))

    def _tick(self) -> None:
        if self._stop.wait(self._after):
            return
        while True:
            with self._lock:
                self._due = True
                text = self._line()
                if text != self._text or not self._shown:
                    self._text = text
                    self._draw()
            if self._stop.wait(self._every):
                return

    def _draw(self) -> None:
        if self._stream is None or not self._wanted():
            return
        self._stream.write(ERASE + self._text)
        self._stream.flush()
        self._shown = True

    def _clear(self) -> None:
        if not self._shown or self._stream is None:
            return
        self._stream.write(ERASE)
        self._stream.flush()
        self._shown = False

    def _guard_stderr(self) -> None:
        """Standard error, for whatever writes to it while the run goes on, and every log handler
        that writes to it, through a guard that clears the line first."""
        real = self._stream
        if real is None or real is not sys.stderr:
            return
        guard = cast(TextIO, _Guard(self, real))
        self._saved_stderr = sys.stderr
        sys.stderr = guard
        loggers = [logging.getLogger(), *(logger for logger in
                                          logging.Logger.manager.loggerDict.values()
                                          if isinstance(logger, logging.Logger))]
        for logger in loggers:
            for handler in logger.handlers:
                if isinstance(handler, logging.StreamHandler) and handler.stream is real:
                    handler.setStream(guard)
                    self._swapped.append(handler)

    def _unguard_stderr(self) -> None:
        if self._saved_stderr is None:
            return
        for handler in self._swapped:
            handler.setStream(self._saved_stderr)
        self._swapped.clear()
        sys.stderr, self._saved_stderr = self._saved_stderr, None


class _Guard:
    """Standard error while a progress line may show: the line cleared before each write, and not
    drawn again in the middle of a line that another write has begun."""

    def __init__(self, progress: Progress, stream: TextIO) -> None:
        self._progress = progress
        self._stream = stream

    def write(self, text: str) -> int:
        with self._progress._lock:
            self._progress._clear()
            written = self._stream.write(text)
            if text:
                self._progress._mid_line = not text.endswith("\n")
            return written

    def __getattr__(self, name: str) -> Any:
        return getattr(self._stream, name)
