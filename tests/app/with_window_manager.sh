#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, on a display number it picks itself) with a real
# window manager (openbox), so that windows get frames and title bars as on a desktop. Both are
# stopped by their process ids afterwards. Exits 77 (skipped) only when one of them is not
# installed; one that is installed but does not start is a failure.
set -u
. "$(dirname "$0")/../support/desktop.sh"
desktop_init wm Xvfb openbox xprop xwininfo xdotool
desktop_x
desktop_wm

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
export QT_QPA_PLATFORM=xcb
export VEXMO_WINDOW_MANAGER=openbox
"$@"
