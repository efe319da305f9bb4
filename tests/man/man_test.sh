#!/bin/sh
# The manual pages of man/: groff -ww and man -l render each without a
# warning, with its sections. Exit 77 (skipped) where groff or man is not
# installed (Debian packages groff-base and man-db).
#   man_test.sh SOURCE_DIR
set -eu
src=$1
command -v groff >/dev/null || { echo "SKIP: no groff (Debian package groff-base)"; exit 77; }
command -v man >/dev/null || { echo "SKIP: no man (Debian package man-db)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for page in module.1 module-inspect.1 module-fcgi.1; do
  file="$src/man/$page"
  if ! LC_ALL=C.UTF-8 groff -ww -z -mandoc "$file" 2>"$work/groff.err" || [ -s "$work/groff.err" ]; then
    echo "FAIL: groff -ww $page:"; cat "$work/groff.err"; status=1
  fi
  if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$file" >"$work/page" 2>"$work/man.err" ||
     [ -s "$work/man.err" ]; then
    echo "FAIL: man -l $page:"; cat "$work/man.err"; status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO" "SECURITY CONSIDERATIONS"; do
    grep -qx "$section" "$work/page" || { echo "FAIL: $page has no $section section"; status=1; }
  done
  [ $status -eq 0 ] && echo "ok: $page"
done
exit $status
