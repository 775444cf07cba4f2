"""Seals 16-bit PCM WAV recordings and tells a listener whether one comes from someone they
trust, and whether, and where, it was altered.

Use the functions of this module: :func:`seal` and :func:`seal_file` to seal a recording,
:func:`verify` and :func:`verify_file` to check one, each with the defaults and the choice of
keys of the ``orsena`` tool, so that the same file and keys give the same result here and there.
The library's own functions (:func:`seal_wav`, :func:`verify_wav`, :func:`decide`, ...) are
here too, exactly as its interface describes them; their texts refer to the library's own
documentation.
"""

from ._binding import *  # noqa: F401,F403
from ._binding import (
    Contact,
    IncompatibleLibrary,
    InternalError,
    OrsenaError,
    Report,
    SealCheck,
    SealMode,
    Verdict,
    circle_key_id,
    decide,
    public_key,
    public_key_id,
    seal_wav,
    verify_wav,
)
from ._ext import ContactKey, ContactLine, KeyFile, KeyKind
from ._safe import (
    AlreadySealed,
    Excerpt,
    ModifiedRange,
    Trust,
    Verification,
    contact_keys,
    contacts_line,
    key_file_text,
    read_contacts,
    read_key,
    read_key_file,
    reason_text,
    seal,
    seal_file,
    seal_with_signer,
    verify,
    verify_file,
    write_key_file,
)
from ._binding import _lib  # noqa: F401  (the package's own tests call through it)
from ._runtime import Error, FileChanged
from ._version import __version__


def _shown_here() -> None:
    """Names the types and functions of the modules behind this package as its own members, as
    they are used (`orsena.OrsenaError.InvalidArgument` in a traceback, `orsena.Report` when
    pickled)."""
    here = globals()
    for name in __all__:
        obj = here[name]
        if not getattr(obj, "__module__", "").startswith(__name__ + "._"):
            continue
        inner = obj.__module__
        obj.__module__ = __name__
        for nested in vars(obj).values() if isinstance(obj, type) else ():
            if isinstance(nested, type) and nested.__module__ == inner:
                nested.__module__ = __name__


__all__ = [
    "AlreadySealed",
    "FileChanged",
    "Contact",
    "ContactKey",
    "ContactLine",
    "Error",
    "IncompatibleLibrary",
    "InternalError",
    "KeyFile",
    "KeyKind",
    "Excerpt",
    "ModifiedRange",
    "OrsenaError",
    "Report",
    "SealCheck",
    "SealMode",
    "Trust",
    "Verdict",
    "Verification",
    "__version__",
    "circle_key_id",
    "contact_keys",
    "contacts_line",
    "decide",
    "key_file_text",
    "public_key",
    "public_key_id",
    "read_contacts",
    "read_key",
    "read_key_file",
    "reason_text",
    "seal",
    "seal_file",
    "seal_wav",
    "seal_with_signer",
    "verify",
    "verify_file",
    "verify_wav",
    "write_key_file",
]

_shown_here()
