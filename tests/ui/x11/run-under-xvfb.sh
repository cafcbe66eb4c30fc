#!/usr/bin/env bash
# Runs a test program under a fresh Xvfb of 1920 x 1080 at Qt's scale factor 2, on the xcb platform.
set -euo pipefail
for tool in Xvfb xauth xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done
export QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2
# Under LeakSanitizer: what the system's D-Bus library keeps is not this program's leak.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset WAYLAND_DISPLAY
exec "$(dirname "$0")/../../support/with-xvfb.sh" 1920x1080x24 "$@"
