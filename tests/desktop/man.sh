#!/usr/bin/env bash
# The installed manual pages: lint-clean for mandoc and groff, rendered by man -l without a word on
# stderr, and naming every option that the programs' own --help lists.
set -euo pipefail
stage=$1
for tool in mandoc groff man; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)"; exit 1; }
done
status=0
for prog in tamzu tamzu-convert; do
  page=$stage/share/man/man1/$prog.1.gz
  [[ -f $page ]] || { echo "not installed: $page"; status=1; continue; }
  lint=$(mandoc -T lint -W warning "$page" 2>&1) || true
  [[ -z $lint ]] || { echo "$lint"; status=1; }
  lint=$(zcat "$page" | groff -ww -man -z 2>&1) || true
  [[ -z $lint ]] || { echo "groff: $prog: $lint"; status=1; }
  err=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null) || true
  [[ -z $err ]] || { echo "man -l $prog: $err"; status=1; }
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT LIMITS EXAMPLES; do
    grep -q "^$section\$" <<<"$text" || { echo "$prog(1) has no $section section"; status=1; }
  done
  # Every option of the help, long or short.
  help=$(QT_QPA_PLATFORM=offscreen "$stage/bin/$prog" --help)
  for opt in $(grep -oE '(^|[ ,])--?[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u); do
    grep -qE -- "(^|[^a-z-])$opt([^a-z-]|\$)" <<<"$text" || { echo "$prog(1) does not name $opt"; status=1; }
  done
done
exit $status
