#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it may not use. The table is the one in
# HACKING.md: each folder lists the folders whose headers it may include ("audio" and "vst" are
# platform/audio and platform/vst).
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [src/base]="base"
  [src/settings]="base settings"
  [src/api]="base settings api"
  [src/dsp]="base settings audio vst dsp"
  [src/ui_common]="base audio ui_common"
  [src/settings_ui]="base settings audio ui_common settings_ui"
  [src/dsp_ui]="base settings audio dsp ui_common dsp_ui"
  [src/program]="base settings audio dsp ui_common dsp_ui program"
  [src/app]="base settings api audio dsp ui_common settings_ui dsp_ui program app"
  [src/recorder]="base settings api audio dsp ui_common dsp_ui program recorder"
  [platform/audio]="audio"
  [platform/vst]="audio vst"
  # The probe builds the LV2 host (dsp/lv2_host.cpp) in from its source.
  [tools/plugin_probe]="audio vst dsp"
  [tools/station]="station"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || { echo "check-layers: $folder is missing" >&2; status=1; continue; }
  while IFS= read -r line; do
    file=${line%%:*}
    layer=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$line")
    if [[ " ${allowed[$folder]} " != *" $layer "* ]]; then
      echo "check-layers: $file includes a header of '$layer', which $folder may not use" >&2
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$folder" --include='*.cpp' --include='*.h' || true)
done
[ $status -eq 0 ] && echo "check-layers: every layer includes only what it may"
exit $status
