"""An exception that leaves the package while a key is in play leaves no frame that holds the key
in a local, for a traceback that shows locals (pytest -l, error reporters) to print."""

import pytest

import orsena
from orsena import SealMode, Trust
from conftest import make_wav

KEY = bytes(range(0x40, 0x60))  # a fixture, never a key to use
SHOWN = repr(KEY)[2:14]  # how its bytes appear in any repr that holds them
WAV = make_wav(1600)


@pytest.mark.parametrize("call, error", [
    (lambda: orsena.verify_wav(WAV, Trust(circle_key=KEY, circle_key_id=2**32)), OverflowError),
    (lambda: orsena.verify_wav(WAV, Trust(circle_key=KEY, pinned_public_key="x")), TypeError),
    (lambda: orsena.seal_wav(WAV, SealMode.CIRCLE, KEY, 2**32, 0, 0, 1), OverflowError),
    (lambda: orsena.seal_wav(b"not a WAV", SealMode.CIRCLE, KEY, 0, 0, 0, 1), orsena.OrsenaError),
    (lambda: orsena.public_key(KEY[:31]), orsena.OrsenaError),
    (lambda: orsena.verify(b"not a WAV", circle_keys=[KEY, (KEY, 3)]), orsena.OrsenaError),
    (lambda: orsena.seal(b"not a WAV", circle_key=KEY), orsena.OrsenaError),
    (lambda: orsena.seal(WAV, circle_key=KEY, key_id=2**32), OverflowError),
    (lambda: orsena.seal_file("/nonexistent/in.wav", "/nonexistent/out.wav", seed=KEY),
     FileNotFoundError),
    (lambda: orsena.verify_file("/nonexistent/in.wav", circle_keys=[KEY]), FileNotFoundError),
    (lambda: Trust.for_circle(KEY[:31]), orsena.OrsenaError),
], ids=lambda v: None if callable(v) else v.__name__)
def test_no_frame_holds_the_key(call, error):
    with pytest.raises(error) as caught:
        call()
    tb = caught.value.__traceback__
    while tb is not None:
        frame = tb.tb_frame
        if frame.f_code.co_filename != __file__:  # this test's own frames hold it, as a user's do
            held = [name for name, v in frame.f_locals.items() if SHOWN in repr(v)]
            assert not held, f"{frame.f_code.co_name} holds the key in {held}"
        tb = tb.tb_next
