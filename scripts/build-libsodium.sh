#!/usr/bin/env bash
# Builds libsodium as a position-independent static library from Debian's source package (the
# same version and patches as the system's libsodium-dev, whose libsodium.a is not built with
# -fPIC), for linking into a shared library that must need nothing but the C library.
#   scripts/build-libsodium.sh TRIPLE OUT     e.g. x86_64-linux-gnu build/libsodium/x86_64-linux-gnu
# Installs OUT/include, OUT/lib/libsodium.a and OUT/lib/pkgconfig/libsodium.pc; does nothing if
# OUT already holds this version built for TRIPLE. Needs a deb-src entry (Debian's images have
# one), dpkg-source, autoconf, automake and libtool and, for another TRIPLE, its cross compiler (scripts/setup.sh --arm64).
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 TRIPLE OUT" >&2
  exit 2
fi
triple=$1
out=$(realpath -m "$2")
# One line per installed architecture of libsodium-dev: they are one version (Multi-Arch: same).
version=$(dpkg-query -W -f='${source:Version}\n' libsodium-dev 2>/dev/null | head -n 1)
if [ -z "$version" ]; then
  version=$(apt-cache show --no-all-versions libsodium-dev | sed -n 's/^Version: //p' | head -n 1)
fi
stamp="$out/.built-$triple-$version"
if [ -f "$stamp" ] && [ -f "$out/lib/libsodium.a" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt drops privileges to _apt where it can, so the folder it writes into must be its to write.
chmod 755 "$work"
(cd "$work" && apt-get source -qq --download-only "libsodium=$version" >/dev/null 2>&1 \
  || apt-get source -qq --download-only libsodium >/dev/null)
dpkg-source -x --no-check "$work"/libsodium_*.dsc "$work/src" >/dev/null

host=$(gcc -dumpmachine)
cross=()
if [ "$triple" != "$host" ]; then cross=(--host="$triple"); fi
cd "$work/src"
# The source package carries no configure script: Debian's build makes it, as here.
autoreconf -fi >/dev/null 2>&1
CC="${triple}-gcc" CFLAGS="-O2 -fPIC" ./configure -q "${cross[@]}" --prefix="$out" \
  --disable-shared --enable-static --with-pic --disable-dependency-tracking >"$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; exit 1; }
make -s -j "${JOBS:-3}" >"$work/make.log" 2>&1 || { cat "$work/make.log" >&2; exit 1; }
rm -rf "$out"
make -s install >"$work/make.log" 2>&1 || { cat "$work/make.log" >&2; exit 1; }
touch "$stamp"
echo "build-libsodium: libsodium $version for $triple in $out"
