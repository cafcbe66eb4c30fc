#!/usr/bin/env bash
# The window under a real X server: tamzu --load FILE and tamzu FILE start, map the main window
# titled "FILE's name - Tamzu" and keep running until told to stop, which saves the window's size and
# place among the settings. Exit 77 (skipped) without Xvfb.
set -euo pipefail
tamzu=$1
sample=$2
for tool in Xvfb xauth xwininfo; do command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }; done

# A desktop session gives the window a private runtime directory; so does this test, and settings of
# its own.
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tamzu-test-runtime-XXXXXX")
XDG_CONFIG_HOME=$(mktemp -d "${TMPDIR:-/tmp}/tamzu-test-config-XXXXXX")
export XDG_RUNTIME_DIR XDG_CONFIG_HOME
trap 'rm -rf "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"' EXIT

"$(dirname "$0")/../support/with-xvfb.sh" 1024x768x24 bash -c '
  tamzu=$1 sample=$2
  title="\"$(basename "$sample") - Tamzu\""
  for form in --load plain; do
    if [ "$form" = --load ]; then "$tamzu" --load "$sample" & else "$tamzu" "$sample" & fi
    pid=$!
    found=0
    for _ in $(seq 100); do
      if xwininfo -root -tree 2>/dev/null | grep -qF "$title"; then found=1; break; fi
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null || { echo "tamzu ($form) ended early"; exit 1; }
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    [ "$found" = 1 ] || { echo "no window titled $title appeared ($form)"; xwininfo -root -tree | grep Tamzu; exit 1; }
    echo "tamzu ($form) mapped its window $title under Xvfb"
  done
  grep -q "^MainWindowGeometry=" "$XDG_CONFIG_HOME/Local AppWizard-Generated Applications/Tamzu.conf" ||
    { echo "the window did not save its size and place"; exit 1; }
' bash "$tamzu" "$sample"
