#!/usr/bin/env bash
# A voice-tracking session as a presenter works it: Vexmo and quillon as two programs on a private
# X server with a window manager, a private sound server whose microphone hears a voice, and a
# local station whose log rolls. Six links, all from the keyboard:
#   1. Record for entry A, then select another entry in Vexmo before "Use take": the take still
#      lands after A.
#   2. Record again with entry B selected: the same quillon comes to the front (still one process)
#      with B's slot.
#   A second Vexmo started meanwhile ends at once, bringing the first to the front.
#   3.-6. Gap to gap (Space, Space, Ctrl+Return), the slot moving on by itself; the station goes
#      off the network for a minute in the middle, and Vexmo is restarted while takes wait in its
#      outbox.
# In the end every take is on the station right after its own entry, exactly once.
#   session.sh BIN_FOLDER
# Exits 77 (skipped) only when a tool it needs is not installed.
set -u
bin=$1

. "$(dirname "$0")/../support/desktop.sh"
desktop_init session Xvfb openbox xprop xdotool pulseaudio pactl paplay espeak-ng curl python3
fail() {
  [ -f "$work/list.xml" ] && cp "$work/list.xml" "$work/list-at-failure.log"
  [ -f "$folder/outbox.ini" ] && cp "$folder/outbox.ini" "$work/outbox.log"
  desktop_fail "$*"
}
say() { echo "session: $*" >&2; }

desktop_x 1280x900
desktop_wm
desktop_sound
desktop_station "$bin" --roll 40
station=$station_pid
desktop_program "$bin"
fetch() { curl -fs -m 5 "$list" >"$work/list.xml" 2>/dev/null; }
espeak-ng -v en -w "$work/voice.wav" "Coming up after the news." || fail "espeak-ng failed"
mkdir -m 700 "$work/runtime"

# Both programs find each other's sockets here.
export XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb

# The titles of the station's log, one a line, in order.
titles() { fetch && python3 - "$work/list.xml" >"$work/titles.txt" <<'EOF'
import sys, xml.etree.ElementTree as ET
for t in ET.parse(sys.argv[1]).getroot().iter("TRACK"):
    print(t.get("CASTTITLE") or t.get("TITLE") or "")
EOF
  cat "$work/titles.txt"
}
# The songs only (voice tracks left out): where the slots are counted.
songs() { fetch && python3 - "$work/list.xml" >"$work/songs.txt" <<'EOF'
import sys, xml.etree.ElementTree as ET
for t in ET.parse(sys.argv[1]).getroot().iter("TRACK"):
    if "VoiceTrack" not in (t.get("FILENAME") or ""):
        print(t.get("CASTTITLE") or t.get("TITLE") or "")
EOF
  cat "$work/songs.txt"
}

vexmo_log=vexmo
start_vexmo() {
  "$folder/vexmo" >"$work/$vexmo_log.log" 2>&1 &
  vexmo_pid=$!
  desktop_track $vexmo_pid
  vexmo_win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vexmo$' | head -1)
  [ -n "$vexmo_win" ] || fail "Vexmo's window did not appear"
  sleep 2
}
focus() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1" 2>/dev/null
  sleep 0.3
}
# Selects row ROW (0-based) of Vexmo's playlist with the keyboard and prints its title; repeats
# when the log rolled meanwhile, so the title is the one really selected.
select_row() {
  local row=$1 before after
  for _ in 1 2 3 4 5; do
    before=$(titles | head -n $((row + 1)) | tail -n 1)
    focus "$vexmo_win"
    xdotool key ctrl+Home
    for _ in $(seq "$row"); do xdotool key Down; done
    sleep 0.3
    after=$(titles | head -n $((row + 1)) | tail -n 1)
    [ "$before" = "$after" ] && { echo "$before"; return 0; }
  done
  fail "could not select row $row: the log kept rolling"
}
quillon_windows() { xdotool search --onlyvisible --name '^quillon' 2>/dev/null | wc -l; }
record_take() {
  focus "$quillon_win"
  xdotool key space
  sleep 0.5
  paplay "$work/voice.wav" || fail "paplay failed"
  sleep 0.3
  xdotool key space
  sleep 1
}
takes=0
use_take() {
  focus "$quillon_win"
  xdotool key ctrl+Return
  sleep 2
  takes=$((takes + 1))
  desktop_shot "after-take-$takes"
}

