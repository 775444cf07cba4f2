"""Resources over many calls: every library buffer is released on every path, and the binding
may be called from several threads at once."""

import ctypes
import gc
import threading

import pytest

import orsena
from orsena import Contact, OrsenaError, SealCheck, SealMode, Trust, Verdict
from orsena import _runtime
from conftest import CIRCLE_KEY, RATE, SEED, make_wav


class _Mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
                 "fordblks", "keepcost")]


_libc = ctypes.CDLL(None)
_libc.mallinfo2.restype = _Mallinfo2


def heap_in_use() -> int:
    """Bytes the process holds from malloc, the library's buffers included."""
    gc.collect()
    info = _libc.mallinfo2()
    return info.uordblks + info.hblkhd


class Interrupted(Exception):
    pass


def test_no_buffer_is_left_behind_over_thousands_of_calls(monkeypatch):
    wav = make_wav(32000)  # 64 KiB: a leaked argument or result shows at once
    sealed = orsena.seal_wav(wav, SealMode.CIRCLE, CIRCLE_KEY, 1, 0, 0, RATE)
    trust = Trust(circle_key=CIRCLE_KEY, circle_key_id=1)
    to_buffer = _runtime._EncodedArg.to_buffer

    def interrupted_after_wav(self, lib, status):
        raise Interrupted  # the wav buffer already exists when the mode argument fails

    def calls():
        assert orsena.verify_wav(sealed, trust).check is SealCheck.VALID
        assert len(orsena.seal_wav(wav, SealMode.PUBLIC, SEED, 0, 0, 0, RATE)) > len(wav)
        assert orsena.decide(SealCheck.ABSENT, Contact(True, False)) is Verdict.WARNING
        for failing in (lambda: orsena.seal_wav(wav, SealMode.CIRCLE, SEED[:31], 0, 0, 0, RATE),
                        lambda: orsena.verify_wav(wav[:-1], Trust(circle_key=CIRCLE_KEY[:5])),
                        lambda: orsena.verify_wav(wav[:30], trust),
                        lambda: orsena.seal_wav(wav, SealMode.CIRCLE, SEED, 0, 0, 0, 0)):
            with pytest.raises(OrsenaError):
                failing()
        with pytest.raises(orsena.InternalError):
            orsena._lib.call("verify_wav", (_runtime.byte_string_arg(wav, "wav"),
                                            _runtime._EncodedArg(bytearray(b"\2"))), None, None)
        monkeypatch.setattr(_runtime._EncodedArg, "to_buffer", interrupted_after_wav)
        with pytest.raises(Interrupted):
            orsena.seal_wav(wav, SealMode.CIRCLE, SEED, 0, 0, 0, RATE)
        monkeypatch.setattr(_runtime._EncodedArg, "to_buffer", to_buffer)

    for _ in range(100):
        calls()
    before = heap_in_use()
    for _ in range(400):  # 4,000 calls, six in ten failing; each loses 64 KiB if a buffer leaks
        calls()
    grown = heap_in_use() - before
    assert grown < 4 << 20, f"the heap grew by {grown} bytes"


def test_calls_from_several_threads_at_once():
    wav = make_wav(RATE)
    sealed = {m: orsena.seal_wav(wav, m, CIRCLE_KEY if m is SealMode.CIRCLE else SEED, 3, 0, 0, 800)
              for m in SealMode}
    trust = Trust(circle_key=CIRCLE_KEY, circle_key_id=3, pinned_public_key=orsena.public_key(SEED))
    failures = []

    def worker(mode):
        try:
            for _ in range(50):
                report = orsena.verify_wav(sealed[mode], trust)
                assert (report.check, report.mode, report.n_chunks) == (SealCheck.VALID, mode.name.lower(), 20)
                assert orsena.decide(report.check) is Verdict.VERIFIED
                with pytest.raises(OrsenaError.InvalidArgument):
                    orsena.public_key(b"")
        except BaseException as e:  # reported on the main thread
            failures.append(e)

    threads = [threading.Thread(target=worker, args=(m,)) for m in list(SealMode) * 4]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
