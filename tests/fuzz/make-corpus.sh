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
# with the format tag from TAG (1 unless set)
wave() {
  local name=$1 ch=$2 bits=$3 frames=$4 fmt=${5:-16} extra=${6:-} extralen=${7:-0} stated=${8:-}
  local bps=$((bits / 8)) align=$((ch * (bits / 8))) data=$((frames * ch * (bits / 8)))
  local fmtpad=$(( (fmt - 16) / 2 * 2 ))
  [[ $fmtpad -lt 0 ]] && fmtpad=0
  {
    printf RIFF; le32 $((36 + fmtpad + extralen + data))
    printf 'WAVEfmt '; le32 "$fmt"
    le16 "${TAG:-1}"; le16 "$ch"; le32 22050; le32 $((22050 * align)); le16 "$align"; le16 "$bits"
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
wave streamed.wav 1 16 50 16 "" 0 $((0x7FFFF000))
wave data-ffffffff.wav 2 8 40 16 "" 0 $((0xFFFFFFFF))
TAG=7 wave mulaw.wav 1 8 100
TAG=2 wave adpcm.wav 1 4 100 20
# A chunk before fmt, as long-recording writers reserve: JUNK, and RF64's ds64.
{ printf RIFF; le32 $((0xFFFFFFFF)); printf 'WAVEJUNK'; le32 28; head -c 28 /dev/zero; tail -c +13 "$out/stereo16.wav"; } \
  >"$out/junk-first.wav"
{ printf RF64; le32 $((0xFFFFFFFF)); printf 'WAVEds64'; le32 28; head -c 28 /dev/zero; tail -c +13 "$out/streamed.wav"; } \
  >"$out/rf64.wav"
# An extensible fmt chunk of 16-bit stereo PCM: the sub-format code 1 opens the GUID.
{
  printf RIFF; le32 $((60 + 80)); printf 'WAVEfmt '; le32 40
  le16 $((0xFFFE)); le16 2; le32 48000; le32 192000; le16 4; le16 16
  le16 22; le16 16; le32 3; le16 1; printf '\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71'
  printf data; le32 80; samples 20 4
} >"$out/extensible.wav"
head -c 30 "$out/mono16.wav" >"$out/cut-header.wav"
{ head -c 36 "$out/mono16.wav"; printf junk; le32 $((0xFFFFFFF8)); } >"$out/backwards-chunk.wav"
# The chunks that a conversion carries by their rules: bext, INFO, iXML and cue before the data,
# labels and a sampler loop after it.
python3 - "$out/metadata.wav" <<'PY'
import struct, sys
def chunk(tag, body):
    return tag + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
bext = bytearray(602)
bext[338:342] = struct.pack('<I', 123456)
bext += b'A=PCM,F=22050,W=16,M=mono,T=test\r\n'
ixml = (b'<BWFXML><SPEED><FILE_SAMPLE_RATE>22050</FILE_SAMPLE_RATE><TIMESTAMP_SAMPLE_RATE>22050'
        b'</TIMESTAMP_SAMPLE_RATE><TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>0</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI>'
        b'<TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO>123456</TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO></SPEED></BWFXML>')
cue = struct.pack('<I', 2) + b''.join(struct.pack('<II4sIII', i, 10 * i, b'data', 0, 0, 10 * i) for i in (1, 2))
adtl = b'adtl' + chunk(b'labl', struct.pack('<I', 1) + b'one\0') + chunk(b'ltxt', struct.pack('<II4sHHHH', 2, 5, b'rgn ', 0, 0, 0, 0))
smpl = struct.pack('<9I', 0, 0, 45351, 60, 0, 0, 0, 1, 0) + struct.pack('<6I', 0, 0, 10, 29, 0, 0)
fmt = struct.pack('<HHIIHH', 1, 1, 22050, 44100, 2, 16)
data = bytes((i * 37 + 11) & 255 for i in range(200))
body = (b'WAVE' + chunk(b'fmt ', fmt) + chunk(b'bext', bytes(bext)) + chunk(b'LIST', b'INFOINAM' + struct.pack('<I', 3) + b'ab\0\0')
        + chunk(b'iXML', ixml) + chunk(b'cue ', cue) + chunk(b'data', data) + chunk(b'LIST', adtl) + chunk(b'smpl', smpl))
open(sys.argv[1], 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
# Other containers, which libsndfile parses and the converter reads in parts or through its spool:
# a few hundred bytes each, with a title where the container keeps one.
sox -n -r 22050 -c 2 -b 16 "$out/stereo16.aiff" synth 0.002 sine 440
sox -n -r 22050 -c 1 -b 24 "$out/mono24.caf" synth 0.003 sine 440
sox -n -r 22050 -c 3 -b 8 -e unsigned "$out/three8.w64" synth 0.002 sine 440
sox -n -r 22050 -c 1 -b 16 "$out/mono16.flac" synth 0.005 sine 440
echo "corpus: $(ls "$out" | wc -l) files in $out"
