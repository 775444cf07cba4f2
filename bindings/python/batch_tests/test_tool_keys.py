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
    # The contacts the client read: the file the library refuses goes to the tool with them.
    from orsena import _ext
    carol = _ext.ContactKey(name="Carol", public_key=bytes(range(0x60, 0x80)))
    verifier = _Verifier(Keys(contacts="/shared/people", from_contact="Carol", contact_keys=(carol,)))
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


def test_a_run_with_contacts_verifies_in_the_workers_process(tmp_path, monkeypatch):
    # The contacts file is read through the library on the client, the circle's key file with
    # it; a worker then verifies with the contacts' keys in memory and names the contact, and the
    # tool (a stand-in that records each run) is given only the file the library refuses.
    from conftest import seal
    import orsena
    from orsena import SealMode
    from orsena.batch.keys import read_contacts

    record = tmp_path / "runs.txt"
    fake = tmp_path / "orsena"
    fake.write_text(f"""#!/bin/sh
printf '%s\\n' "$@" > {record}.args
echo "$XDG_CONFIG_HOME" > {record}.config
while [ "$1" != -- ]; do shift; done; shift
echo "$@" >> {record}
for f in "$@"; do echo '{{"file":"'$f'","error":"words of the tool"}}'; done
""")
    fake.chmod(stat.S_IRWXU)
    monkeypatch.setenv("ORSENA_TOOL", str(fake))
    circle = bytes([0x22]) * 32
    (tmp_path / "team.key").write_bytes(circle.hex().encode() + b"\n")
    people = tmp_path / "people"
    people.write_text(f"Carol speaker {orsena.public_key(bytes(32)).hex()} always-seals\n"
                      "Team circle team.key key-id=77\n")
    (tmp_path / "sealed.wav").write_bytes(seal(SealMode.CIRCLE, circle, 77))
    (tmp_path / "refused.wav").write_bytes(b"these are not the bytes of a recording\n")
    contacts = read_contacts(str(people))
    assert [c.name for c in contacts] == ["Carol", "Team"] and contacts[1].circle_key == circle
    keys = Keys(contacts=str(people), contact_keys=contacts)
    assert circle.hex() not in repr(keys)
    outcomes = _Verifier(keys).outcomes(str(tmp_path), ["sealed.wav", "refused.wav"])
    assert record.read_text() == "refused.wav\n"
    line = json.loads(outcomes[0][2])
    assert (outcomes[0][0], line["verdict"], line["contact"]) == ("VERIFIED", "Verified", "Team")
    assert f"--contacts\n{people}\n" in (tmp_path / "runs.txt.args").read_text()
    # Without a contacts file, the tool run on a worker reads no contacts file of its user's.
    _Verifier(Keys()).outcomes(str(tmp_path), ["refused.wav"])
    assert (tmp_path / "runs.txt.config").read_text().startswith("/nonexistent/")


def test_the_contacts_file_is_where_the_tool_says(tmp_path, monkeypatch):
    from orsena.batch.keys import contacts_path
    from orsena.batch.tool import tool_path

    tool = tool_path()
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path))
    assert contacts_path(tool, None) is None  # no file there
    (tmp_path / "orsena").mkdir()
    (tmp_path / "orsena" / "contacts").write_text("")
    assert contacts_path(tool, None) == str(tmp_path / "orsena" / "contacts")
    monkeypatch.chdir(tmp_path)
    assert contacts_path(tool, "people") == str(tmp_path / "people")
    monkeypatch.delenv("XDG_CONFIG_HOME")
    monkeypatch.delenv("HOME")
    assert contacts_path(tool, None) is None
