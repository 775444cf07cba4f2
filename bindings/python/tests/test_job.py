"""The whole job through the binding: keys, sealing in both modes, verifying, tampering with one
sample, verifying again, and the verdicts."""

import dataclasses

import pytest

import orsena
from orsena import Contact, Report, SealCheck, SealMode, Trust, Verdict
from conftest import CIRCLE_KEY, RATE, SEED, make_wav, tamper


@pytest.mark.parametrize("mode", [SealMode.CIRCLE, SealMode.PUBLIC])
def test_seal_verify_tamper_decide(mode):
    wav = make_wav()
    public = orsena.public_key(SEED)
    if mode is SealMode.CIRCLE:
        key, key_id = CIRCLE_KEY, orsena.circle_key_id(CIRCLE_KEY)
        trust = Trust(circle_key=CIRCLE_KEY, circle_key_id=key_id)
    else:
        key, key_id = SEED, orsena.public_key_id(public)
        trust = Trust(pinned_public_key=public)

    sealed = orsena.seal_wav(wav, mode, key, key_id, 1766052000, 7, RATE)
    report = orsena.verify_wav(sealed, trust)
    assert (report.check, report.reason, report.mode) == (SealCheck.VALID, "none", mode.name.lower())
    assert (report.key_id, report.created_unix, report.counter) == (key_id, 1766052000, 7)
    assert (report.sample_rate, report.channels, report.n_frames) == (RATE, 1, 2 * RATE)
    assert (report.chunk_frames, report.n_chunks, report.modified_chunks) == (RATE, 2, [])
    assert report.embedded_public_key == (public if mode is SealMode.PUBLIC else None)
    assert orsena.decide(report.check) is Verdict.VERIFIED

    edited = orsena.verify_wav(tamper(sealed, RATE + 5), trust)
    assert (edited.check, edited.reason, edited.modified_chunks) == (SealCheck.INVALID, "modified", [1])
    assert orsena.decide(edited.check, Contact(always_seals=True, strict=False)) is Verdict.ALERT

    stranger = orsena.verify_wav(sealed, Trust())
    assert stranger.check is SealCheck.UNKNOWN_KEY
    assert orsena.decide(stranger.check, None) is Verdict.UNSEALED


def test_unsealed_file_and_contacts():
    report = orsena.verify_wav(make_wav(), Trust())
    assert (report.check, report.reason, report.mode, report.key_id) == (SealCheck.ABSENT, "no_manifest", None, None)
    assert orsena.decide(report.check) is Verdict.UNSEALED
    assert orsena.decide(report.check, Contact(always_seals=True, strict=False)) is Verdict.WARNING
    assert orsena.decide(report.check, Contact(always_seals=True, strict=True)) is Verdict.ALERT


def test_integers_keep_their_full_range():
    sealed = orsena.seal_wav(make_wav(RATE), SealMode.CIRCLE, CIRCLE_KEY, 2**32 - 1, 2**64 - 1,
                             2**32 - 1, 2**32 - 1)
    report = orsena.verify_wav(sealed, Trust(circle_key=CIRCLE_KEY, circle_key_id=2**32 - 1))
    assert report.check is SealCheck.VALID
    assert (report.key_id, report.created_unix, report.counter) == (2**32 - 1, 2**64 - 1, 2**32 - 1)
    assert (report.chunk_frames, report.n_chunks) == (2**32 - 1, 1)


@pytest.mark.parametrize("kind", [bytes, bytearray, memoryview])
def test_every_bytes_like_type_is_accepted(kind):
    wav = make_wav(RATE)
    sealed = orsena.seal_wav(kind(wav), SealMode.PUBLIC, kind(SEED), 0, 0, 0, RATE)
    assert isinstance(sealed, bytes)
    report = orsena.verify_wav(kind(sealed), Trust(pinned_public_key=kind(orsena.public_key(kind(SEED)))))
    assert report.check is SealCheck.VALID


def test_a_strided_or_typed_memoryview():
    wav = make_wav(RATE)
    words = memoryview(bytearray(wav)).cast("H")
    assert orsena.verify_wav(words, Trust()).check is SealCheck.ABSENT
    with pytest.raises(TypeError, match="^wav: the memoryview is not contiguous"):
        orsena.verify_wav(memoryview(wav)[::2], Trust())


def test_records_are_frozen_values_with_their_defaults():
    assert Trust() == Trust(circle_key=None, circle_key_id=0, pinned_public_key=None)
    with pytest.raises(dataclasses.FrozenInstanceError):
        Trust().circle_key_id = 1
    assert [f.name for f in dataclasses.fields(Report)][:3] == ["check", "reason", "mode"]
    assert [m.name for m in SealCheck] == ["VALID", "INVALID", "UNKNOWN_KEY", "ABSENT"]
    assert orsena.seal_wav.__doc__.startswith("Seals a 16-bit PCM WAV file and returns the sealed bytes.")
    assert "Pass no contact when the speaker\n    is not a known contact." in orsena.decide.__doc__


def test_secrets_stay_out_of_reprs_and_messages():
    key = bytes(range(200, 232))
    shown = repr(Trust(circle_key=key, circle_key_id=5))
    assert shown == "Trust(circle_key=<secret>, circle_key_id=5, pinned_public_key=None)"
    for call in (lambda: orsena.seal_wav(b"not a wav", SealMode.CIRCLE, key[:31], 0, 0, 0, 1),
                 lambda: orsena.seal_wav(make_wav(10), SealMode.CIRCLE, key, 0, 0, 0, 0),
                 lambda: orsena.verify_wav(b"", Trust(circle_key=key[:7]))):
        with pytest.raises(orsena.OrsenaError) as caught:
            call()
        for text in (str(caught.value), repr(caught.value)):
            assert key[:7].hex() not in text and repr(key[:7])[2:-1] not in text
