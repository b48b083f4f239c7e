#!/usr/bin/env bash
# Builds Vexmo and runs it against the bundled local station (vexmo-station on a free loopback
# port), from the portable program folder build/bin/ (no uid.ini there, so it is also the data
# folder): its settings.ini is pointed at the station, and a sample voice track waits in its
# VoiceTracks/ folder. What the station receives (the uploaded voice tracks) and its request log
# go to build/demo/, emptied at each start. Closing Vexmo (or Ctrl+C) stops the station, the
# recorder quillon when Vexmo started it, and the private sound server, and removes their
# temporary files.
#
# VEXMO_BUILD_DIR chooses the build folder (default build/); VEXMO_SKIP_BUILD=1 runs the build
# as it is, without configuring or building.
set -euo pipefail
cd "$(dirname "$0")/.."

headless='xvfb-run -a -s "-screen 0 1280x800x24" scripts/run.sh'
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<TEXT
run.sh: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).
Vexmo is a desktop program: run this script from a desktop session (or over ssh -X).
To try it on a machine without a screen, give it a virtual one:
    $headless
TEXT
  exit 1
fi

[ "${VEXMO_SKIP_BUILD:-}" = 1 ] || scripts/build.sh
build="${VEXMO_BUILD_DIR:-build}"
case $build in /*) ;; *) build="$PWD/$build" ;; esac
bin=$(readlink -f "$build/bin")
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
# Every program of this run inherits the mark, so that the quillon Vexmo starts (which outlives
# Vexmo by design) can be told from any other and ended with the run.
export VEXMO_DEMO_RUN="$demo"

pids=()
pulse_dir=""
cleanup() {
  local pid
  # quillon runs on its own once started; it is found by its program file and this run's mark.
  for pid in $(ls /proc | grep -x '[0-9]*'); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$bin/quillon" ] || continue
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "VEXMO_DEMO_RUN=$demo" &&
      pids+=("$pid")
  done
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -n "$pulse_dir" ] && rm -rf "$pulse_dir"
  return 0
}
trap cleanup EXIT
# Ctrl+C and a closed terminal end the run through the same cleanup.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# The station logs every request; in the terminal that would be two lines every five seconds.
"$bin/vexmo-station" --port "$port" --user demo --password demo --storage "$demo/station" \
  2>"$demo/station.log" &
station=$!
pids+=("$station")
for _ in $(seq 50); do
  curl -fs -o /dev/null "http://127.0.0.1:$port/?user=demo&pass=demo&action=playbackinfo" && break
  kill -0 $station 2>/dev/null || {
    cat "$demo/station.log" >&2
    echo "run.sh: vexmo-station did not start" >&2
    exit 1
  }
  sleep 0.1
done

# The program's settings keep whatever else they hold (column layout); only the station changes.
"$bin/vexmo-demo-setup" "$bin" 127.0.0.1 "$port" demo demo >/dev/null
mkdir -p "$bin/VoiceTracks"
sample="$bin/VoiceTracks/Sample voice track.flac"
if [ ! -f "$sample" ]; then
  # Four seconds of a soft tone, standing in for a recorded link.
  sox -n -r 44100 -c 1 -b 16 "$sample" synth 4 sine 440 fade 0.1 4 0.5 vol 0.4
fi

# The recorder (Record in Vexmo) needs a microphone. Without a sound server, a private one stands
# in: its microphone is a pipe that plays a spoken sentence over and over.
if ! pactl info >/dev/null 2>&1; then
  pulse_dir=$(mktemp -d "${TMPDIR:-/tmp}/vexmo-demo-pulse.XXXXXX")
  chmod 700 "$pulse_dir"
  XDG_RUNTIME_DIR="$pulse_dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false \
    -L module-null-sink \
    -L "module-pipe-source source_name=demo_mic file=$pulse_dir/mic format=s16le rate=44100 channels=1 source_properties=device.description=Demo_microphone" \
    -L "module-native-protocol-unix auth-anonymous=1" >/dev/null 2>&1 &
  pids+=($!)
  export PULSE_SERVER="unix:$pulse_dir/pulse/native"
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-source demo_mic >/dev/null 2>&1 || true
  speech="$pulse_dir/speech.raw"
  espeak-ng --stdout "This is the demo microphone. Press space to stop." |
    sox -t wav - -r 44100 -c 1 -b 16 -e signed -t raw "$speech" pad 1 1
  # Written at real-time pace, as a microphone delivers: the pipe itself has no clock.
  python3 - "$speech" "$pulse_dir/mic" <<'PY' &
import sys, time
data = open(sys.argv[1], "rb").read()
block = 882  # 10 ms of 44.1 kHz 16-bit mono
try:
    with open(sys.argv[2], "wb", buffering=0) as mic:
        at, due = 0, time.monotonic()
        while True:
            mic.write(data[at:at + block] or bytes(block))
            at = (at + block) % len(data)
            due += 0.01
            time.sleep(max(0.0, due - time.monotonic()))
except BrokenPipeError:
    pass  # the sound server has ended (Ctrl+C reaches it too)
PY
  # The feeder first: the sound server then ends without a writer on its pipe.
  pids=("$!" "${pids[@]}")
  echo "No sound server was running: quillon records from a demo microphone that speaks."
fi

echo "Vexmo is talking to the local station at http://127.0.0.1:$port/ (user demo, password demo)."
echo "Uploaded voice tracks and the station's request log: $demo/"
# Under xvfb-run nothing is to be seen; say how to look at the virtual screen.
if [ -n "${XAUTHORITY:-}" ] && [ -n "${DISPLAY:-}" ] && case $XAUTHORITY in */xvfb-run.*) true ;; *) false ;; esac; then
  echo "Virtual screen: DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY; a picture of it, from another terminal:"
  echo "    DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY import -window root screen.png"
fi
# Not exec'd: the cleanup above runs once Vexmo has closed. Vexmo runs in the background so that
# a signal to this script is handled at once, and then passed on.
"$bin/vexmo" &
vexmo=$!
trap 'kill -TERM $vexmo 2>/dev/null; wait $vexmo; exit 130' INT
trap 'kill -TERM $vexmo 2>/dev/null; wait $vexmo; exit 143' TERM HUP
status=0
wait $vexmo || status=$?
exit $status
