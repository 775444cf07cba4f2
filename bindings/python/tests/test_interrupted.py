"""An exception that lands just after the library's call returns (a signal handler's:
KeyboardInterrupt, a timeout's alarm) loses no buffer: the result is released all the same, and
an argument buffer the library already took is never released twice."""

import gc

import pytest

import orsena
from orsena import SealMode, Trust
from conftest import CIRCLE_KEY, SEED, make_wav

WAV = make_wav(1600)


class Interrupted(BaseException):
    pass


@pytest.mark.parametrize("op, call", [
    ("seal_wav", lambda: orsena.seal_wav(WAV, SealMode.PUBLIC, SEED, 0, 0, 0, 1600)),
    ("verify_wav", lambda: orsena.verify_wav(WAV, Trust(circle_key=CIRCLE_KEY))),
    ("public_key", lambda: orsena.public_key(SEED)),
])
def test_a_result_is_released_when_an_exception_lands_after_the_call(monkeypatch, op, call):
    lib = orsena._lib
    real, real_free = lib._ops[op], lib._free
    returned, released = [], []

    def interrupted(*args):
        out = real(*args)
        returned.append(out.data)
        raise Interrupted  # as a signal handler would, before the caller stores the result

    def counting_free(buf, status):
        released.append(buf.data)
        return real_free(buf, status)

    monkeypatch.setitem(lib._ops, op, interrupted)
    monkeypatch.setattr(lib, "_free", counting_free)
    with pytest.raises(Interrupted):
        call()
    gc.collect()
    assert returned and returned[0] is not None
    # The result once; the arguments never, as the library took them.
    assert released == [returned[0]]


def test_a_piece_is_released_once_when_an_exception_lands_after_its_call(monkeypatch, tmp_path):
    # verify_file reads each piece of the audio into the result of the call before: one buffer
    # goes to the library and comes back, piece after piece, and must be released exactly once.
    monkeypatch.setattr(orsena._safe, "_AUDIO_PIECE", 3000)
    monkeypatch.setattr(orsena._safe, "_spare_buffers", [])
    path = tmp_path / "pieces.wav"
    path.write_bytes(orsena.seal(make_wav(), circle_key=CIRCLE_KEY, chunk_frames=1000))
    lib = orsena._ext._lib
    real, real_free = lib._ops["chunk_digests"], lib._free
    returned, released = [], []

    def interrupted(*args):
        out = real(*args)
        if not returned:
            released.clear()  # what the steps before the audio released
        returned.append(out.data)
        if len(returned) == 3:
            raise Interrupted
        return out

    def counting_free(buf, status):
        released.append(buf.data)
        return real_free(buf, status)

    monkeypatch.setitem(lib._ops, "chunk_digests", interrupted)
    monkeypatch.setattr(lib, "_free", counting_free)
    with pytest.raises(Interrupted):
        orsena.verify_file(path, circle_keys=[CIRCLE_KEY])
    gc.collect()
    assert released == [returned[-1]]
    assert orsena._safe._spare_buffers == []
