# A presenter's desktop for the test scripts, sourced by them: a private X server, a window
# manager, a private sound server whose microphone hears what plays into its output, and a local
# station. Everything started here is ended by its process id when the script exits, and the
# work folder is removed.
#
#   . "$(dirname "$0")/../support/desktop.sh"
#   desktop_init NAME TOOL...   # work folder $work; exits 77 when a tool is not installed
#   desktop_x [WxH]             # Xvfb on a display it picks itself; exports DISPLAY
#   desktop_wm                  # openbox with a configuration of its own
#   desktop_weston              # weston, headless, with XWayland: exports WAYLAND_DISPLAY and
#                               # XDG_RUNTIME_DIR; its X display in $xwayland_display
#   desktop_sound               # pulseaudio, null sink; its monitor is the default microphone
#   desktop_station BIN ARGS... # vexmo-station on a free port: $station_pid, $station_port, $list
#   desktop_program BIN         # a portable program folder $folder (vexmo, quillon) set to it
#   desktop_track PID           # ends PID with the rest
#   desktop_fail TEXT           # says TEXT (and the logs in $work/*.log) and exits 1

desktop_pids=()

desktop_init() {
  desktop_name=$1
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$desktop_name: $tool is not installed" >&2
      exit 77
    fi
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/vexmo-$desktop_name.XXXXXX")
  trap desktop_cleanup EXIT
}

desktop_track() {
  desktop_pids+=("$1")
}

desktop_cleanup() {
  local pid
  for pid in "${desktop_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null
  done
  sleep 0.2
  for pid in "${desktop_pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  # VEXMO_KEEP_WORK=1 keeps the work folder (logs, screenshots) for a look after a failure.
  if [ -n "${VEXMO_KEEP_WORK:-}" ]; then
    echo "$desktop_name: kept $work" >&2
  else
    rm -rf "$work"
  fi
}

# A picture of the whole screen into $work/NAME.png, for a look after a failure.
desktop_shot() {
  command -v import >/dev/null && import -window root "$work/$1.png" 2>/dev/null
  return 0
}

desktop_fail() {
  echo "$desktop_name: $*" >&2
  local log
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- ${log##*/}:"; tail -n 30 "$log"; } >&2
  done
  exit 1
}

desktop_x() {
  local size=${1:-1024x768}
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "${size}x24" 3>"$work/display" 2>"$work/xvfb.log" &
  desktop_track $!
  local display=""
  for _ in $(seq 200); do
    display=$(tr -dc '0-9' <"$work/display")
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || desktop_fail "Xvfb did not start"
  export DISPLAY=":$display"
}

desktop_wm() {
  # A configuration of its own, so that no user's openbox settings change what the test sees.
  mkdir -p "$work/wm-config"
  XDG_CONFIG_HOME="$work/wm-config" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  desktop_track $!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  desktop_fail "openbox did not announce itself"
}

desktop_weston() {
  mkdir -m 700 "$work/wayland-runtime"
  XDG_RUNTIME_DIR="$work/wayland-runtime" weston --backend=headless-backend.so \
    --socket=wayland-vexmo --width=1280 --height=800 --idle-time=0 --xwayland \
    >"$work/weston.log" 2>&1 &
  desktop_track $!
  xwayland_display=""
  for _ in $(seq 100); do
    xwayland_display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log")
    [ -S "$work/wayland-runtime/wayland-vexmo" ] && [ -n "$xwayland_display" ] && break
    sleep 0.1
  done
  [ -S "$work/wayland-runtime/wayland-vexmo" ] || desktop_fail "weston did not start"
  [ -n "$xwayland_display" ] || desktop_fail "weston started no XWayland"
  export XDG_RUNTIME_DIR="$work/wayland-runtime" WAYLAND_DISPLAY=wayland-vexmo
  unset DISPLAY
}

desktop_sound() {
  mkdir -m 700 "$work/pulse-runtime"
  XDG_RUNTIME_DIR="$work/pulse-runtime" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --disallow-exit --system=false -L "module-native-protocol-unix auth-anonymous=1" \
    -L "module-null-sink" >"$work/pulse.log" 2>&1 &
  desktop_track $!
  export PULSE_SERVER="unix:$work/pulse-runtime/pulse/native"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || desktop_fail "pulseaudio did not start"
  pactl set-default-source null.monitor >/dev/null || desktop_fail "no monitor source"
}

desktop_station() {
  local bin=$1
  shift
  station_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  "$bin/vexmo-station" --port "$station_port" --storage "$work/station" "$@" 2>"$work/station.log" &
  station_pid=$!
  desktop_track $station_pid
  list="http://127.0.0.1:$station_port/?user=demo&pass=demo&action=getplaylist2"
  for _ in $(seq 100); do
    curl -fs -o /dev/null "$list" && return 0
    sleep 0.1
  done
  desktop_fail "the station did not start"
}

# A portable program folder of its own in $folder, from the build's BIN, whose settings point at
# the station desktop_station started.
desktop_program() {
  local bin=$1
  folder="$work/program"
  mkdir "$folder"
  cp "$bin/vexmo" "$bin/quillon" "$bin/libvexmo_audio.so" "$folder/"
  [ -d "$bin/Lang" ] && cp -r "$bin/Lang" "$folder/"
  "$bin/vexmo-demo-setup" "$folder" 127.0.0.1 "$station_port" demo demo >/dev/null ||
    desktop_fail "demo setup failed"
}
