#!/usr/bin/env bash
# Vexmo and quillon on a Wayland desktop: weston, headless, in a runtime folder of its own, with
# XWayland, a private sound server and the local station. Each program runs natively (Qt's
# Wayland platform) and as an X client through XWayland; it comes up (Vexmo fetches the
# station's playlist, quillon answers on its hand-over socket) and closes on SIGTERM, as at a
# logout, with exit 0.
#
# Neither Wayland nor weston's XWayland tells a program where its window stands: windowpos.ini
# keeps the position stored before the run and only gains the size; without a stored position
# none is made up.
#
#   wayland.sh <program folder of the build>
set -u
. "$(dirname "$0")/../support/desktop.sh"
desktop_init wayland weston Xwayland pulseaudio pactl curl python3
bin=$1

desktop_weston
desktop_sound
desktop_station "$bin" --user demo --password demo
desktop_program "$bin"

# The value of KEY in SECTION of windowpos.ini; empty when it is not there.
stored() {
  awk -v want="[$1]" -v key="$2" '
    /^\[/ { inside = ($0 == want); next }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2) }' \
    "$folder/windowpos.ini" 2>/dev/null
}

requests() { grep -c 'action=getplaylist2' "$work/station.log"; }

# Whether quillon's hand-over socket answers SHOW with OK.
quillon_answers() {
  local socket
  socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -type s -name 'quillon-*' | head -n1)
  [ -n "$socket" ] || return 1
  python3 - "$socket" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(5)
s.connect(sys.argv[1])
s.sendall(b"SHOW\n")
reply = b""
while not reply.endswith(b"\n"):
    chunk = s.recv(256)
    if not chunk:
        break
    reply += chunk
sys.exit(0 if reply.startswith(b"OK") else 1)
PY
}

# run PLATFORM PROGRAM: starts it, waits until it works, ends it with SIGTERM.
run() {
  local platform=$1 program=$2 log="$work/$2-$1-$RANDOM.log" pid up="" before
  local env=(QT_QPA_PLATFORM="$platform")
  [ "$platform" = xcb ] && env+=(DISPLAY="$xwayland_display")
  # quillon as Vexmo starts it, so that it serves its hand-over socket.
  local args=()
  [ "$program" = quillon ] && args=(-vexmo)
  before=$(requests)
  env "${env[@]}" "$folder/$program" "${args[@]}" >"$log" 2>&1 &
  pid=$!
  desktop_track $pid
  for _ in $(seq 300); do
    kill -0 $pid 2>/dev/null || break
    case $program in
    vexmo) [ "$(requests)" -gt "$before" ] && up=1 ;;
    quillon) quillon_answers && up=1 ;;
    esac
    [ -n "$up" ] && break
    sleep 0.1
  done
  if grep -q 'Could not find the Qt platform plugin "wayland"' "$log"; then
    echo "wayland: Qt's Wayland platform (qt6-wayland) is not installed" >&2
    exit 77
  fi
  [ -n "$up" ] || desktop_fail "$program ($platform) did not come up: $(cat "$log")"
  # Let the window be mapped and settle before it closes.
  sleep 1
  kill -TERM $pid
  local status=""
  for _ in $(seq 100); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill -0 $pid 2>/dev/null && desktop_fail "$program ($platform) did not close on SIGTERM"
  wait $pid
  status=$?
  [ $status -eq 0 ] || desktop_fail "$program ($platform) ended with $status: $(cat "$log")"
  # No warnings of the window system (a wrong platform, a failed connection).
  ! grep -q '^qt\.qpa' "$log" || desktop_fail "$program ($platform): $(grep '^qt\.qpa' "$log")"
}

for platform in wayland xcb; do
  for program in vexmo quillon; do
    case $program in vexmo) section="" ;; quillon) section=Recorder ;; esac
    what="$program ($platform)"
    # The first start: the size is kept, no position is made up.
    rm -f "$folder/windowpos.ini"
    run $platform $program
    [ -n "$(stored "$section" W)" ] && [ -n "$(stored "$section" H)" ] ||
      desktop_fail "$what kept no size: $(cat "$folder/windowpos.ini" 2>&1)"
    [ -z "$(stored "$section" X)$(stored "$section" Y)" ] ||
      desktop_fail "$what stored a position it cannot know: $(cat "$folder/windowpos.ini")"
    # A position stored on another desktop stays for it.
    printf '[%s]\nX=481\nY=137\nW=700\nH=460\nS=0\n' "$section" >"$folder/windowpos.ini"
    run $platform $program
    [ "$(stored "$section" X),$(stored "$section" Y)" = 481,137 ] ||
      desktop_fail "$what did not keep X=481, Y=137: $(cat "$folder/windowpos.ini")"
    echo "$what: came up, closed, windowpos.ini $(stored "$section" X),$(stored "$section" Y) $(stored "$section" W)x$(stored "$section" H)"
  done
done
echo "wayland OK"
