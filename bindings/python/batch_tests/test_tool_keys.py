"""A worker verifies in its own process through the library, and runs the tool only for what the
library does not read (contacts) or word (a file it refuses): then with the circle keys on pipes,
a key never among its arguments or in a file. A folder or "-" among a task's names is that name's
error line, not the tool's walk."""

import json
import os
import stat

from orsena.batch.keys import CircleKey, Keys
from orsena.batch.worker import _Verifier

KEY = bytes(range(0x40, 0x60))
PIN = b"orsena speaker public key, ...\n" + bytes(range(0x60, 0x80)).hex().encode() + b"\n"


def test_keys_reach_the_tool_over_pipes_only(tmp_path, monkeypatch):
    # A stand-in for the tool that records its arguments and what each --circle-key path held;
    # a contacts file sends the run to it.
    record = tmp_path / "record.txt"
    fake = tmp_path / "orsena"
    fake.write_text(f"""#!/bin/sh
printf '%s\\n' "$@" > {record}
while [ $# -gt 0 ]; do
  if [ "$1" = --circle-key ] || [ "$1" = --pin ]; then ls -lL "$2" >> {record}.paths; od -An -tx1 "$2" >> {record}.keys; fi
  if [ "$1" = -- ]; then shift; for f in "$@"; do echo '{{"file":"'$f'","verdict":"Verified"}}'; done; exit 0; fi
  shift
done
""")
    fake.chmod(stat.S_IRWXU)
    monkeypatch.setenv("ORSENA_TOOL", str(fake))
    (tmp_path / "a.wav").write_bytes(b"")
    (tmp_path / "sub").mkdir()
    verifier = _Verifier(Keys(circle_keys=(CircleKey(KEY, 7), CircleKey(KEY[::-1], 9)),
                              pins=(PIN,), contacts="/shared/people"))
    outcomes = verifier.outcomes(str(tmp_path), ["a.wav", "sub", "-"])
    args = record.read_text()
    assert KEY.hex() not in args and KEY[::-1].hex() not in args and "speaker" not in args
    assert args.count("/dev/fd/") == 3 and "--key-id\n7\n" in args and "--key-id\n9\n" in args
    held = "".join((tmp_path / "record.txt.keys").read_text().split())
    assert held == KEY.hex() + KEY[::-1].hex() + PIN.hex()  # a key file's bytes, as given
    paths = (tmp_path / "record.txt.paths").read_text().splitlines()
    assert len(paths) == 3 and all(line.startswith("p") for line in paths), paths  # pipes
    assert [o[0] for o in outcomes] == ["VERIFIED", None, None]
    assert [json.loads(o[2]).get("error") for o in outcomes[1:]] == [
        "is a directory", "standard input cannot reach the workers"]
    assert sorted(os.listdir(tmp_path)) == ["a.wav", "orsena", "record.txt", "record.txt.keys",
                                            "record.txt.paths", "sub"]


def test_contact_options_reach_the_tool_as_arguments(tmp_path, monkeypatch):
    record = tmp_path / "record.txt"
    fake = tmp_path / "orsena"
    fake.write_text(f"""#!/bin/sh
printf '%s\\n' "$@" > {record}
while [ "$1" != -- ]; do shift; done; shift
for f in "$@"; do echo '{{"file":"'$f'","verdict":"Warning"}}'; done
""")
    fake.chmod(stat.S_IRWXU)
    monkeypatch.setenv("ORSENA_TOOL", str(fake))
    (tmp_path / "a.wav").write_bytes(b"")
    verifier = _Verifier(Keys(contacts="/shared/people", from_contact="Carol"))
    assert [o[0] for o in verifier.outcomes(str(tmp_path), ["a.wav"])] == ["WARNING"]
    args = record.read_text()
    assert "--contacts\n/shared/people\n" in args and "--from\nCarol\n" in args


def test_a_worker_verifies_in_its_own_process(tmp_path, monkeypatch):
    # A stand-in for the tool that records each run: without contacts, only the file the library
    # refuses (whose words, with what it holds, are the tool's) reaches it.
    from conftest import seal
    import orsena
    from orsena import SealMode

    record = tmp_path / "runs.txt"
    fake = tmp_path / "orsena"
    fake.write_text(f"""#!/bin/sh
while [ "$1" != -- ]; do shift; done; shift
echo "$@" >> {record}
for f in "$@"; do echo '{{"file":"'$f'","error":"words of the tool"}}'; done
""")
    fake.chmod(stat.S_IRWXU)
    monkeypatch.setenv("ORSENA_TOOL", str(fake))
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path / "no-config"))
    circle = bytes([0x11]) * 32
    (tmp_path / "sealed.wav").write_bytes(seal(SealMode.CIRCLE, circle,
                                               orsena.circle_key_id(circle)))
    (tmp_path / "refused.wav").write_bytes(b"these are not the bytes of a recording\n")
    verifier = _Verifier(Keys(circle_keys=(CircleKey(circle),)))
    outcomes = verifier.outcomes(str(tmp_path), ["sealed.wav", "missing.wav", "refused.wav"])
    assert record.read_text() == "refused.wav\n"
    lines = [json.loads(o[2]) for o in outcomes]
    assert [o[0] for o in outcomes] == ["VERIFIED", None, None]
    assert lines[0]["verdict"] == "Verified" and lines[0]["mode"] == "circle"
    assert lines[1] == {"file": "missing.wav", "error": "No such file or directory"}
    assert lines[2]["error"] == "words of the tool"
