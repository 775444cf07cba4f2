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


def block_comment_safe(text: str) -> str:
    """Text that cannot close a /* */ comment early."""
    return text.replace("*/", "*&#47;")
