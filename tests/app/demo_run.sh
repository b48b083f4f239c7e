#!/usr/bin/env bash
# scripts/run.sh as a newcomer runs it on a machine without a screen, with the command the README
# gives: under xvfb-run, without a sound server. Vexmo comes up against the station, Record
# starts quillon, and the run is ended twice, once by closing Vexmo and once by Ctrl+C. Each
# time nothing may be left behind: no process of the run (quillon, the station, the sound server),
# no temporary folder, and no request lines of the station in the terminal.
#
#   demo_run.sh <source dir> <program folder of the build>
set -u
. "$(dirname "$0")/../support/desktop.sh"
desktop_init demo xvfb-run Xvfb xdotool pulseaudio pactl sox espeak-ng curl python3
source=$1
bin=$2

# A build folder of its own, so that the demo's settings and uploads do not touch the build's.
build=$work/build
mkdir -p "$build/bin" "$work/home"
cp "$bin/vexmo" "$bin/quillon" "$bin/vexmo-station" "$bin/vexmo-demo-setup" \
  "$bin/libvexmo_audio.so" "$build/bin/"
[ -d "$bin/Lang" ] && cp -r "$bin/Lang" "$build/bin/"
build_bin=$(readlink -f "$build/bin")

# The processes of this run: the programs of its build folder, and those with a file of its
# temporary folder on their command line (the sound server and what feeds its microphone).
ours() {
  local pid exe
  for pid in $(ls /proc | grep -x '[0-9]*'); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    grep -q '^State:[[:space:]]*Z' "/proc/$pid/status" 2>/dev/null && continue
    case $exe in
    "$build_bin"/*) echo "$pid ${exe##*/}" ;;
    *) tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF "$tmp/" && echo "$pid ${exe##*/}" ;;
    esac
  done
}

# Waits up to $1 tenths of a second for a command to succeed.
await() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

program_running() { ours | grep -q " $1\$"; }

for ending in close ctrl-c; do
  tmp=$work/tmp-$ending
  mkdir -m 700 "$tmp" "$work/runtime-$ending"
  out=$work/terminal-$ending.log
  rm -rf "$build/demo"
  # A session of its own: Ctrl+C reaches every process of the terminal's foreground group.
  (cd "$source" && exec setsid env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u XAUTHORITY -u QT_QPA_PLATFORM \
    HOME="$work/home" TMPDIR="$tmp" XDG_RUNTIME_DIR="$work/runtime-$ending" \
    VEXMO_BUILD_DIR="$build" VEXMO_SKIP_BUILD=1 \
    xvfb-run -a -s "-screen 0 1280x800x24" scripts/run.sh) >"$out" 2>&1 &
  run=$!
  desktop_track $run
  await 300 grep -qs 'action=getplaylist2' "$build/demo/station.log" ||
    desktop_fail "$ending: Vexmo fetched no playlist: $(cat "$out")"
  display=$(sed -n 's/^Virtual screen: DISPLAY=\([^ ]*\) XAUTHORITY=\([^;]*\);.*/\1 \2/p' "$out")
  [ -n "$display" ] || desktop_fail "$ending: run.sh did not say how to see the screen: $(cat "$out")"
  export DISPLAY=${display% *} XAUTHORITY=${display#* }
  # Record on the first entry starts quillon.
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vexmo$' | head -n1)
  [ -n "$window" ] || desktop_fail "$ending: no Vexmo window"
  xdotool windowfocus --sync "$window" key Down ctrl+r
  await 200 program_running quillon || desktop_fail "$ending: Record started no quillon: $(ours)"
  program_running pulseaudio || desktop_fail "$ending: run.sh started no sound server: $(ours)"
  # Two refreshes of the playlist: the terminal would have had their request lines.
  sleep 6
  case $ending in
  close) kill -TERM "$(ours | awk '$2 == "vexmo" { print $1 }')" ;;
  ctrl-c) kill -INT -- -"$run" ;;
  esac
  await 150 eval '! kill -0 $run 2>/dev/null' || desktop_fail "$ending: run.sh did not end"
  wait $run
  left=$(ours)
  [ -z "$left" ] || desktop_fail "$ending: left running: $left"
  # xvfb-run itself, ended by Ctrl+C, leaves its own folder (the X key) behind; nothing else may
  # stay.
  left=$(ls -A "$tmp" | grep -v '^xvfb-run\.')
  [ -z "$left" ] || desktop_fail "$ending: left in TMPDIR: $left"
  if grep -q 'action=\|GET /\|POST /' "$out"; then
    desktop_fail "$ending: the station's requests reached the terminal: $(grep -m3 'action=' "$out")"
  fi
  unset DISPLAY XAUTHORITY
  echo "$ending: ended cleanly; terminal said: $(tr '\n' ' ' <"$out")"
done
echo "demo run OK"
