#!/usr/bin/env bash
# Installs what is missing, builds the release tree and runs `orsena demo`: a generated
# recording sealed, verified, tampered with and verified again. It builds what `cmake --install
# build/release` installs (the tool with its manual page and completion, the library, the Python
# package and the jar), so that installing works right after it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target orsena_installed_parts >/dev/null
exec build/release/cli/orsena demo
