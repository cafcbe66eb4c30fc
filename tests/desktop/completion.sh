#!/usr/bin/env bash
# The installed bash completion, found where bash-completion looks for it (share/bash-completion/
# completions under a data directory: /usr/local/share and /usr/share by default, here the staged
# prefix's), completing options, values and file names for both programs.
set -euo pipefail
stage=$1
loader=/usr/share/bash-completion/bash_completion
[[ -r $loader ]] || { echo "bash-completion is missing (scripts/install-deps installs it)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/sub"
touch "$dir/a.wav" "$dir/b.png" "$dir/c.pdf" "$dir/d.txt" "$dir/e.flac" "$dir/f.AIFF" "$dir/g.mp3"

exec env -i HOME="$dir" PATH="$stage/bin:/usr/bin:/bin" XDG_DATA_DIRS="$stage/share" bash --norc --noprofile -c '
  set -u
  dir=$1
  source /usr/share/bash-completion/bash_completion
  cd "$dir"
  status=0
  # Completes the words of a line (the last one being completed) and compares the sorted offers.
  expect() {
    local want=$1; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    __load_completion "$1" || { echo "no completion found for $1"; status=1; return; }
    local fn
    fn=$(complete -p "$1" | sed -E "s/.*-F ([^ ]+).*/\1/")
    "$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]:-}"
    local got
    got=$(printf "%s\n" "${COMPREPLY[@]}" | sed "s:/\$::" | sort | xargs)
    [[ $got == "$want" ]] || { echo "$*: got [$got], want [$want]"; status=1; }
  }
  expect "--output-dir" tamzu-convert --ou
  expect "sub" tamzu-convert -o ""
  expect "- a.wav e.flac f.AIFF g.mp3 sub" tamzu-convert ""
  expect "--info" tamzu-convert --in
  expect "--gain --guard" tamzu-convert --g
  expect "--align" tamzu-convert --al
  expect "--no-metadata" tamzu-convert --no
  expect "--recursive --report --round" tamzu-convert --r
  expect "sub" tamzu-convert -r -o sub ""
  expect "" tamzu-convert -j ""
  expect "- a.wav b.png c.pdf d.txt e.flac f.AIFF g.mp3 sub" tamzu-convert --report ""
  expect "" tamzu-convert --gain ""
  expect "1 2 3 4 5 6 7 8" tamzu --scale ""
  expect "1 10 11 12 13 14 15 16" tamzu --zoom 1
  expect "--start" tamzu --st
  expect "b.png sub" tamzu --plot --zoom 3 a.wav ""
  expect "--channel" tamzu --ch
  expect "--spectrum" tamzu --spe
  expect "c.pdf sub" tamzu --print-pdf --channel 2 a.wav ""
  expect "a.wav e.flac f.AIFF g.mp3 sub" tamzu ""
  expect "a.wav e.flac f.AIFF g.mp3 sub" tamzu --load ""
  expect "--plot --print-pdf" tamzu --p
  expect "- a.wav e.flac f.AIFF g.mp3 sub" tamzu --plot ""
  expect "b.png sub" tamzu --plot a.wav ""
  expect "c.pdf sub" tamzu --print-pdf - ""
  exit $status
' bash "$dir"
