#!/usr/bin/env bash
# What a blind presenter hears: Vexmo and quillon on a private desktop with the Orca screen reader
# running on a private accessibility bus, driven with keys, and Orca's debug log read for what it
# would speak. Orca's speech goes through speech-dispatcher into a private null sink.
#   screen_reader.sh BIN_FOLDER
# Exits 77 (skipped) only when a tool it needs is not installed.
set -u
bin=$1
launcher=/usr/libexec/at-spi-bus-launcher

. "$(dirname "$0")/../support/desktop.sh"
if [ -z "${VEXMO_PRIVATE_BUS:-}" ]; then
  for tool in dbus-run-session orca speech-dispatcher; do
    command -v "$tool" >/dev/null || { echo "screen_reader: $tool is not installed" >&2; exit 77; }
  done
  [ -x "$launcher" ] || { echo "screen_reader: $launcher is not installed" >&2; exit 77; }
  # Everything below talks on a session bus of its own, which ends with the script.
  VEXMO_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
desktop_init screen_reader Xvfb openbox xprop xdotool pulseaudio pactl curl python3
fail() { desktop_fail "$*"; }

desktop_x
desktop_wm
desktop_sound
desktop_station "$bin"
desktop_program "$bin"

# Orca and speech-dispatcher keep their settings here, not in the user's home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
"$launcher" --launch-immediately >"$work/at-spi.log" 2>&1 &
desktop_track $!
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 && break
  sleep 0.1
done
speech="$work/orca-debug.txt"
# Orca writes its debug file through a block buffer, so what it said may reach the file only
# kilobytes later; the file is opened line-buffered instead, and Orca itself runs unchanged.
cat >"$work/orca-line-buffered.py" <<'PY'
import builtins, runpy, sys
real_open, debug_file = builtins.open, sys.argv[1]
def line_buffered_open(file, mode="r", *args, **kwargs):
    if file == debug_file and mode == "w" and not args and "buffering" not in kwargs:
        return real_open(file, mode, buffering=1, **kwargs)
    return real_open(file, mode, *args, **kwargs)
builtins.open = line_buffered_open
orca = sys.argv[2]
sys.argv = [orca, "--debug-file=" + debug_file]
runpy.run_path(orca, run_name="__main__")
PY
orca_bin=$(command -v orca)
# Orca's own interpreter, the one that has its modules.
orca_python=$(sed -n '1s/^#! *//p' "$orca_bin")
$orca_python "$work/orca-line-buffered.py" "$speech" "$orca_bin" >"$work/orca.log" 2>&1 &
desktop_track $!
for _ in $(seq 150); do
  grep -q "SPEECH OUTPUT" "$speech" 2>/dev/null && break
  sleep 0.1
done
grep -q "SPEECH OUTPUT" "$speech" 2>/dev/null || fail "Orca did not start speaking"

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# Waits up to 10 s for Orca to speak a line that matches the extended regular expression $1
# (after the mark $2, a line number in the debug log).
spoken_after() {
  local pattern=$1 mark=$2
  for _ in $(seq 100); do
    tail -n +"$((mark + 1))" "$speech" | grep "SPEECH OUTPUT: '" | grep -Eq "$pattern" && return 0
    sleep 0.1
  done
  return 1
}
mark() { wc -l <"$speech"; }
said_since() { tail -n +"$(($1 + 1))" "$speech" | grep "SPEECH OUTPUT: '" | tail -n 20; }

"$folder/vexmo" >"$work/vexmo.log" 2>&1 &
desktop_track $!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vexmo$' | head -1)
[ -n "$window" ] || fail "Vexmo's window did not appear"
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 2

# Arrowing in the playlist reads the entry: position, start time, title, duration.
# Home makes the first entry the current one.
xdotool key Home
sleep 1
at=$(mark)
xdotool key Down
spoken_after "SPEECH OUTPUT: 'The Late Arrivals - Missed the Last Bus\\.'" "$at" ||
  fail "the second entry was not read on Down; Orca said:
$(said_since "$at")"
sleep 0.5

# Delete's outcome is spoken though the focus stays in the list.
at=$(mark)
xdotool key Delete
spoken_after "SPEECH OUTPUT: 'notification Deleted 'The Late Arrivals - Missed the Last Bus''" "$at" ||
  fail "Delete's outcome was not spoken; Orca said:
$(said_since "$at")"

# F3 says what is on air and how long the selected entry has to go, without moving the focus,
# once Vexmo has asked the station what plays.
for _ in $(seq 100); do
  grep -q 'action=playbackinfo' "$work/station.log" && break
  sleep 0.1
done
xdotool key Home
sleep 0.3
xdotool key Down
sleep 1
at=$(mark)
xdotool key F3
spoken_after "SPEECH OUTPUT: 'notification On air: [0-9]+\\. .+\\. Entry 2 (ends in [0-9]|has ended)" "$at" ||
  fail "F3 did not say what is on air; Orca said:
$(said_since "$at")"

# quillon, beside Vexmo: Space starts recording, Space stops it, and the take's summary follows.
"$folder/quillon" -vexmo >"$work/quillon.log" 2>&1 &
desktop_track $!
recorder=$(timeout 30 xdotool search --sync --onlyvisible --name '^quillon' | head -1)
[ -n "$recorder" ] || fail "quillon's window did not appear"
xdotool windowactivate --sync "$recorder" 2>/dev/null || xdotool windowfocus --sync "$recorder"
sleep 2
at=$(mark)
xdotool key space
spoken_after "SPEECH OUTPUT: 'notification Recording\\.'" "$at" ||
  fail "recording started was not spoken; Orca said:
$(said_since "$at")"
sleep 1.5
at=$(mark)
xdotool key space
spoken_after "SPEECH OUTPUT: 'notification Take 0:0[0-9], peak [-0-9.inf]+ dBFS, [-0-9.inf]+ LUFS" "$at" ||
  fail "the take's summary was not spoken; Orca said:
$(said_since "$at")"

# F3 repeats the slot line, F4 says the level.
at=$(mark)
xdotool key F3
spoken_after "SPEECH OUTPUT: 'notification After: Sunny Days Collective - \"Hello\" Again · Before: " "$at" ||
  fail "F3 did not repeat the slot line; Orca said:
$(said_since "$at")"
at=$(mark)
xdotool key F4
spoken_after "SPEECH OUTPUT: 'notification Peak [-0-9.inf]+ dBFS.*, short-term [-0-9.inf]+ LUFS" "$at" ||
  fail "F4 did not say the level; Orca said:
$(said_since "$at")"

# Use take: Vexmo, behind quillon, says where the take went.
at=$(mark)
xdotool key ctrl+Return
spoken_after "SPEECH OUTPUT: 'notification Voice track '[^']+\\.flac' inserted after 'Sunny Days Collective - \"Hello\" Again'" "$at" ||
  fail "where the take was inserted was not spoken; Orca said:
$(said_since "$at")"

echo "screen_reader: done"
