"""The keys of a run and the speaker's options. No key format is read here: a key is the bytes of
its key file, in any form the tool reads (32 raw bytes are one), read by the library
(`read_key_file`) on the workers, or handed to the tool over a pipe where a worker runs it.
`checked` runs the tool once on the options as given (`orsena verify --check-keys`), so that
options, keys and contacts the tool would refuse are refused, and a key it would warn about
warned about, in its words, before a cluster starts: the rules of its options (key ids, their
order, --strict with --always-seals), its warning of a key others can read and its contacts file
are the tool's own; then the library reads every key as the workers will, and the contacts file
(`read_contacts`) with the key files of its circles, on the client: the workers are given the
contacts' keys as they are given the others, in memory."""

from __future__ import annotations

import os
import stat
import subprocess
import sys
from dataclasses import dataclass, field
from typing import Optional, Sequence, Union

from .. import _ext, _safe
from .._binding import Contact
from .names import printable

class Refused(Exception):
    """A key or option the tool would refuse, in the tool's words: `why` and what it concerns (the
    command, or a key file)."""

    def __init__(self, why: str, what: str = "verify") -> None:
        super().__init__(why)
        self.why, self.what = why, what


class ToolSaid(Exception):
    """The tool refused the keys: what it wrote on standard error, with the batch's name."""

    def __init__(self, text: str) -> None:
        super().__init__(text)
        self.text = text


@dataclass(frozen=True)
class CircleKey:
    """A circle key file's bytes, and the id the key answers to (by default its own)."""

    key: bytes = field(repr=False)
    key_id: Optional[int] = None


@dataclass(frozen=True)
class Keys:
    """What the person verifying trusts: circle keys with the ids they answer to, pinned public
    keys (the bytes of public key files, or 64 hex digits), and what they know of the speaker (with
    neither flag, not a known contact). Its text never shows a circle key."""

    circle_keys: tuple[CircleKey, ...] = ()
    pins: tuple[bytes, ...] = ()
    always_seals: bool = False
    strict: bool = False
    # The contacts file the run trusts, by an absolute path (the one the client was given, else
    # its user's own where it exists), or none; the tool is given it where a worker runs it.
    contacts: Optional[str] = None
    # Whom the files are said to come from: a contact's name (`--from`).
    from_contact: Optional[str] = None
    # The contacts of that file as the library read them on the client, each with its key.
    contact_keys: tuple[_ext.ContactKey, ...] = ()

    def __repr__(self) -> str:
        ids = ", ".join("its own" if c.key_id is None else f"0x{c.key_id:08x}"
                        for c in self.circle_keys)
        return (f"Keys(circle key ids [{ids}], {len(self.pins)} pinned public keys, "
                f"{len(self.contact_keys)} contacts)")


