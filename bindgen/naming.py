"""Case conversions between the records' names (lower snake case for operations, fields and
parameters; upper camel case for types and variants) and the host languages' conventions."""

from __future__ import annotations

import re


def camel(snake: str) -> str:
    """chunk_frames -> chunkFrames"""
    head, *rest = snake.split("_")
    return head + "".join(p[:1].upper() + p[1:] for p in rest)


def upper_snake(camel_case: str) -> str:
    """UnknownKey -> UNKNOWN_KEY"""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])|(?<=[A-Z])(?=[A-Z][a-z])", "_", camel_case).upper()


_LINK = re.compile(r"\[`([A-Za-z_][A-Za-z0-9_]*)`\]")


def links(text: str, refer) -> str:
    """The documentation text with each [`name`] link turned into `refer(name)`, the host
    language's reference to that element; a link to no element stays as it is."""
    return _LINK.sub(lambda m: refer(m.group(1)) or m.group(0), text)


def block_comment_safe(text: str) -> str:
    """Text that cannot close a /* */ comment early."""
    return text.replace("*/", "*&#47;")
