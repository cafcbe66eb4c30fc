#!/usr/bin/env bash
# with-xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]: runs COMMAND under an Xvfb of its own with one
# screen of that size, ends the server after it and exits with COMMAND's status.
# The server takes the first display number it can bind and tells it on a pipe (-displayfd): one
# picked first and started on after, as xvfb-run -a does, can be picked by two runs at once.
set -euo pipefail
(($# >= 2)) || { echo "usage: with-xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]" >&2; exit 2; }
screen=$1
shift
for tool in Xvfb xauth; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/tamzu-xvfb-XXXXXX")
server=
child=
cleanup() {
  [[ -z $child ]] || kill "$child" 2>/dev/null || true
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server accepts every cookie in its file whatever display it is filed under, so the cookie can
# be filed before the number is known, and again under that number for the clients.
export XAUTHORITY=$dir/auth
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"
mkfifo "$dir/display"
Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$XAUTHORITY" -screen 0 "$screen" \
  3>"$dir/display" </dev/null >"$dir/log" 2>&1 &
server=$!
number=
read -r -t 30 number <"$dir/display" || true
if [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie"
export DISPLAY=:$number

# In the background, so that a signal to this script ends the command and the server at once.
"$@" <&0 &
child=$!
status=0
wait "$child" || status=$?
child=
exit "$status"
