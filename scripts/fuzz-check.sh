#!/usr/bin/env bash
# Builds every libFuzzer target (clang 14, its own build folder) and runs each once over its seed
# corpus: the targets keep linking and the seeds keep passing. Fuzzing itself (ten minutes a
# target) is a separate, manual run: docs/dev-fuzz-inputs.md.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VEXMO_FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DVEXMO_FUZZ=ON -DVEXMO_TESTS=OFF \
  -DVEXMO_BENCH=OFF >/dev/null
targets=(
  "vexmo_xml_fuzz fuzz/base/xml_corpus"
  "vexmo_settings_fuzz fuzz/settings/corpus"
  "vexmo_take_file_fuzz fuzz/recorder/take_corpus"
  "vexmo_recorder_settings_fuzz fuzz/recorder/settings_corpus"
  "vexmo_plugin_cache_fuzz fuzz/dsp/cache_corpus"
  "vexmo_handover_fuzz fuzz/program/handover_corpus"
  "vexmo_outbox_fuzz fuzz/api/outbox_corpus"
)
names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
cmake --build "$build" --target "${names[@]}"
for t in "${targets[@]}"; do
  name="${t%% *}"
  corpus="${t#* }"
  binary=$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)
  # -runs=0: the seeds only, no fuzzing.
  TMPDIR="${TMPDIR:-/tmp}" "$binary" -runs=0 "$corpus" >/dev/null 2>&1 ||
    { echo "fuzz-check: $name fails on its seeds" >&2; exit 1; }
  echo "fuzz-check: $name passes its seeds"
done
