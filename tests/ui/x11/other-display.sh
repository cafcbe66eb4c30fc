#!/usr/bin/env bash
# The window opens on the other kind of display when the one that the session prefers does not
# answer: in a Wayland session whose compositor is gone, with an X server there, the window maps on
# X. Exit 77 (skipped) without Xvfb.
set -euo pipefail
tamzu=$1
for tool in Xvfb xauth xwininfo; do
  command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }
done

XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tamzu-test-runtime-XXXXXX")
XDG_CONFIG_HOME=$(mktemp -d "${TMPDIR:-/tmp}/tamzu-test-config-XXXXXX")
export XDG_RUNTIME_DIR XDG_CONFIG_HOME
trap 'rm -rf "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"' EXIT
unset QT_QPA_PLATFORM XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP WAYLAND_SOCKET

"$(dirname "$0")/../../support/with-xvfb.sh" 1024x768x24 bash -c '
  tamzu=$1
  # No compositor listens on wayland-151 in this runtime directory.
  XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-151 "$tamzu" 2>"$XDG_RUNTIME_DIR/err" &
  pid=$!
  found=0
  for _ in $(seq 100); do
    if xwininfo -root -tree 2>/dev/null | grep -qF " - Tamzu\""; then found=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ "$found" = 1 ] || { echo "the window did not map on X: $(cat "$XDG_RUNTIME_DIR/err")"; exit 1; }
  echo "with the Wayland display gone, the window mapped on X"
' bash "$tamzu"