def contacts_path(tool: str, given: Optional[str]) -> Optional[str]:
    """The contacts file a run trusts, by an absolute path for the workers: the one given, else
    the tool's default for this user when it exists (so that workers running as another user
    trust no one else's), else none. Where the default lies is the tool's to say (`orsena
    contacts path`)."""
    if given is not None:
        return os.path.abspath(given)
    done = subprocess.run([tool, "contacts", "path"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if done.returncode != 0 or not done.stdout.endswith(b"\n"):
        return None  # neither XDG_CONFIG_HOME nor HOME names a folder: no default file
    default = os.fsdecode(done.stdout[:-1])
    return default if os.path.exists(default) else None


def read_contacts(path: str) -> tuple[_ext.ContactKey, ...]:
    """The contacts of the file at `path` with their keys, read by the library: its lines
    (`read_contacts`) and each circle's key file (`read_key_file`), relative to the file's folder
    as the tool reads it. Refused when a line or a key file is, naming the line or the file."""
    with open(path, "rb") as f:
        text = f.read(_ext.contacts_read_bytes())
    folder = os.path.dirname(path)

    def circle_key(c: _ext.ContactLine, key_file: str) -> bytes:
        key_path = os.path.join(folder, key_file)
        data, _ = file_bytes(key_path)
        if data is None:
            raise Refused(f"cannot read the key file of the contact {printable(c.name)} in "
                          f"{printable(path)}", key_path)
        return _ext.read_key_file(data, _ext.KeyKind.CIRCLE_KEY).key

    return tuple(_safe._with_keys(_ext.read_contacts(text), circle_key))


def library_keys(keys: Keys) -> _ext.Keys:
    """The keys of a run as the library takes them, each read from its key file's bytes by the
    library (a pin given as 64 hex digits is read as the older form of a public key file)."""
    circles = []
    for c in keys.circle_keys:
        read = _ext.read_key_file(c.key, _ext.KeyKind.CIRCLE_KEY)
        circles.append((read.key, read.key_id if c.key_id is None else c.key_id))
    pins = [_ext.read_key_file(p, _ext.KeyKind.SPEAKER_PUBLIC_KEY).key for p in keys.pins]
    contact = (Contact(always_seals=keys.always_seals, strict=keys.strict)
               if keys.always_seals else None)
    return _safe._keys(circles, pins, contact, keys.contact_keys, keys.from_contact)


# An argument that is the n-th pipe: its name is known once the pipe is made.
Arg = Union[str, int]


def key_options(keys: Keys) -> tuple[list[Arg], list[bytes]]:
    """The tool's options for `keys`, each key on a pipe of its own: the arguments (a pipe as its
    number), and what each pipe carries."""
    args: list[Arg] = []
    carried: list[bytes] = []
    for c in keys.circle_keys:
        args += ["--circle-key", len(carried)]
        if c.key_id is not None:
            args += ["--key-id", str(c.key_id)]
        carried.append(c.key)
    for p in keys.pins:
        args += ["--pin", len(carried)]
        carried.append(p)
    if keys.always_seals:
        args.append("--always-seals")
    if keys.strict:
        args.append("--strict")
    if keys.contacts is not None:
        args += ["--contacts", keys.contacts]
    if keys.from_contact is not None:
        args += ["--from", keys.from_contact]
    return args, carried


def piped(args: list[Arg], carried: list[bytes]) -> tuple[list[str], list[int]]:
    """`args` with pipe n made /dev/fd/R, the read end of a pipe that holds carried[n], and those
    read ends, for the caller to pass to the tool and close."""
    fds: list[int] = []
    try:
        for data in carried:
            r, w = os.pipe()
            fds.append(r)
            try:
                os.write(w, data)  # a key file's bytes at most, far below a pipe's capacity
            finally:
                os.close(w)
    except BaseException:
        for r in fds:
            os.close(r)
        raise
    return [a if isinstance(a, str) else f"/dev/fd/{fds[a]}" for a in args], fds


def file_bytes(path: str) -> tuple[Optional[bytes], bool]:
    """What the key file at `path` holds, as much of it as the tool reads (one byte more than the
    longest key file, the library's `key_file_read_bytes`: a longer one is refused by the check,
    and no file that never ends is read to its end here), or None when it cannot be read (the
    check says why); and whether it is a regular file, which can be read again."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError:
        return None, False
    try:
        mode = os.fstat(fd).st_mode
        if stat.S_ISDIR(mode):
            return None, False
        most = _ext.key_file_read_bytes()
        held = bytearray()
        while len(held) < most:
            try:
                piece = os.read(fd, most - len(held))
            except InterruptedError:
                continue
            if not piece:
                break
            held += piece
        return bytes(held), stat.S_ISREG(mode)
    except OSError:
        return None, False
    finally:
        os.close(fd)


def checked(tool: str, circles: Sequence[tuple[str, str]], pins: Sequence[str],
            always_seals: bool, strict: bool, contacts: Optional[str] = None,
            from_contact: Optional[str] = None) -> Keys:
    """The keys that `--circle-key`/`--key-id` (in the order given) and `--pin` name, with the
    contact options (`--contacts`, `--from`), once the tool
    has checked them as it checks its own (`orsena verify --check-keys`) and passed on its
    warnings; ToolSaid when it refuses them. A key is read here once, as bytes. A regular file is
    checked by its name, so that the tool's words name it and it warns when others can read it;
    anything else (a pipe, as a shell's <(...) gives, which cannot be read twice) is checked from
    the bytes read, and the tool's words given the name."""
    args: list[Arg] = []
    carried: list[bytes] = []
    once: dict[int, str] = {}  # a pipe of the check, and the name given for it
    circle_keys: list[tuple[bytes, Optional[str]]] = []
    pin_keys: list[bytes] = []

    def given(option: str, path: str) -> Optional[bytes]:
        data, regular = file_bytes(path)
        if data is not None and not regular:
            once[len(carried)] = path
            args.extend([option, len(carried)])
            carried.append(data)
        else:
            args.extend([option, path])
        return data

    for option, value in circles:
        if option == "--circle-key":
            circle_keys.append((given(option, value) or b"", None))
        else:
            args += [option, value]
            if circle_keys:
                circle_keys[-1] = (circle_keys[-1][0], value)
    for text in pins:
        data = given("--pin", text)
        pin_keys.append(text.encode() if data is None else data)
    if always_seals:
        args.append("--always-seals")
    if strict:
        args.append("--strict")
    if contacts is not None:
        args += ["--contacts", contacts]
    if from_contact is not None:
        args += ["--from", from_contact]
    argv, fds = piped(args, carried)
    try:
        done = subprocess.run([tool, "verify", "--check-keys", *argv], pass_fds=fds,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
    finally:
        for r in fds:
            os.close(r)
    said = done.stderr.decode("utf-8", "replace")
    if once:
        for n, path in once.items():
            said = said.replace(f"orsena: /dev/fd/{fds[n]}: ", f"orsena: {printable(path)}: ")
    # The tool's pointer to its own help ("try 'orsena verify --help'") would send a person to the
    # wrong command: the refusal is the one line.
    said = "".join("orsena.batch: " + line[len("orsena: "):] if line.startswith("orsena: ")
                   else line for line in said.splitlines(keepends=True)
                   if not line.startswith("try 'orsena "))
    if done.returncode != 0:
        raise ToolSaid(said)
    if said:
        sys.stderr.write(said)  # the tool's warnings
        sys.stderr.flush()
    # The workers read the keys through the library: one it would not read is refused here, not
    # on every worker. The tool has checked the contacts file (its owner and mode among it); the
    # library reads it here, once, for the workers.
    try:
        contact_keys = read_contacts(contacts) if contacts is not None and os.path.exists(
            contacts) else ()
        keys = Keys(tuple(CircleKey(key, None if key_id is None else _id_value(key_id))
                          for key, key_id in circle_keys), tuple(pin_keys), always_seals, strict,
                    contacts, from_contact, contact_keys)
        library_keys(keys)
    except _ext.OrsenaError as e:
        raise ToolSaid(f"orsena.batch: {getattr(e, 'reason', e)}\n") from None
    except Refused as e:
        raise ToolSaid(f"orsena.batch: {printable(e.what)}: {e.why}\n") from None
    except OSError as e:
        raise ToolSaid(f"orsena.batch: {printable(contacts or '')}: {e.strerror or e}\n") from None
    return keys


def _id_value(text: str) -> int:
    """A key id the tool has taken: 0x and hex digits, or decimal."""
    return int(text[2:], 16) if text[:2].lower() == "0x" else int(text)
