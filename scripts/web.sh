#!/usr/bin/env bash
# The library in the browser and in Node: the WebAssembly module (preset wasm), the TypeScript
# package generated from its records and packed with npm, its tests under Node's test runner
# (the comparison with the native library among them), the verification page, and the page in
# Debian's Chromium. Needs the native build of scripts/test.sh (build/default) for the
# comparison; everything lands in build/web.
#   scripts/web.sh           all of it
#   scripts/web.sh --bench   also the throughput of verify in Node and in Chromium beside native
set -euo pipefail
cd "$(dirname "$0")/.."
bench=0
for arg in "$@"; do
  case "$arg" in
    --bench) bench=1 ;;
    *) echo "web.sh: unknown option $arg" >&2; exit 3 ;;
  esac
done
scripts/setup.sh --wasm
jobs=${JOBS:-$(nproc)}
root=$PWD
out=$root/build/web

cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$jobs"
# The core's tests that can run on the 32-bit target, under Node's WASI.
cmake --preset wasm-tests >/dev/null
cmake --build --preset wasm-tests -j "$jobs"
ctest --preset wasm-tests -j "$jobs"
module=$root/build/wasm/ffi/orsena_ffi.wasm
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/wasm/CMakeCache.txt)

# The package is assembled in the build folder: the hand-written sources, the generated
# binding, the module, and the npm packages of the lock file.
mkdir -p "$out/package/src" "$out/package/dist"
cp bindings/typescript/package.json bindings/typescript/package-lock.json bindings/typescript/tsconfig.json "$out/package/"
cp bindings/typescript/src/*.ts "$out/package/src/"
PYTHONDONTWRITEBYTECODE=1 python3 -m bindgen --library "$module" --language typescript --out "$out/package/src"
cd "$out/package"
npm pkg set version="$version"
if [ ! -d node_modules/typescript ] || ! cmp -s package-lock.json node_modules/.package-lock.json.orsena; then
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.json.orsena
fi
rm -rf dist && node_modules/.bin/tsc -p .
llvm-strip-19 -o dist/orsena_ffi.wasm "$module"
npm pack --silent --pack-destination "$out" >/dev/null
cd "$root"
# The emitter on an interface with every type, its output type-checked by the same compiler.
py=$(command -v /usr/bin/python3 || command -v python3)
ORSENA_TSC=$out/package/node_modules/.bin/tsc PYTHONDONTWRITEBYTECODE=1 \
  "$py" -m pytest -q -p no:cacheprovider bindgen/tests/test_emit.py -k typescript
tarball=$out/orsena-$version.tgz
echo "module: $(stat -c %s "$out/package/dist/orsena_ffi.wasm") bytes stripped, $(gzip -9c "$out/package/dist/orsena_ffi.wasm" | wc -c) compressed; package: $tarball"

# The packed package, installed as a user would, for the tests that import "orsena".
rm -rf "$out/user" && mkdir -p "$out/user"
(cd "$out/user" && echo '{"type":"module","private":true}' >package.json &&
  npm install --offline --no-audit --no-fund --loglevel=error "$tarball")

# What the native library makes of the comparison's cases.
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$root/build/default/bindings/python \
  ORSENA_FFI_LIBRARY=$root/build/default/ffi/liborsena_ffi.so \
  python3 bindings/typescript/test/native_cases.py "$out/native_cases.json"

# The verification page, one file with the module inlined.
node web/build_page.mjs "$out/package/dist" "$out/orsena-verify.html"

ORSENA_USER_DIR=$out/user ORSENA_NATIVE_CASES=$out/native_cases.json ORSENA_PAGE=$out/orsena-verify.html \
  ORSENA_BUILD=$out ORSENA_NODE_MODULES=$out/package/node_modules ORSENA_ROOT=$root \
  node --test bindings/typescript/test/ web/test/

if [ "$bench" = 1 ]; then
  ORSENA_BUILD=$out ORSENA_NODE_MODULES=$out/package/node_modules ORSENA_ROOT=$root node web/bench.mjs
fi
