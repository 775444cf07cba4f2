"""Checks every .wav file of a folder against a speaker's public key, on four threads: the files
are read into the library without holding the GIL, so the threads verify at once.

    python3 check_folder.py FOLDER PUBLIC_KEY_HEX
"""

import pathlib
import sys
from concurrent.futures import ThreadPoolExecutor

import orsena


def check(path: pathlib.Path, pin: bytes) -> str:
    try:
        result = orsena.verify_file(path, pinned_public_keys=[pin],
                                    contact=orsena.Contact(always_seals=True, strict=False))
    except (OSError, orsena.OrsenaError) as e:
        return f"{path}: error: {e}"
    changed = ", ".join(f"{r.start_seconds}-{r.end_seconds} s" for r in result.modified_ranges)
    return f"{path}: {result.verdict.name}" + (f" (changed: {changed})" if changed else "")


def main(folder: str, pin_hex: str) -> int:
    pin = bytes.fromhex(pin_hex)
    files = sorted(pathlib.Path(folder).glob("*.wav"))
    with ThreadPoolExecutor(max_workers=4) as pool:
        for line in pool.map(lambda p: check(p, pin), files):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
