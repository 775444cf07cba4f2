"""Every case of the table the tool's JSON lines define (tests/cases/make_cases.py), verified
through this package: its keys read from the tool's key files through the library, its contacts
and claims passed as they are. Each field of the tool's line must come out the same."""

import json
import os
import shutil
import subprocess
import sys

import pytest

import orsena
from conftest import PYTHON

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.environ.get("ORSENA_TOOL") or shutil.which("orsena")


def _table():
    folder = os.environ.get("ORSENA_CASES")
    if not folder:
        return None, []
    if not os.path.exists(os.path.join(folder, "cases.json")) and TOOL:
        subprocess.run([PYTHON, os.path.join(HERE, "..", "..", "..", "tests", "cases",
                                                     "make_cases.py"), TOOL, folder], check=True)
    with open(os.path.join(folder, "cases.json")) as f:
        return folder, json.load(f)


FOLDER, CASES = _table()
SEALINGS = json.load(open(os.path.join(FOLDER, "seal_cases.json"))) if FOLDER else []


@pytest.mark.skipif(not SEALINGS, reason="no case table (ORSENA_CASES) was made for this run")
@pytest.mark.parametrize("case", SEALINGS, ids=[c["name"] for c in SEALINGS])
def test_every_sealing_gives_the_tools_file(case, tmp_path):
    kind = orsena.KeyKind.CIRCLE_KEY if case["circle"] else orsena.KeyKind.SPEAKER_SEED
    key = orsena.read_key(os.path.join(FOLDER, case["key_file"]), kind).key
    options = dict(circle_key=key) if case["circle"] else dict(seed=key)
    options.update(key_id=case["key_id"], chunk_frames=case["chunk_frames"],
                   replace_seal=case["replace"], created_unix=case["created_unix"])
    src = os.path.join(FOLDER, case["file"])
    out = tmp_path / "sealed.wav"
    wav = open(src, "rb").read()
    if "refused" in case["expected"]:
        for call in (lambda: orsena.seal(wav, **options), lambda: orsena.seal_file(src, out, **options)):
            with pytest.raises(orsena.AlreadySealed) as e:
                call()
            assert str(e.value) == case["expected"]["refused"] + "; replace_seal=True replaces it"
        assert not out.exists()
        return
    expected = open(os.path.join(FOLDER, case["expected"]["sealed"]), "rb").read()
    assert orsena.seal(wav, **options) == expected
    orsena.seal_file(src, out, **options)
    assert out.read_bytes() == expected


@pytest.mark.skipif(not CASES, reason="no case table (ORSENA_CASES) was made for this run")
@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_every_case_gives_the_tools_line(case):
    def key(name):
        return orsena.read_key(os.path.join(FOLDER, name), orsena.KeyKind.CIRCLE_KEY).key

    circles = [key(c["key_file"]) if c["key_id"] is None else (key(c["key_file"]), c["key_id"])
               for c in case["circle_keys"]]
    contacts = [orsena.ContactKey(name=c["name"], always_seals=c["always_seals"], strict=c["strict"],
                                  **({"public_key": bytes.fromhex(c["public_key"])} if "public_key" in c
                                     else {"circle_key": key(c["key_file"])}))
                for c in case["contacts"]]
    options = orsena.Contact(always_seals=True, strict=case["strict"]) if case["always_seals"] else None
    seal = None
    if case.get("seal"):
        with open(os.path.join(FOLDER, case["seal"]), "rb") as f:
            seal = f.read()
    v = orsena.verify_file(os.path.join(FOLDER, case["file"]), circle_keys=circles,
                           pinned_public_keys=[bytes.fromhex(p) for p in case["pins"]],
                           contact=options, contacts=contacts, claimed=case["claimed"], seal=seal)
    want = case["expected"]
    r = v.report
    got = {
        "verdict": "".join(w.capitalize() for w in v.verdict.name.split("_")),
        "check": "".join(w.capitalize() for w in r.check.name.split("_")),
        "reason": r.reason, "mode": r.mode, "key_id": r.key_id, "created_unix": r.created_unix,
        "counter": r.counter, "sample_rate": r.sample_rate, "channels": r.channels,
        "n_frames": r.n_frames, "chunk_frames": r.chunk_frames, "n_chunks": r.n_chunks,
        "authenticated": r.authenticated, "authenticator_valid": r.authenticator_valid,
        "content_matches": r.content_matches, "modified_chunks": r.modified_chunks,
        "modified_ranges": [{"first_chunk": m.first_chunk, "last_chunk": m.last_chunk,
                             "start_seconds": m.start_seconds, "end_seconds": m.end_seconds}
                            for m in v.modified_ranges],
        "embedded_public_key": r.embedded_public_key.hex() if r.embedded_public_key else None,
        "contact": v.contact,
    }
    if v.refuted_claim is not None:
        got["refuted_claim"] = v.refuted_claim
    if v.excerpt is not None:
        e = v.excerpt
        got["excerpt"] = {"first_chunk": e.first_chunk, "n_chunks": e.n_chunks,
                          "of_chunks": e.of_chunks, "start_seconds": e.start_seconds,
                          "end_seconds": e.end_seconds, "of_seconds": e.of_seconds}
    assert got == want
