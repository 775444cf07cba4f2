"""Seals a recording for a circle and checks it as one of its members would.

    python3 seal_and_check.py RECORDING.wav CIRCLE.key SEALED.wav

CIRCLE.key holds the circle's 32-byte key (`orsena keygen --circle -o CIRCLE.key` makes one).
"""

import sys

import orsena


def main(recording: str, key_file: str, sealed: str) -> int:
    with open(key_file, "rb") as f:
        key = f.read()
    try:
        orsena.seal_file(recording, sealed, circle_key=key)
    except orsena.AlreadySealed as e:
        print(f"{recording}: {e}", file=sys.stderr)
        return 3
    result = orsena.verify_file(sealed, circle_keys=[key])
    print(f"{sealed}: {result.verdict.name}, {result.report.n_chunks} chunks")
    return 0 if result.verdict is orsena.Verdict.VERIFIED else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
