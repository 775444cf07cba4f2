"""python3 -m orsena.batch verify: the arguments of `orsena verify`, and where to run. Nothing here
needs Dask until a run starts, so that --help and every refusal work without it."""

from __future__ import annotations

import argparse
import contextlib
import os
import sys
from typing import TYPE_CHECKING, Any, BinaryIO, Iterator, NoReturn, Optional, Sequence, Union

from .inputs import inputs, listed
from .keys import Keys, Refused, ToolSaid, checked, contacts_path
from .names import printable
from .progress import Progress
from .tool import ERROR, NoTool, tool_path

if TYPE_CHECKING:
    from distributed import Client

USAGE = ("python3 -m orsena.batch verify [FILE|FOLDER]... [--files-from LISTING]... "
         "[--circle-key FILE [--key-id ID]]... [--pin KEY]... [--contacts FILE] [--from NAME] "
         "[--always-seals [--strict]] [--ordered] [--scheduler ADDRESS [--insecure] | --workers N] "
         "[--batch N]")

EPILOG = ("Every contact of the contacts file is trusted beside the keys given, as by orsena verify: "
          "--contacts FILE, else $XDG_CONFIG_HOME/orsena/contacts (~/.config/orsena/contacts) when "
          "it exists (orsena contacts path); it is read here and its contacts given to the workers. "
          "The workers run the orsena tool that "
          "was installed with this package (beside it, in the same prefix or environment), or the "
          "one ORSENA_TOOL names. Exit status as orsena verify's: 0 all verified, 1 an alert or a "
          "warning, 2 unsealed, 3 a usage or file error or a failed run. docs/batch.md has more.")


def complain(what: str, why: str) -> None:
    print(f"orsena.batch: {printable(what)}: {why}", file=sys.stderr, flush=True)


def _warn(what: str, why: str) -> None:
    complain(f"warning: {what}", why)


class _InOrder(argparse.Action):
    """Keeps --circle-key and --key-id in the order given: each --key-id names the id of the
    --circle-key just before it."""

    def __call__(self, parser: argparse.ArgumentParser, namespace: argparse.Namespace,
                 value: Union[str, Sequence[Any], None],
                 option_string: Optional[str] = None) -> None:
        namespace.circles.append((option_string, value))


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        # A usage error exits with 3, as the tool's do: 2 means a file is unsealed.
        self.print_usage(sys.stderr)
        complain("verify", message)
        sys.exit(ERROR)


def _parser() -> argparse.ArgumentParser:
    p = _Parser(
        prog="python3 -m orsena.batch", usage=USAGE,
        description="Verifies recordings on a Dask cluster through the orsena Python binding and "
                    "writes what `orsena verify --json` writes for each, then a summary line.")
    sub = p.add_subparsers(dest="command", required=True)
    v = sub.add_parser("verify", usage=USAGE, epilog=EPILOG,
                       description="Verifies recordings on a Dask cluster with the orsena tool and "
                                   "writes, for each, the line `orsena verify --json` writes, then "
                                   "a summary line.")
    v.set_defaults(circles=[])
    v.add_argument("names", nargs="*", metavar="FILE|FOLDER")
    v.add_argument("--files-from", action="append", default=[], metavar="LISTING",
                   help="a file listing paths, one per line (- for standard input)")
    v.add_argument("--circle-key", action=_InOrder, metavar="FILE", help="a circle key file")
    v.add_argument("--key-id", action=_InOrder, metavar="ID",
                   help="the id the --circle-key before it answers to")
    v.add_argument("--pin", action="append", default=[], metavar="KEY",
                   help="a trusted public key: 64 hex digits, or a public key file")
    v.add_argument("--contacts", metavar="FILE",
                   help="the contacts file to trust (default: "
                        "$XDG_CONFIG_HOME/orsena/contacts, when it exists)")
    v.add_argument("--from", dest="from_contact", metavar="NAME",
                   help="the contact the files are said to come from, whose options judge a "
                        "missing seal or a stranger's key")
    v.add_argument("--always-seals", action="store_true",
                   help="the speaker always seals: a missing seal is a warning, a stranger's key "
                        "an alert")
    v.add_argument("--strict", action="store_true",
                   help="with --always-seals: a missing seal is an alert")
    v.add_argument("--ordered", action="store_true", help="write the lines in input order")
    v.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler")
    v.add_argument("--insecure", action="store_true",
                   help="allow a plain tcp:// scheduler that is not on this machine's loopback")
    v.add_argument("--workers", type=int, metavar="N",
                   help="worker processes of the local cluster (default: one per core)")
    v.add_argument("--batch", type=int, metavar="N",
                   help="files per task (default: as many as take a worker about 0.1 s)")
    return p


