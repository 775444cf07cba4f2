#!/usr/bin/env bash
# Unpacks Debian's arm64 Python (python3.11-minimal:arm64, its standard library and the libraries
# that ctypes, hashlib and the compression modules need) into OUT, and writes OUT/bin/python3,
# which runs it under qemu-user: an aarch64 interpreter for testing the aarch64 wheel. Unpacked
# rather than installed: Debian's python3.11 cannot be installed for two architectures at once.
# Does nothing if OUT is already made.
#   scripts/arm64-python.sh OUT
set -euo pipefail
out=$(realpath -m "$1")
if [ -x "$out/bin/python3" ]; then exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 777 "$work" # apt fetches as the _apt user where it can
(cd "$work" && apt-get download -qq python3.11-minimal:arm64 libpython3.11-minimal:arm64 \
  libpython3.11-stdlib:arm64 libffi8:arm64 libexpat1:arm64 zlib1g:arm64 libssl3:arm64 \
  libbz2-1.0:arm64 liblzma5:arm64 >/dev/null)
rm -rf "$out"
mkdir -p "$out/bin"
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$out/root"; done
root=$out/root
# -L /: the arm64 loader and C library of the multiarch packages (scripts/setup.sh --arm64); the
# unpacked libraries first, and the standard library from the unpacked prefix.
cat >"$out/bin/python3" <<WRAPPER
#!/bin/sh
exec qemu-aarch64 -L / -E LD_LIBRARY_PATH=$root/lib/aarch64-linux-gnu:$root/usr/lib/aarch64-linux-gnu \\
  -E PYTHONHOME=$root/usr -E PYTHONPATH="\${PYTHONPATH:-}" $root/usr/bin/python3.11 "\$@"
WRAPPER
chmod +x "$out/bin/python3"
"$out/bin/python3" -c 'import platform, sys; print("arm64-python:", sys.version.split()[0], platform.machine())'
