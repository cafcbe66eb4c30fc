#!/usr/bin/env bash
# The installed desktop file: valid, and it opens wave files by name.
set -euo pipefail
file=$1/share/applications/tamzu.desktop
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is missing (scripts/install-deps installs it)"; exit 1; }
out=$(desktop-file-validate "$file" 2>&1) || { echo "$out"; exit 1; }
[[ -z $out ]] || { echo "$out"; exit 1; }
grep -qx 'Exec=tamzu %f' "$file" || { echo "no Exec=tamzu %f"; exit 1; }
grep -q '^MimeType=audio/wav;audio/x-wav;' "$file" || { echo "no wave MIME types"; exit 1; }
for type in audio/flac audio/x-aiff audio/x-caf audio/mpeg audio/ogg; do
  grep -q "^MimeType=.*;$type;" "$file" || { echo "no MIME type $type"; exit 1; }
done
echo "tamzu.desktop is valid and opens wave files and the other containers"
