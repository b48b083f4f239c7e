#!/usr/bin/env bash
# Builds everything and runs every test. Fails when any test fails, and when the build prints a
# compiler warning (VEXMO_WERROR): the build stays warning-free.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh -DVEXMO_WERROR=ON "$@"
build="${VEXMO_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
