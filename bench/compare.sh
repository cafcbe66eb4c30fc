#!/bin/sh
# Side-by-side timing of tamzu-convert against sox, ffmpeg and a plain copy of a file the size of
# the output, on inputs made with sox, warm cache (tamzu-pipe: tamzu-convert reading the same file
# through a pipe from cat, into a file): 8- and 16-bit files at 22050 Hz, 24-bit and
# float files at 48 kHz (ffmpeg told to keep their format), and a 60-minute 24-bit file at 96 kHz
# whose output passes 4 GiB. Each tool runs REPS times, round-robin, so that
# a busy spell of the machine falls on all of them alike; the median wall time and the largest peak
# memory are reported, with each tool's time as a ratio to the others. Every run writes a new file:
# the tool's former output is deleted first, outside the timing, since what deleting 100 MB costs
# the next writer (10 to 30 ms) depends on whether the kernel has written those pages back yet.
#
#   bench/compare.sh [--write] [--short] [--tree | --containers] [--cpus LIST] [PATH/TO/tamzu-convert]
#
# --containers measures the other containers instead: 10 minutes of 24-bit stereo at 48 kHz as
# FLAC, AIFF, W64 and CAF (made by ffmpeg from one wave), each converted by tamzu-convert into its
# own container against ffmpeg writing the same container and format at 96 kHz; its section in
# RESULTS.md is its own.
#
# --tree measures a folder tree instead: 500 one-second 16-bit stereo files at 44100 Hz in ten
# folders, converted by tamzu-convert -r against GNU parallel running ffmpeg on each file (as many
# jobs as CPUs), and cp -r of the output tree; its section in RESULTS.md is its own.
#
# --cpus runs every tool pinned to the same CPUs (taskset -c LIST, as "2,3" or "0-1"), which is
# how a small machine is measured on a large one; tamzu-convert then sees only those CPUs.
# --write puts the table and the machine into bench/RESULTS.md, in the section for that CPU set
# (the rest of the file is kept); --short skips the 60-minute inputs.
# Needs sox, ffmpeg, GNU time (/usr/bin/time), for --tree GNU parallel, and for --cpus taskset. Files live in
# /tmp/tamzu-bench; the 60-minute ones are deleted at the end. Wall times are whole-process
# figures in milliseconds (GNU time gives the peak memory).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
write=0
short=0
tree=0
containers=0
cpus=
convert=
while [ $# -gt 0 ]; do
  case $1 in
    --write) write=1 ;;
    --short) short=1 ;;
    --tree) tree=1 ;;
    --containers) containers=1 ;;
    --cpus) shift; cpus=${1:?compare.sh: --cpus needs a CPU list} ;;
    --cpus=*) cpus=${1#--cpus=} ;;
    *) convert=$1 ;;
  esac
  shift
done
pin=
if [ -n "$cpus" ]; then
  command -v taskset >/dev/null || { echo "compare.sh: taskset is needed for --cpus" >&2; exit 1; }
  pin="taskset -c $cpus"
  $pin true || { echo "compare.sh: cannot pin to CPUs $cpus" >&2; exit 1; }
fi
[ -n "$convert" ] || convert=$here/../build/release/cli/tamzu-convert
[ -x "$convert" ] || { echo "compare.sh: no tamzu-convert at $convert (build the release preset)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compare.sh: GNU time (/usr/bin/time) is needed" >&2; exit 1; }
reps=${REPS:-5}
dir=/tmp/tamzu-bench
mkdir -p "$dir"

