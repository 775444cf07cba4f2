#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs `orsena demo`: a generated
# recording sealed, verified, tampered with and verified again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target orsena >/dev/null
exec build/release/cli/orsena demo
