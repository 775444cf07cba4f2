#!/usr/bin/env bash
# scripts/build-libsodium.sh TRIPLE OUTDIR
#
# Builds libsodium as a static library for TRIPLE from Debian's own source package (the version
# and patches the machine's libsodium-dev comes from), and installs it under OUTDIR (include/,
# lib/libsodium.a, lib/pkgconfig/libsodium.pc). Skips the work when OUTDIR already holds a build
# of that version for that target.
#   wasm32-wasi        clang-19 and Debian's wasi-libc (scripts/setup.sh --wasm)
#   any other TRIPLE   TRIPLE-gcc, position-independent (Debian's own libsodium.a is not), so the
#                      archive links into a shared library that needs nothing but the C library
#                      (scripts/setup.sh --jvm; for aarch64 also --arm64)
# The source comes from `apt-get source`, which needs the deb-src entries that setup.sh --wasm
# and --jvm add.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TRIPLE OUTDIR" >&2
  exit 3
fi
triple=$1
out=$(realpath -m "$2")
mkdir -p "$out"

# One line per installed architecture of libsodium-dev: they are one version (Multi-Arch: same).
version=$(dpkg-query -W -f='${source:Version}\n' libsodium-dev 2>/dev/null | head -n 1)
if [ -z "$version" ]; then
  version=$(apt-cache show --no-all-versions libsodium-dev | sed -n 's/^Version: //p' | head -n 1)
fi
stamp="$out/.built-$triple-$version"
if [ -f "$stamp" ] && [ -f "$out/lib/libsodium.a" ]; then
  exit 0
fi

case "$triple" in
  wasm32-wasi)
    # The signal emulation stands in for the signal.h that libsodium's configure probes for.
    cc="clang-19 --target=wasm32-wasi"
    # GNU ar writes no symbol index that wasm-ld reads.
    export AR=llvm-ar-19 RANLIB=llvm-ranlib-19
    cflags="-O2 -D_WASI_EMULATED_SIGNAL"
    ldflags="-lwasi-emulated-signal"
    # No threads in the module, and no assembly for a target libsodium has none for.
    extra=(--disable-asm --without-pthreads --disable-ssp)
    ;;
  *)
    cc="$triple-gcc"
    cflags="-O2 -fPIC"
    ldflags=""
    extra=(--with-pic)
    ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt drops privileges to _apt where it can, so the folder it writes into must be its to read.
chmod 755 "$work"
(cd "$work" && apt-get source -qq --download-only "libsodium=$version" >/dev/null 2>"$work/fetch.log" &&
  dpkg-source -x --no-check ./*.dsc src >/dev/null) || { cat "$work/fetch.log" >&2; exit 1; }
cd "$work/src"
# The source package carries no generated configure script; Debian's build makes it the same way.
# Its output goes to a log, shown only when a step fails.
log=$work/build.log
if ! { autoreconf -fi &&
  CC="$cc" CFLAGS="$cflags" LDFLAGS="$ldflags" ./configure --host="$triple" --prefix="$out" \
    --disable-shared --enable-static --disable-dependency-tracking "${extra[@]}" &&
  make -j "${JOBS:-3}" install; } >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "build-libsodium.sh: building libsodium for $triple failed" >&2
  exit 1
fi
rm -f "$out"/.built-*
touch "$stamp"
echo "build-libsodium.sh: libsodium $version for $triple in $out"
