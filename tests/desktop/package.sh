#!/usr/bin/env bash
# The Debian package of the build tree, made by scripts/package and installed nowhere: lintian finds
# no error and no warning (overrides, each with its reason, ship in the package), and it holds the
# programs, the desktop file, the icons, the manual pages, the completion and the copyright file.
set -euo pipefail
src=$1
build=$2
for tool in lintian dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)"; exit 1; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

deb=$("$src/scripts/package" "$build" "$out" 2>"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
[[ $(basename "$deb") =~ ^tamzu_[0-9.]+_[a-z0-9]+\.deb$ ]] || { echo "unexpected name: $deb"; exit 1; }

echo "== contents of $(basename "$deb")"
dpkg-deb -c "$deb" | tee "$out/contents"
status=0
for path in usr/bin/tamzu usr/bin/tamzu-convert usr/share/applications/tamzu.desktop \
  usr/share/icons/hicolor/16x16/apps/tamzu.png usr/share/icons/hicolor/32x32/apps/tamzu.png \
  usr/share/icons/hicolor/48x48/apps/tamzu.png usr/share/icons/hicolor/128x128/apps/tamzu.png \
  usr/share/icons/hicolor/256x256/apps/tamzu.png usr/share/icons/hicolor/scalable/apps/tamzu.svg \
  usr/share/man/man1/tamzu.1.gz \
  usr/share/man/man1/tamzu-convert.1.gz usr/share/doc/tamzu/copyright \
  usr/share/bash-completion/completions/tamzu usr/share/bash-completion/completions/tamzu-convert; do
  grep -q " \./$path\$" "$out/contents" || { echo "missing: /$path"; status=1; }
done
# Everything under /usr, nothing of the build machine's own.
if grep -v ' \./usr/\| \./$' "$out/contents"; then echo "files outside /usr"; status=1; fi

echo "== control"
dpkg-deb -f "$deb" Package Version Architecture Depends | tee "$out/control"
# The dependencies come from the binaries: the C library and Qt's widgets at least.
grep -q '^Depends:.*libc6 (>=' "$out/control" || { echo "no libc6 dependency"; status=1; }
grep -q '^Depends:.*libqt6widgets6' "$out/control" || { echo "no Qt dependency"; status=1; }
grep -q '^Depends:.*libpugixml' "$out/control" || { echo "no pugixml dependency"; status=1; }
grep -q '^Depends:.*libsndfile1' "$out/control" || { echo "no libsndfile dependency"; status=1; }
# And what the window needs to be read: a Japanese font, Qt's translations; Wayland recommended.
grep -q '^Depends:.*fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic' "$out/control" ||
  { echo "no Japanese font dependency"; status=1; }
grep -q '^Depends:.*qt6-translations-l10n' "$out/control" || { echo "no dependency on Qt's translations"; status=1; }
grep -q '^Depends:.*libqt6multimedia6' "$out/control" || { echo "no dependency on Qt Multimedia"; status=1; }
dpkg-deb -f "$deb" Recommends | grep -qx 'qt6-wayland' || { echo "qt6-wayland is not recommended"; status=1; }

echo "== lintian"
set +e
report=$(lintian --fail-on error,warning "$deb" 2>&1)
rc=$?
set -e
# Its remark on running as root is about the machine, not the package.
grep -v 'root privileges' <<<"$report" || true
(( rc == 0 )) || { echo "lintian reports errors or warnings"; status=1; }
exit $status
