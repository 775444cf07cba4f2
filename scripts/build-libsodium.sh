#!/usr/bin/env bash
# scripts/build-libsodium.sh TRIPLE OUTDIR
#
# Builds libsodium as a static library for TRIPLE from Debian's own source package (the version
# the machine's libsodium-dev comes from), and installs it under OUTDIR (include/, lib/,
# lib/pkgconfig/libsodium.pc). Skips the work when OUTDIR already holds a build of that version
# for that target.
#   wasm32-wasi        clang-19 and Debian's wasi-libc (scripts/setup.sh --wasm)
#   any other TRIPLE   TRIPLE-gcc, position-independent, so the archive links into a shared library
# The source comes from `apt-get source`, which needs the deb-src entries setup.sh --wasm adds.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TRIPLE OUTDIR" >&2
  exit 3
fi
triple=$1
mkdir -p "$2"
out=$(cd "$2" && pwd)

version=$(apt-cache policy libsodium-dev | sed -n 's/^  Candidate: //p')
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
    host=wasm32-wasi
    ;;
  *)
    cc="$triple-gcc"
    cflags="-O2"
    ldflags=""
    extra=(--with-pic)
    host=$triple
    ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq --download-only "libsodium=$version" >/dev/null 2>"$work/fetch.log" &&
  dpkg-source -x --no-check ./*.dsc src >/dev/null) || { cat "$work/fetch.log" >&2; exit 1; }
cd "$work/src"
# The source package carries no generated configure script; Debian's build makes it the same way.
# Its output goes to a log, shown only when a step fails.
log=$work/build.log
if ! { autoreconf -fi &&
  CC="$cc" CFLAGS="$cflags" LDFLAGS="$ldflags" ./configure --host="$host" --prefix="$out" \
    --disable-shared --enable-static "${extra[@]}" &&
  make -j "${JOBS:-3}" install; } >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "build-libsodium.sh: building libsodium for $triple failed" >&2
  exit 1
fi
rm -f "$out"/.built-*
touch "$stamp"
