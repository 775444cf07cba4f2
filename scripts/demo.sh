#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs `orsena demo`: a generated
# recording sealed, verified, tampered with and verified again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
if [ -x build/release/cli/orsena ]; then
  exec build/release/cli/orsena demo
fi
echo "built build/release/ffi/liborsena_ffi.so (the orsena tool is not part of this tree yet)"