# name:rate:bits:channels:encoding:seconds:ffmpeg's output codec (- for its default)
inputs="s16-stereo-10m:22050:-b16:-c2:signed-integer:600:- s16-mono-10m:22050:-b16:-c1:signed-integer:600:-
u8-mono-10m:22050:-b8:-c1:unsigned-integer:600:-
s24-stereo-48k-10m:48000:-b24:-c2:signed-integer:600:pcm_s24le
f32-stereo-48k-10m:48000:-b32:-c2:floating-point:600:pcm_f32le"
[ "$short" = 1 ] || inputs="$inputs s16-stereo-60m:22050:-b16:-c2:signed-integer:3600:-
s24-stereo-96k-60m:96000:-b24:-c2:signed-integer:3600:pcm_s24le"
[ "$tree" = 0 ] || inputs=
[ "$containers" = 0 ] || inputs=

make_input() { # name rate bits channels encoding seconds
  [ -f "$dir/$1.wav" ] && return
  # Pink noise under a tone: broadband like music, and loud enough to clip now and then.
  sox -n -r "$2" "$3" "$4" -e "$5" "$dir/$1.wav" synth "$6" pinknoise vol 0.5 synth "$6" sine mix 440 vol 0.9
}

# Prints "seconds KiB" for one run of the command, which writes OUT (a file or a tree): the wall
# time from the clock around the whole process (GNU time's own is in steps of 10 ms), the peak from
# GNU time.
measure() { # OUT COMMAND...
  rm -rf "$1"
  shift
  t0=$(date +%s%N)
  $pin /usr/bin/time -f '%M' -o "$dir/.time" "$@" >/dev/null 2>&1 || { echo "compare.sh: failed: $*" >&2; exit 1; }
  t1=$(date +%s%N)
  echo "$(( (t1 - t0) / 1000 )) $(cat "$dir/.time")" | awk '{ printf "%.4f %s\n", $1 / 1e6, $2 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

table=$dir/table.md
{
  echo "| input | tool | wall s | peak MiB | vs ffmpeg | vs sox | vs cp |"
  echo "|---|---|---:|---:|---:|---:|---:|"
} >"$table"

for input in $inputs; do
  IFS=: read -r name rate bits chans enc secs codec <<EOF
$input
EOF
  make_input "$name" "$rate" "$bits" "$chans" "$enc" "$secs"
  rate2=$((2 * rate))
  # ffmpeg writes its default 16 bits unless told the input's own format.
  ffcodec=
  [ "$codec" = - ] || ffcodec="-c:a $codec"
  in=$dir/$name.wav
  out=$dir/$name-out.wav
  $pin "$convert" -q -f "$in" "$out" # warms the cache and gives the copy its source
  cp "$out" "$dir/$name-copysrc.bin"
  for tool in tamzu tamzupipe sox ffmpeg cp; do : >"$dir/.$tool"; done
  i=0
  while [ $i -lt "$reps" ]; do
    measure "$out" "$convert" -q -f "$in" "$out" >>"$dir/.tamzu"
    measure "$out" sh -c 'cat "$1" | "$2" -q -f - "$3"' sh "$in" "$convert" "$out" >>"$dir/.tamzupipe"
    measure "$dir/$name-sox.wav" sox "$in" -r "$rate2" "$dir/$name-sox.wav" >>"$dir/.sox"
    # $ffcodec is two words or none.
    measure "$dir/$name-ffmpeg.wav" ffmpeg -v error -y -i "$in" -ar "$rate2" $ffcodec "$dir/$name-ffmpeg.wav" >>"$dir/.ffmpeg"
    measure "$dir/$name-copy.bin" cp "$dir/$name-copysrc.bin" "$dir/$name-copy.bin" >>"$dir/.cp"
    i=$((i + 1))
  done
  for tool in tamzu tamzupipe sox ffmpeg cp; do
    eval "t_$tool=\$(cut -d' ' -f1 <\"$dir/.$tool\" | median)"
    eval "m_$tool=\$(cut -d' ' -f2 <\"$dir/.$tool\" | sort -n | tail -1)"
  done
  for tool in tamzu tamzupipe sox ffmpeg cp; do
    eval "t=\$t_$tool; m=\$m_$tool"
    shown=$tool
    [ "$tool" = tamzupipe ] && shown=tamzu-pipe
    awk -v n="$name" -v tool="$shown" -v t="$t" -v m="$m" -v f="$t_ffmpeg" -v s="$t_sox" -v c="$t_cp" \
      'function r(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
       BEGIN { printf "| %s | %s | %.3f | %.1f | %s | %s | %s |\n", n, tool, t, m / 1024, r(t, f), r(t, s), r(t, c) }' >>"$table"
  done
  rm -f "$dir/$name-sox.wav" "$dir/$name-ffmpeg.wav" "$dir/$name-copy.bin" "$dir/$name-copysrc.bin" "$out"
done
rm -f "$dir"/*-60m*.wav

if [ "$tree" = 1 ]; then
  command -v parallel >/dev/null || { echo "compare.sh: GNU parallel is needed for --tree" >&2; exit 1; }
  src=$dir/tree-in
  if [ ! -d "$src" ]; then
    for f in 0 1 2 3 4 5 6 7 8 9; do
      mkdir -p "$src/folder$f"
      sox -n -r 44100 -b16 -c2 -e signed-integer "$dir/one.wav" synth 1 pinknoise vol 0.5 synth 1 sine mix $((440 + 10 * f)) vol 0.9
      # Names unique across the folders: ffmpeg's side writes them all into one.
      i=0
      while [ $i -lt 50 ]; do cp "$dir/one.wav" "$src/folder$f/f$f-take$i.wav"; i=$((i + 1)); done
    done
    rm -f "$dir/one.wav"
  fi
  out=$dir/tree-out
  $pin "$convert" -q -f -r -o "$dir/tree-copysrc" "$src" # warms the cache and gives the copy its source
  for tool in tamzu ffmpeg cp; do : >"$dir/.$tool"; done
  i=0
  while [ $i -lt "$reps" ]; do
    measure "$out" "$convert" -q -r -o "$out" "$src" >>"$dir/.tamzu"
    measure "$out" sh -c 'mkdir "$2" && find "$1" -name "*.wav" |
      parallel --will-cite ffmpeg -nostdin -loglevel error -i {} -ar 88200 "$2"/{/}' sh "$src" "$out" >>"$dir/.ffmpeg"
    measure "$out" cp -r "$dir/tree-copysrc" "$out" >>"$dir/.cp"
    i=$((i + 1))
  done
  rm -rf "$out" "$dir/tree-copysrc"
  for tool in tamzu ffmpeg cp; do
    eval "t_$tool=\$(cut -d' ' -f1 <\"$dir/.$tool\" | median)"
    eval "m_$tool=\$(cut -d' ' -f2 <\"$dir/.$tool\" | sort -n | tail -1)"
  done
  for tool in tamzu ffmpeg cp; do
    eval "t=\$t_$tool; m=\$m_$tool"
    case $tool in tamzu) shown="tamzu -r" ;; ffmpeg) shown="parallel ffmpeg" ;; *) shown="cp -r" ;; esac
    awk -v tool="$shown" -v t="$t" -v m="$m" -v f="$t_ffmpeg" -v c="$t_cp" \
      'function r(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
       BEGIN { printf "| tree-500x1s-s16 | %s | %.3f | %.1f | %s | - | %s |\n", tool, t, m / 1024, r(t, f), r(t, c) }' >>"$table"
  done
fi

if [ "$containers" = 1 ]; then
  src=$dir/s24-stereo-48k-10m.wav
  make_input s24-stereo-48k-10m 48000 -b24 -c2 signed-integer 600
  # ext:ffmpeg's codec for the input and for its output at 96 kHz
  for kind in flac:flac aiff:pcm_s24be w64:pcm_s24le caf:pcm_s24le; do
    ext=${kind%%:*}
    codec=${kind#*:}
    in=$dir/s24-stereo-48k-10m.$ext
    [ -f "$in" ] || ffmpeg -v error -y -i "$src" -c:a "$codec" "$in"
    out=$dir/containers-out.$ext
    $pin "$convert" -q -f "$in" "$out" # warms the cache
    for tool in tamzu ffmpeg; do : >"$dir/.$tool"; done
    i=0
    while [ $i -lt "$reps" ]; do
      measure "$out" "$convert" -q -f "$in" "$out" >>"$dir/.tamzu"
      measure "$dir/containers-ffmpeg.$ext" ffmpeg -v error -y -i "$in" -ar 96000 -c:a "$codec" \
        "$dir/containers-ffmpeg.$ext" >>"$dir/.ffmpeg"
      i=$((i + 1))
    done
    for tool in tamzu ffmpeg; do
      eval "t_$tool=\$(cut -d' ' -f1 <\"$dir/.$tool\" | median)"
      eval "m_$tool=\$(cut -d' ' -f2 <\"$dir/.$tool\" | sort -n | tail -1)"
    done
    for tool in tamzu ffmpeg; do
      eval "t=\$t_$tool; m=\$m_$tool"
      awk -v n="s24-stereo-48k-10m.$ext" -v tool="$tool" -v t="$t" -v m="$m" -v f="$t_ffmpeg" \
        'function r(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
         BEGIN { printf "| %s | %s | %.3f | %.1f | %s | - | - |\n", n, tool, t, m / 1024, r(t, f) }' >>"$table"
    done
    rm -f "$out" "$dir/containers-ffmpeg.$ext"
  done
fi

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
cores=$(nproc --all)
if [ -n "$cpus" ]; then
  used=$($pin nproc)
  where="pinned to CPUs $cpus ($used of $cores)"
  key=$cpus
else
  where="all $cores CPUs"
  key=all
fi
treeflag=
[ "$tree" = 0 ] || { key=tree-$key; treeflag=" --tree"; }
[ "$containers" = 0 ] || { key=containers-$key; treeflag=" --containers"; }
load=$(cut -d' ' -f1-3 /proc/loadavg)
cat "$table"
echo "CPU: $cpu, $where; load average at the end: $load; $reps runs each, median wall time"

if [ "$write" = 1 ]; then
  section=$dir/section.md
  {
    echo "<!-- compare.sh $key -->"
    if [ "$containers" = 1 ]; then
      echo "## FLAC, AIFF, W64 and CAF in their own container: tamzu-convert and ffmpeg, $where"
    elif [ "$tree" = 1 ]; then
      echo "## A folder tree: tamzu-convert -r and GNU parallel with ffmpeg, $where"
    else
      echo "## tamzu-convert and its peers, $where"
    fi
    echo
    echo "Measured by \`bench/compare.sh${treeflag}${cpus:+ --cpus $cpus}\` on $(date -u +%Y-%m-%d): $cpu, $(uname -r)."
    echo "Warm cache; $reps runs of each tool, round-robin, each writing a new file; median wall time of"
    echo "the whole process, largest peak resident memory (GNU time). Load average at the end of the run:"
    echo "$load. A ratio is the row's wall time divided by the named tool's on the same input: below 1 is"
    echo "faster."
    echo
    cat "$table"
    echo "<!-- end compare.sh $key -->"
  } >"$section"
  results=$here/RESULTS.md
  [ -f "$results" ] || echo "# Benchmark results" >"$results"
  # The section replaces its former self, or goes at the end when it is new.
  if grep -qxF "<!-- compare.sh $key -->" "$results"; then
    awk -v key="$key" -v file="$section" '
      $0 == "<!-- compare.sh " key " -->" { while ((getline line < file) > 0) print line; skip = 1; next }
      skip && $0 == "<!-- end compare.sh " key " -->" { skip = 0; next }
      !skip { print }' "$results" >"$results.new"
  else
    { cat "$results"; echo; cat "$section"; } >"$results.new"
  fi
  mv "$results.new" "$results"
fi
