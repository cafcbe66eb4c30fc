#!/usr/bin/env bash
# The package on a machine that has no Japanese font: in a clean Debian root made by mmdebstrap,
# with no font of that kind beforehand, apt installs the package and what it depends on, and the
# installed window then draws its Japanese texts with glyphs, not boxes, and has Qt's Japanese
# translations. Needs root, mmdebstrap and the Debian mirror of the host's apt sources: exit 77
# (skipped) without them.
set -euo pipefail
src=$1
build=$2
[[ $(id -u) -eq 0 ]] || { echo "a clean root needs root"; exit 77; }
for tool in mmdebstrap chroot ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)"; exit 77; }
done
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $suite ]] || { echo "the host names no Debian release"; exit 77; }
mirrors=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -s $f ]] && mirrors+=("$f")
done
(( ${#mirrors[@]} > 0 )) || { echo "the host has no apt sources"; exit 77; }

out=$(mktemp -d)
root=$out/root
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
# apt and the window need /proc in the root: asked before the minute that making the root takes. The
# package's own checks (its dependencies among them) are desktop.package's, which needs no mount.
mkdir "$out/probe"
mount -t proc proc "$out/probe" 2>"$out/probe.log" ||
  { echo "cannot mount /proc, which the clean root needs (no CAP_SYS_ADMIN?): $(head -1 "$out/probe.log")"; exit 77; }
umount "$out/probe"

deb=$("$src/scripts/package" "$build" "$out" 2>"$out/cpack.log") || { cat "$out/cpack.log"; exit 1; }
if ! mmdebstrap --variant=apt --quiet "$suite" "$root" "${mirrors[@]}" >"$out/mmdebstrap.log" 2>&1; then
  tail -5 "$out/mmdebstrap.log"
  echo "no clean root could be made from the host's mirror"
  exit 77
fi
fonts=$( (find "$root/usr/share/fonts" -type f 2>/dev/null || true) | wc -l)
(( fonts == 0 )) || { echo "the clean root has fonts already"; exit 1; }

cp "$deb" "$root/tmp/tamzu.deb"
mount -t proc proc "$root/proc" || { echo "cannot mount /proc in the clean root"; exit 77; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
in_root apt-get update -q >"$out/apt.log" 2>&1 || { tail -5 "$out/apt.log"; echo "apt-get update failed"; exit 1; }
DEBIAN_FRONTEND=noninteractive in_root apt-get install -y -q --no-install-recommends /tmp/tamzu.deb \
  >>"$out/apt.log" 2>&1 || { tail -20 "$out/apt.log"; echo "the package does not install"; exit 1; }
echo "== installed with the package: $(grep -oE '^Setting up (fonts-[a-z0-9-]+|qt6-translations-l10n)' "$out/apt.log" | cut -d' ' -f3 | tr '\n' ' ')"
[[ -f $root/usr/share/qt6/translations/qtbase_ja.qm ]] || { echo "no Qt translations in Japanese"; exit 1; }

# The introduction as the window draws it, and again with only the fonts a Qt program has anyway
# (DejaVu, which has no Japanese glyphs): what boxes look like here.
cat >"$root/tmp/no-japanese.conf" <<'CONF'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>/tmp/fc-cache</cachedir></fontconfig>
CONF
in_root tamzu --plot - /tmp/glyphs.png
in_root env FONTCONFIG_FILE=/tmp/no-japanese.conf tamzu --plot - /tmp/boxes.png
for name in glyphs boxes; do
  ffmpeg -v error -y -i "$root/tmp/$name.png" -pix_fmt gray "$out/$name.pgm"
done

# The three Japanese lines, cut into marks at the columns without ink: boxes are one mark drawn again
# and again, glyphs are many different ones.
python3 - "$out/glyphs.pgm" "$out/boxes.pgm" <<'PY'
import sys

def marks(path):
    data = open(path, "rb").read()
    header, rest = data.split(b"\n", 1)
    width, height = map(int, rest.split(b"\n", 1)[0].split())
    pixels = rest.split(b"\n", 2)[2]
    found = set()
    for top in (80, 110, 140):
        rows = range(top, min(top + 24, height))
        current = []
        for x in range(50, width):
            column = tuple(pixels[y * width + x] < 128 for y in rows)
            if any(column):
                current.append(column)
            elif current:
                found.add(tuple(current))
                current = []
    return len(found)

glyphs, boxes = marks(sys.argv[1]), marks(sys.argv[2])
print(f"== different marks in the Japanese lines: {glyphs} with the package's fonts, {boxes} as boxes")
if glyphs < 20 or glyphs < 3 * boxes:
    sys.exit("the Japanese texts are drawn as boxes")
PY
echo "the package brings what the window needs to be read"
