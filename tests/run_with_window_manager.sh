#!/usr/bin/env bash
# Runs a test program on an X server of its own with a window manager, as on a user's desktop: Xvfb picks a free
# display (so runs in parallel never meet), openbox manages the windows, and both end with the program.
#   tests/run_with_window_manager.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
finish() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1600x1200x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# The window manager is ready once it announces itself on the root window.
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
  sleep 0.05
done

# A run-time folder of its own (the single-copy lock, Qt's sockets), never the user's session's.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"

QT_QPA_PLATFORM=xcb VELK_WINDOW_MANAGER=openbox "$@"