def _keys(args: argparse.Namespace) -> Keys:
    tool = tool_path()
    return checked(tool, args.circles, args.pin, args.always_seals, args.strict,
                   contacts_path(tool, args.contacts), args.from_contact)


def _names(args: argparse.Namespace, listings: list[BinaryIO]) -> Iterator[str]:
    yield from args.names
    for f in listings:
        yield from listed(f)


class _NoCluster(Exception):
    """No cluster to run on: a scheduler address that cannot be used or reached, or a local
    cluster that could not start. `what` is the address or "local cluster"."""

    def __init__(self, what: str, why: str) -> None:
        super().__init__(why)
        self.what, self.why = what, why


SCHEMES = ("tcp", "tls", "inproc", "ucx", "ws", "wss")


def check_scheduler(address: str, insecure: bool) -> None:
    """Refuses, before anything connects, an address Dask would fail on with a traceback, and a
    plain tcp:// scheduler beyond this machine's loopback unless `insecure`: the circle keys
    travel to the workers through it, unencrypted and to anyone who connects."""
    import ipaddress
    import socket

    scheme, sep, rest = address.partition("://")
    if not sep:
        scheme, rest = "tcp", address
    if scheme not in SCHEMES:
        raise _NoCluster(address, f"unknown scheme {scheme}://; a Dask scheduler's address is "
                                  "tcp://HOST:PORT or tls://HOST:PORT")
    if scheme not in ("tcp", "tls"):
        return
    host, colon, port = rest.rpartition(":")
    if not colon or not port.isdigit() or not 0 < int(port) < 65536 or not host:
        raise _NoCluster(address, "needs a host and a port, such as tcp://HOST:8786")
    host = host.strip("[]")
    if scheme == "tls":
        import dask

        tls = dask.config.get("distributed.comm.tls", {})
        if not (tls.get("ca-file") and (tls.get("client") or {}).get("cert")):
            raise _NoCluster(address, "tls:// needs the cluster's certificates: set "
                                      "DASK_DISTRIBUTED__COMM__TLS__CA_FILE, "
                                      "DASK_DISTRIBUTED__COMM__TLS__CLIENT__CERT and "
                                      "DASK_DISTRIBUTED__COMM__TLS__CLIENT__KEY")
        return
    if insecure:
        return
    try:
        # An address of a family this Python was built without comes as no text (a number and
        # bytes): it is not known to be the loopback.
        found = {ipaddress.ip_address(a[4][0].split("%")[0]) if isinstance(a[4][0], str) else None
                 for a in socket.getaddrinfo(host, int(port), proto=socket.IPPROTO_TCP)}
    except (OSError, ValueError) as e:
        raise _NoCluster(address, f"cannot resolve {host}: {e}") from None
    if not all(a is not None and a.is_loopback for a in found):
        raise _NoCluster(address, "a plain tcp:// scheduler beyond this machine is neither "
                                  "encrypted nor authenticated, and the circle keys would travel "
                                  "through it: use tls:// (see docs/batch.md), or --insecure on a "
                                  "network you trust")


@contextlib.contextmanager
def _client(args: argparse.Namespace) -> Iterator[Client]:
    from distributed import Client

    from .cluster import private_cluster

    import logging

    with contextlib.ExitStack() as stack:
        # Dask logs each failure to start with its traceback, and then raises it: it is said once,
        # in one line, below.
        quiet = [logging.getLogger(name) for name in ("distributed", "asyncio")]
        levels = [q.level for q in quiet]
        for q in quiet:
            q.setLevel(logging.CRITICAL)
        try:
            if args.scheduler:
                client = stack.enter_context(
                    Client(args.scheduler))  # type: ignore[no-untyped-call]
            else:
                cluster = stack.enter_context(private_cluster(args.workers or os.cpu_count() or 1))
                client = stack.enter_context(Client(cluster))  # type: ignore[no-untyped-call]
        except Exception as e:  # whatever stops a cluster from starting, it is no verdict
            cause = e.__cause__ if str(e).endswith("failed to start.") and e.__cause__ else e
            text = str(cause).strip()
            why = text.splitlines()[-1] if text else type(cause).__name__
            raise _NoCluster(args.scheduler or "local cluster", why) from None
        finally:
            for q, level in zip(quiet, levels):
                q.setLevel(level)
        try:
            yield client
        finally:
            # Closing, Dask logs each connection it closes as news; it is none here.
            for q in quiet:
                q.setLevel(logging.CRITICAL)
            stack.close()
            for q, level in zip(quiet, levels):
                q.setLevel(level)


