"""Failures: every error variant as its exception with the library's reason, the library's
internal failures as InternalError, and values refused in Python before any library buffer
exists."""

import pytest

import orsena
from orsena import OrsenaError, SealCheck, SealMode, Trust
from orsena import _runtime
from conftest import SEED, make_wav

WAV = make_wav(1000)
EMPTY = make_wav(0)


@pytest.mark.parametrize(
    "call, variant, reason",
    [
        (lambda: orsena.public_key(SEED[:31]), OrsenaError.InvalidArgument, "seed must be 32 bytes, got 31"),
        (lambda: orsena.public_key_id(bytes(33)), OrsenaError.InvalidArgument, "public_key must be 32 bytes, got 33"),
        (lambda: orsena.circle_key_id(b""), OrsenaError.InvalidArgument, "key must be 32 bytes, got 0"),
        (lambda: orsena.seal_wav(WAV, SealMode.PUBLIC, bytes(64), 0, 0, 0, 1), OrsenaError.InvalidArgument,
         "key must be 32 bytes, got 64"),
        (lambda: orsena.verify_wav(WAV, Trust(pinned_public_key=b"x")), OrsenaError.InvalidArgument,
         "pinned_public_key must be 32 bytes, got 1"),
        (lambda: orsena.seal_wav(EMPTY, SealMode.CIRCLE, SEED, 0, 0, 0, 1), OrsenaError.File, "the audio is empty"),
        (lambda: orsena.verify_wav(b"RIFF", Trust()), OrsenaError.File, "file is too short to be a WAV file"),
    ],
)
def test_each_error_variant_arrives_as_its_exception(call, variant, reason):
    with pytest.raises(OrsenaError) as caught:
        call()
    assert type(caught.value) is variant
    assert caught.value.reason == reason and str(caught.value) == reason
    assert not isinstance(caught.value, orsena.InternalError)


def test_an_internal_failure_carries_the_librarys_message():
    # No argument the binding encodes fails to decode, so this one is handed to the runtime
    # directly: a SealCheck cut to three bytes.
    cut = _runtime._EncodedArg(bytearray(b"\0\0\0"))
    none = _runtime._EncodedArg(bytearray(b"\0"))
    with pytest.raises(orsena.InternalError) as caught:
        orsena._lib.call("decide", (cut, none), None, None)
    assert caught.value.message == "Failed to convert arg 'check':\nnot enough bytes remaining in buffer (3 < 4)"
    assert not isinstance(caught.value, OrsenaError)


def _seal(**changes):
    args = dict(wav=WAV, mode=SealMode.CIRCLE, key=SEED, key_id=0, created_unix=0, counter=0, chunk_frames=1)
    args.update(changes)
    return lambda: orsena.seal_wav(**args)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (_seal(key_id=2**32), OverflowError, "key_id: 4294967296 is out of range (0 to 4294967295)"),
        (_seal(key_id=-1), OverflowError, "key_id: -1 is out of range (0 to 4294967295)"),
        (_seal(created_unix=2**64), OverflowError,
         "created_unix: 18446744073709551616 is out of range (0 to 18446744073709551615)"),
        (_seal(counter=-2**40), OverflowError, "counter: -1099511627776 is out of range (0 to 4294967295)"),
        (_seal(chunk_frames=2**32), OverflowError, "chunk_frames: 4294967296 is out of range (0 to 4294967295)"),
        (_seal(key_id=True), TypeError, "key_id: expected an integer, got bool"),
        (_seal(counter=1.0), TypeError, "counter: expected an integer, got float"),
        (_seal(mode="circle"), TypeError, "mode: expected SealMode, got str"),
        (_seal(mode=SealCheck.VALID), TypeError, "mode: expected SealMode, got SealCheck"),
        (_seal(wav="RIFF"), TypeError, "wav: expected bytes, bytearray or memoryview, got str"),
        (_seal(key=None), TypeError, "key: expected bytes, bytearray or memoryview, got NoneType"),
        (lambda: orsena.verify_wav(WAV, Trust(circle_key_id=2**32)), OverflowError,
         "trust.circle_key_id: 4294967296 is out of range (0 to 4294967295)"),
        (lambda: orsena.verify_wav(WAV, Trust(circle_key="secret")), TypeError,
         "trust.circle_key: expected bytes, bytearray or memoryview, got str"),
        (lambda: orsena.verify_wav(WAV, None), TypeError, "trust: expected Trust, got NoneType"),
        (lambda: orsena.decide(1), TypeError, "check: expected SealCheck, got int"),
        (lambda: orsena.decide(SealCheck.VALID, orsena.Contact(1, False)), TypeError,
         "contact.always_seals: expected a bool, got int"),
    ],
)
def test_values_out_of_range_or_type_are_refused_before_any_buffer(monkeypatch, call, error, message):
    allocated = []
    monkeypatch.setattr(orsena._lib, "alloc", lambda *a: allocated.append(a))
    monkeypatch.setattr(orsena._lib, "from_bytes", lambda *a: allocated.append(a))
    with pytest.raises(error) as caught:
        call()
    assert str(caught.value) == message
    assert allocated == []
