#!/usr/bin/env bash
# Writes the fuzzer's seed corpus: small wave files of each layout the reader knows, well-formed
# and not. Run from anywhere; the files land in tests/fuzz/corpus.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus"
mkdir -p "$out"

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
# samples N BYTES: N frames of a ramp, BYTES bytes each
samples() { local i; for ((i = 0; i < $1 * $2; i++)); do printf "\\x$(printf %02x $(((i * 37 + 11) & 255)))"; done; }

# wave NAME CHANNELS BITS FRAMES [FMTSIZE [EXTRA_CHUNKS_AS_PRINTF_FORMAT EXTRA_LENGTH [STATED_DATA]]]
wave() {
  local name=$1 ch=$2 bits=$3 frames=$4 fmt=${5:-16} extra=${6:-} extralen=${7:-0} stated=${8:-}
  local bps=$((bits / 8)) align=$((ch * (bits / 8))) data=$((frames * ch * (bits / 8)))
  local fmtpad=$(( (fmt - 16) / 2 * 2 ))
  [[ $fmtpad -lt 0 ]] && fmtpad=0
  {
    printf RIFF; le32 $((36 + fmtpad + extralen + data))
    printf 'WAVEfmt '; le32 "$fmt"
    le16 1; le16 "$ch"; le32 22050; le32 $((22050 * align)); le16 "$align"; le16 "$bits"
    for ((i = 0; i < fmtpad; i++)); do printf '\x00'; done
    printf "$extra"
    printf data; le32 "${stated:-$data}"
    samples "$frames" $((ch * bps > 0 ? ch * bps : 1))
  } >"$out/$name"
}

wave mono16.wav 1 16 120
wave stereo16.wav 2 16 80
wave mono8.wav 1 8 200
wave stereo8-fmt18.wav 2 8 64 18
wave list-chunk.wav 1 16 60 16 'LIST\x05\x00\x00\x00INFOx' 13
wave short-data.wav 2 16 10 16 "" 0 4000
wave three-channels.wav 3 16 30
wave bits24.wav 1 24 40
wave empty-data.wav 1 16 0
wave zero-channels.wav 0 16 10
head -c 30 "$out/mono16.wav" >"$out/cut-header.wav"
{ head -c 36 "$out/mono16.wav"; printf junk; le32 $((0xFFFFFFF8)); } >"$out/backwards-chunk.wav"
echo "corpus: $(ls "$out" | wc -l) files in $out"