start_vexmo
# A second Vexmo on the same data folder brings the first to the front and ends.
timeout 20 "$folder/vexmo" >"$work/vexmo-second.log" 2>&1
[ $? -eq 0 ] || fail "a second Vexmo did not end by itself with exit 0"
[ "$(xdotool search --onlyvisible --name '^Vexmo$' | wc -l)" -eq 1 ] || fail "two Vexmo windows"

# Link 1: recorded for A; B is selected before Use take.
A=$(select_row 6)
focus "$vexmo_win"
xdotool key ctrl+r
quillon_win=$(timeout 30 xdotool search --sync --onlyvisible --name '^quillon' | head -1)
[ -n "$quillon_win" ] || fail "quillon did not start"
sleep 2
record_take
B=$(select_row 10)
use_take
say "link 1 recorded after '$A', handed over with '$B' selected"

# Link 2: Record again with B selected: the same quillon, now for B.
focus "$vexmo_win"
xdotool key ctrl+r
sleep 2
[ "$(pgrep -c -f "$folder/quillon")" -eq 1 ] || fail "a second quillon was started"
[ "$(quillon_windows)" -eq 1 ] || fail "more than one quillon window"
record_take
use_take

# The songs after B, gap to gap.
mapfile -t after_b < <(songs | grep -A5 -x -F -- "$B" | tail -n +2)
[ ${#after_b[@]} -ge 4 ] || fail "fewer than four songs after '$B'"
expected=("$A" "$B" "${after_b[0]}" "${after_b[1]}" "${after_b[2]}" "${after_b[3]}")

# Links 3 and 4 while the station is off the network; Vexmo restarted while they wait.
kill -USR1 "$station"
away_since=$SECONDS
sleep 1
record_take
use_take
record_take
use_take
sleep 6
# VEXMO_SESSION_SHOTS=FOLDER: the pictures of the README (takes waiting in Vexmo's outbox, quillon
# with its slot line), from this moment of the session.
if [ -n "${VEXMO_SESSION_SHOTS:-}" ]; then
  import -window "$vexmo_win" "$VEXMO_SESSION_SHOTS/screenshot-outbox.png"
  import -window "$quillon_win" "$VEXMO_SESSION_SHOTS/screenshot-quillon-slot.png"
fi
kill -TERM "$vexmo_pid"
wait "$vexmo_pid" 2>/dev/null
vexmo_log=vexmo2
start_vexmo
# A minute off the network in all: the takes wait through the sender's back-off.
while [ $((SECONDS - away_since)) -lt 60 ]; do sleep 1; done
kill -USR2 "$station"

# Links 5 and 6 once it is back.
record_take
use_take
record_take
use_take

# Every take lands after its own entry, once.
ok=""
for _ in $(seq 120); do
  if fetch && [ "$(grep -o 'FILENAME="[^"]*VoiceTrack[^"]*"' "$work/list.xml" | wc -l)" -ge 6 ]; then
    ok=1
    break
  fi
  sleep 0.5
done
[ -n "$ok" ] || fail "the station does not list six takes"
sleep 6
fetch
python3 - "$work/list.xml" "${expected[@]}" <<'EOF' || fail "the takes are not where they belong"
import sys, xml.etree.ElementTree as ET
tracks = list(ET.parse(sys.argv[1]).getroot().iter("TRACK"))
expected = sys.argv[2:]
files = [t.get("FILENAME") or "" for t in tracks]
vts = [f for f in files if "VoiceTrack" in f]
if len(vts) != 6 or len(set(vts)) != 6:
    sys.exit(f"expected six different takes, found {len(vts)}: {vts}")
def title(t): return t.get("CASTTITLE") or t.get("TITLE") or ""
for want in expected:
    idx = [i for i, t in enumerate(tracks) if title(t) == want and "VoiceTrack" not in (t.get("FILENAME") or "")]
    if not idx:
        sys.exit(f"'{want}' left the log")
    i = idx[0]
    if i + 1 >= len(tracks) or "VoiceTrack" not in (tracks[i + 1].get("FILENAME") or ""):
        sys.exit(f"no take right after '{want}'")
print("every take is right after its entry")
EOF
say "six links, each after its own entry, once"
