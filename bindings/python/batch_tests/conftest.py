"""One local Dask cluster for all the tests of orsena.batch (starting one costs seconds), as a run
starts it: on 127.0.0.1 only, with no dashboard; recordings sealed here from the repository's
voice sample; the tool (ORSENA_TOOL, set by CMake) to compare with."""

import os
import subprocess
import sys
from pathlib import Path

import dask
import pytest
from distributed import Client

import orsena
from orsena import SealMode
from orsena.batch.cluster import local_cluster

VOICE = Path(__file__).resolve().parents[3] / "tests" / "data" / "voice_16k.wav"
RATE = 16000
WORKERS = 3
TIMEOUT = 120  # seconds for any one command: a hung cluster fails the test, never the run


@pytest.fixture(scope="session")
def cluster():
    # A worker killed while the scheduler fetches a result from it leaves the scheduler retrying
    # the connection until this timeout (30 s by default) before it runs the task again; on the
    # loopback a connection takes far less.
    with dask.config.set({"distributed.comm.timeouts.connect": "3s"}), \
            local_cluster(WORKERS) as c:
        yield c


@pytest.fixture(scope="session")
def client(cluster):
    with Client(cluster, timeout=TIMEOUT) as c:
        yield c


@pytest.fixture(scope="session")
def tool():
    return os.environ["ORSENA_TOOL"]


def voice() -> bytes:
    return VOICE.read_bytes()


def seal(mode: SealMode, key: bytes, key_id: int = 0, chunk_frames: int = RATE,
         wav: bytes = b"") -> bytes:
    return orsena.seal_wav(wav or voice(), mode, key, key_id, 1766052000, 7, chunk_frames)


def change_frames(wav: bytes, *frames: int) -> bytes:
    """The file with one bit of each of these samples (mono) changed."""
    at = wav.index(b"data") + 8
    edited = bytearray(wav)
    for f in frames:
        edited[at + 2 * f] ^= 0x01
    return bytes(edited)


def run(argv: list, cwd: Path) -> subprocess.CompletedProcess:
    return subprocess.run(argv, cwd=cwd, capture_output=True, timeout=TIMEOUT)


def batch(args: list, cwd: Path, scheduler: str = "") -> subprocess.CompletedProcess:
    where = ["--scheduler", scheduler] if scheduler else []
    return run([sys.executable, "-m", "orsena.batch", "verify", *args, *where], cwd)


def split_summary(stdout: bytes) -> tuple[list[bytes], bytes]:
    lines = stdout.splitlines(keepends=True)
    return lines[:-1], lines[-1] if lines else b""
