#!/usr/bin/env bash
# Every example in the EXAMPLES sections of the installed manual pages, run as written by bash in a
# folder of its own, on files made here (speech by espeak-ng, a FLAC of it by sox), with the
# installed programs first on PATH. Each must succeed and make every file it names that was not
# there before. An example that opens the window runs under Xvfb until its window, titled after the
# wave, is mapped.
set -euo pipefail
stage=$1
support=$(cd "$(dirname "$0")/../support" && pwd)
for tool in espeak-ng sox ffmpeg Xvfb xauth xwininfo; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)"; exit 1; }
done
work=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$work" "$log"' EXIT
export PATH=$stage/bin:$PATH
XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
mkdir -m 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR XDG_CONFIG_HOME
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY

cd "$work"
espeak-ng -w voice.wav "Tamzu doubles the sample rate of a wave file."
sox voice.wav voice.flac

# The examples: the lines between .EX and .EE after .SH EXAMPLES, with the roff escapes undone.
examples() {
  zcat "$1" | awk '/^\.SH /{on = ($2 == "EXAMPLES")} on && /^\.EE/{ex=0} on && ex{print} on && /^\.EX/{ex=1}' |
    sed -e 's/\\-/-/g' -e 's/\\~/ /g' -e 's/\\e/\\/g'
}

# Runs one example as a window: it must map a window titled after the wave it names, and still run.
run_window() {
  "$support/with-xvfb.sh" 1024x768x24 bash -c '
    bash -c "$1" &
    pid=$!
    wave=$(grep -oE "[^ ]+\.wav" <<<"$1" | head -n 1)
    for _ in $(seq 100); do
      if xwininfo -root -tree 2>/dev/null | grep -qF "\"$(basename "$wave") - Tamzu\""; then
        kill "$pid"; wait "$pid" 2>/dev/null || true; exit 0
      fi
      kill -0 "$pid" 2>/dev/null || { echo "the window ended early"; exit 1; }
      sleep 0.1
    done
    kill "$pid"; exit 1
  ' bash "$1"
}

status=0
count=0
for page in "$stage"/share/man/man1/tamzu.1.gz "$stage"/share/man/man1/tamzu-convert.1.gz; do
  while IFS= read -r example; do
    [[ -n $example ]] || continue
    count=$((count + 1))
    new=()
    for name in $(grep -oE '[^ ]+\.(wav|png|pdf|flac)|[^ ]+/' <<<"$example"); do
      [[ $name == *'*'* || -e $name ]] || new+=("$name")
    done
    if [[ $example =~ ^tamzu\ [^-] ]]; then
      run_window "$example" >"$log" 2>&1 || { echo "FAILED: $example"; cat "$log"; status=1; continue; }
    else
      bash -c "$example" >"$log" 2>&1 || { echo "FAILED: $example"; cat "$log"; status=1; continue; }
    fi
    for name in "${new[@]}"; do
      [[ -s $name || -d $name ]] || { echo "FAILED: $example made no $name"; status=1; }
    done
    echo "ok: $example"
  done < <(examples "$page")
done
(( count >= 7 )) || { echo "only $count examples found"; status=1; }
# What the pipe example wrote is a 44100 Hz FLAC.
[[ $(soxi -r voice-44100.flac 2>/dev/null) == 44100 ]] || { echo "voice-44100.flac is not at 44100 Hz"; status=1; }
exit $status
