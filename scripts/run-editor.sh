#!/usr/bin/env bash
# Installs what the editor needs, builds the editor alone (no tests, no
# benchmarks) into ./build-editor, and starts it; a PICTURE (.53c or .atr)
# given opens in it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh editor
cmake -S . -B build-editor -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-editor --target quorvane -j "$(nproc)"
exec ./build-editor/src/app/quorvane "$@"
