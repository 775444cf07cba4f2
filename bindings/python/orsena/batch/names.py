"""Names in messages to a person, shown as the tool shows them."""

from __future__ import annotations


def _hidden(o: int) -> bool:
    # What would let a name end the line or steer the terminal (C0, DEL, C1, the line and
    # paragraph separators), show its text in another order than it is stored (the
    # bidirectional marks, embeddings, overrides and isolates), or hide in it unseen (the soft
    # hyphen, the zero-width spaces and joiners, the invisible operators, the byte order mark).
    return (o < 0x20 or 0x7F <= o < 0xA0 or o == 0xAD or 0x200B <= o <= 0x200F
            or o in (0x2028, 0x2029) or 0x202A <= o <= 0x202E or 0x2060 <= o <= 0x2064
            or 0x2066 <= o <= 0x2069 or o == 0xFEFF)


def printable(text: str) -> str:
    """`text` (a name as Python decodes it, stray bytes as surrogate escapes) as the tool shows
    a name: a backslash doubled, a line feed, tab or carriage return as \\n, \\t, \\r, any other
    hidden character as the \\xHH of its UTF-8 bytes, and a stray byte as \\xHH."""
    out = []
    for ch in text:
        o = ord(ch)
        if ch in "\\\n\t\r":
            out.append({"\\": "\\\\", "\n": "\\n", "\t": "\\t", "\r": "\\r"}[ch])
        elif 0xDC80 <= o <= 0xDCFF:
            out.append(f"\\x{o - 0xDC00:02x}")
        elif _hidden(o):
            out.append("".join(f"\\x{b:02x}" for b in ch.encode()))
        else:
            out.append(ch)
    return "".join(out)
