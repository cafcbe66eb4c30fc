#!/bin/sh
# The window with long recordings: a sparse 5-hour 96 kHz 24-bit stereo RF64 file (10 GB, taking
# no disk), held open, against a 10-second and a 1-hour 22050 Hz 16-bit stereo file. Whole-process
# figures of `tamzu --plot` and `tamzu --plot --spectrum` at zoom 0 and 16 (/usr/bin/time -v); the
# window's own timing (tamzu-bench-view) of its redraws after a key step, a wheel notch and a zoom
# step at every zoom, with the waveform and then the spectrum panels,
# of the overview's first drawing and exact pass, with its peak memory; and the save of the 1-hour
# file by the window's streaming write against tamzu-convert. With BASE_BUILD set to the build of an
# earlier tree, that tree's tamzu-bench-view runs beside it on the same files, for its memory.
# Usage: [BASE_BUILD=DIR] bench/window.sh BUILD_DIR [WORK_DIR]
set -eu
build=$1
work=${2:-$(mktemp -d)}
mkdir -p "$work"
# The sparse file takes no blocks, but its reads fill the page cache as a real one's would.
df -h "$work"
tamzu=$build/ui/tamzu
[ -x "$tamzu" ] || tamzu=$build/tamzu
convert=$build/cli/tamzu-convert
[ -x "$convert" ] || convert=$build/tamzu-convert
bench=$build/bench/tamzu-bench-view

# A RIFF or RF64 header for sparse zero samples: RATE BITS CHANNELS FRAMES RF64(0/1) PATH.
make_sparse() {
  python3 - "$@" <<'PY'
import struct, sys
rate, bits, ch, frames, rf64, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1", sys.argv[6]
align = ch * bits // 8
data = frames * align
fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, ch, rate, rate * align, align, bits)
if rf64:
    head = b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + struct.pack("<4sIQQQI", b"ds64", 28, 4 + 36 + 24 + 8 + data, data, frames, 0)
    head += fmt + b"data" + struct.pack("<I", 0xFFFFFFFF)
else:
    head = b"RIFF" + struct.pack("<I", 36 + data) + b"WAVE" + fmt + b"data" + struct.pack("<I", data)
with open(path, "wb") as f:
    f.write(head)
    f.truncate(len(head) + data)
PY
}

make_sparse 96000 24 2 $((5 * 3600 * 96000)) 1 "$work/rf64-5h.wav"
sox -n -r 22050 -b 16 -c 2 "$work/ten-seconds.wav" synth 10 sine 440 sine 660 vol 0.5
sox -n -r 22050 -b 16 -c 2 "$work/one-hour.wav" synth 3600 sine 440 sine 660 vol 0.5

uptime
for f in rf64-5h ten-seconds one-hour; do
  for zoom in 0 16; do
    /usr/bin/time -v "$tamzu" --plot --zoom $zoom "$work/$f.wav" "$work/$f.png" 2>"$work/$f.time"
    printf '%s: --plot --zoom %s %s s, peak %s KiB\n' "$f" $zoom \
      "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$f.time")" \
      "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$f.time")"
    /usr/bin/time -v "$tamzu" --plot --spectrum --zoom $zoom "$work/$f.wav" "$work/$f.png" 2>"$work/$f.time"
    printf '%s: --plot --spectrum --zoom %s %s s, peak %s KiB\n' "$f" $zoom \
      "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/$f.time")" \
      "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$f.time")"
  done
  "$bench" "$work/$f.wav"
  if [ -n "${BASE_BUILD:-}" ]; then
    printf 'earlier tree: '
    /usr/bin/time -f "$f: earlier tamzu-bench-view peak %M KiB" "$BASE_BUILD/bench/tamzu-bench-view" "$work/$f.wav"
  fi
done
uptime

# The save of the 1-hour file: the window's streaming write (held open by the budget) against the
# converter.
for run in 1 2 3; do
  rm -f "$work/conv.wav" "$work/saved.wav"
  /usr/bin/time -f 'tamzu-convert one-hour: %e s' "$convert" -q "$work/one-hour.wav" "$work/conv.wav"
  TAMZU_PROGRESS_DELAY=1000 "$bench" "$work/one-hour.wav" "$work/saved.wav" | tail -1
  cmp "$work/conv.wav" "$work/saved.wav"
done