class _Signalled(BaseException):
    """SIGTERM or SIGHUP, raised where the run is, so that it ends as on SIGINT: the keys plugin
    removed from the scheduler (which would otherwise hand the keys to every worker that joins
    later) and the local cluster stopped."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


def _raise_signal(signum: int, frame: object) -> None:
    raise _Signalled(signum)


@contextlib.contextmanager
def _ended_by_signals() -> Iterator[None]:
    import signal
    import threading

    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = {s: signal.signal(s, _raise_signal) for s in (signal.SIGTERM, signal.SIGHUP)}
    try:
        yield
    finally:
        for s, handler in previous.items():
            signal.signal(s, handler)


def main(argv: Optional[list[str]] = None) -> int:
    try:
        with _ended_by_signals():
            return _main(argv)
    except NoTool as e:
        complain("verify", str(e))
        return ERROR
    except ModuleNotFoundError as e:
        if e.name != "distributed" and not (e.name or "").startswith(("distributed.", "dask")):
            raise
        from . import MISSING

        print(MISSING, file=sys.stderr, flush=True)
        return ERROR
    except Exception as e:  # a failure of the run, not a verdict: one line, as every other
        complain("verify", f"the run failed: {type(e).__name__}: {e}")
        return ERROR
    except _Signalled as e:
        import signal

        # Cleaned up; now end as the signal ends a program, for whoever sent it.
        sys.stdout.flush()
        signal.signal(e.signum, signal.SIG_DFL)
        os.kill(os.getpid(), e.signum)
        return 128 + e.signum


def _main(argv: Optional[list[str]]) -> int:
    args = _parser().parse_args(argv)
    try:
        if not args.names and not args.files_from:
            raise Refused("needs a file to verify")
        if any(n is not None and n < 1 for n in (args.batch, args.workers)):
            raise Refused("--batch and --workers take a number above 0")
        if args.scheduler and args.workers:
            raise Refused("--workers sizes the local cluster; --scheduler names one that runs")
        if args.insecure and not args.scheduler:
            raise Refused("--insecure goes with --scheduler; the local cluster is always secured")
        if args.scheduler:
            check_scheduler(args.scheduler, args.insecure)
        keys = _keys(args)
        if "-" in args.names:
            raise Refused("standard input cannot reach the workers: name files, or give a "
                          "listing with --files-from -")
    except Refused as e:
        complain(e.what, e.why)
        return ERROR
    except _NoCluster as e:
        complain(e.what, e.why)
        return ERROR
    except ToolSaid as e:
        sys.stderr.write(e.text)
        return ERROR
    with contextlib.ExitStack() as stack:
        listings: list[BinaryIO] = []
        for path in args.files_from:
            try:
                listings.append(sys.stdin.buffer if path == "-" else
                                stack.enter_context(open(path, "rb")))
            except OSError as e:
                complain(path, e.strerror or str(e))
                return ERROR
        from .run import verify

        try:
            with _client(args) as client:
                tally = verify(client, inputs(_names(args, listings)), keys, sys.stdout.buffer,
                               ordered=args.ordered, batch_size=args.batch, complain=complain,
                               progress=Progress.on_terminal())
        except BrokenPipeError:
            return ERROR  # the reader has gone: nobody is left to tell
        except _NoCluster as e:
            complain(e.what, e.why)
            return ERROR
        except OSError as e:
            # Output that cannot be written, a listing that cannot be read, a scheduler that
            # cannot be reached: the run failed, which is no verdict.
            complain(e.filename or "verify", e.strerror or str(e))
            return ERROR
    return tally.status
