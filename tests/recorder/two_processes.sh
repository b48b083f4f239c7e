#!/usr/bin/env bash
# quillon and Vexmo as two separate programs, as a presenter runs them: both from one portable
# program folder, on a private X server, with a private sound server whose microphone hears a
# synthetic voice, against a local station. Vexmo's fourth entry is selected with the mouse;
# quillon (started with -vexmo) records the voice, and Ctrl+Return ("Use take") hands the FLAC over
# the socket to the running Vexmo, which uploads it. The station must then list the take right
# after the selected entry.
#   two_processes.sh BIN_FOLDER
# Exits 77 (skipped) only when a tool it needs is not installed.
set -u
bin=$1

. "$(dirname "$0")/../support/desktop.sh"
desktop_init two_processes Xvfb xdotool pulseaudio pactl paplay espeak-ng curl python3
fail() { desktop_fail "$*"; }

desktop_x
desktop_station "$bin"
desktop_program "$bin"
# The microphone is the null output's monitor; what plays into the output is what quillon hears.
desktop_sound
espeak-ng -v en -w "$work/voice.wav" "This was the late show. Stay tuned." || fail "espeak-ng failed"
mkdir -m 700 "$work/runtime"

# Both programs find each other's socket here.
export XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb
"$folder/vexmo" >"$work/vexmo.log" 2>&1 &
desktop_track $!
window=$(timeout 30 xdotool search --sync --name '^Vexmo$' | head -1)
[ -n "$window" ] || fail "Vexmo's window did not appear: $(cat "$work/vexmo.log")"
sleep 3
# The fourth entry, as in the demo list.
xdotool mousemove --window "$window" 120 155 click 1
sleep 0.5

"$folder/quillon" -vexmo >"$work/quillon.log" 2>&1 &
desktop_track $!
recorder=$(timeout 30 xdotool search --sync --name '^quillon$' | head -1)
[ -n "$recorder" ] || fail "quillon's window did not appear: $(cat "$work/quillon.log")"
sleep 2
# Without a window manager the keyboard follows the pointer.
xdotool mousemove --window "$recorder" 360 250
xdotool windowfocus --sync "$recorder" 2>/dev/null
xdotool key space
sleep 0.3
paplay "$work/voice.wav" || fail "paplay failed"
sleep 0.3
xdotool key space
sleep 1
xdotool key ctrl+Return

found=""
for _ in $(seq 300); do
  curl -fs "$list" >"$work/list.xml" 2>/dev/null
  if grep -q 'FILENAME="[^"]*VoiceTrack[^"]*\.flac"' "$work/list.xml"; then
    found=1
    break
  fi
  sleep 0.1
done
[ -n "$found" ] || fail "the station never listed the take; its list:
$(cat "$work/list.xml")
vexmo: $(cat "$work/vexmo.log")
quillon: $(cat "$work/quillon.log")"
before=$(grep -B1 'VoiceTrack' "$work/list.xml" | head -1)
case "$before" in
*'TITLE="Summer in Reverse"'*) ;;
*) fail "the take is not after the selected entry (Summer in Reverse); its list:
$(cat "$work/list.xml")" ;;
esac
# The take went over the socket, so quillon deleted its work file and kept only the FLAC.
takes=$(find "$folder" -name '*.take.wav' | wc -l)
[ "$takes" -eq 0 ] || fail "the work file of the used take is still there"
flacs=$(find "$folder" -name 'VoiceTrack*.flac' | wc -l)
[ "$flacs" -eq 1 ] || fail "expected one FLAC in the voice-track folder, found $flacs"
echo "two_processes: the take is on the station after the selected entry"
