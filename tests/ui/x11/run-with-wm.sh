#!/usr/bin/env bash
# Runs a test program under a fresh Xvfb of 1280 x 1024 with the openbox window manager, on the xcb
# platform at scale 1, as a desktop user's window runs: the keys that xdotool presses go to the
# window that the window manager has given the focus. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
for tool in Xvfb xauth xprop xdotool openbox; do
  command -v "$tool" >/dev/null || { echo "no $tool (scripts/install-deps installs it)"; exit 77; }
done
export QT_QPA_PLATFORM=xcb
unset QT_SCALE_FACTOR WAYLAND_DISPLAY
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The window manager's own settings and log stay out of the user's home.
home=$(mktemp -d "${TMPDIR:-/tmp}/tamzu-test-wm-XXXXXX")
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data

"$(dirname "$0")/../../support/with-xvfb.sh" 1280x1024x24 bash -c '
  openbox --sm-disable >"$XDG_CACHE_HOME.log" 2>&1 &
  wm=$!
  trap "kill $wm 2>/dev/null || true; wait $wm 2>/dev/null || true" EXIT
  # The window manager has taken the screen once it names itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wm" 2>/dev/null || { echo "openbox did not start:"; cat "$XDG_CACHE_HOME.log"; exit 1; }
    sleep 0.1
  done
  "$@"
' bash "$@"
