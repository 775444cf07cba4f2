#!/usr/bin/env bash
# Unpacks Debian's arm64 Java runtime (openjdk-17-jre-headless:arm64 and the zlib it needs) into
# OUT, and writes OUT/bin/java, which runs it under qemu-user: a JVM for running the Kotlin tests
# on the aarch64 library. Unpacked rather than installed: a multiarch install must match the
# version of the amd64 JDK exactly, and would move it. Does nothing if OUT is already made.
#   scripts/arm64-jre.sh OUT
set -euo pipefail
out=$(realpath -m "$1")
if [ -x "$out/bin/java" ]; then exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 777 "$work" # apt fetches as the _apt user where it can
(cd "$work" && apt-get download -qq openjdk-17-jre-headless:arm64 zlib1g:arm64 >/dev/null)
rm -rf "$out"
mkdir -p "$out/bin"
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$out/root"; done
jre=$(echo "$out"/root/usr/lib/jvm/java-17-openjdk-arm64)
# -L /: the arm64 loader and C library of the multiarch packages (scripts/setup.sh --arm64).
cat >"$out/bin/java" <<WRAPPER
#!/bin/sh
exec qemu-aarch64 -L / -E LD_LIBRARY_PATH=$out/root/lib/aarch64-linux-gnu $jre/bin/java "\$@"
WRAPPER
chmod +x "$out/bin/java"
"$out/bin/java" -version 2>&1 | head -n 1
