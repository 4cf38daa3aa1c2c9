#!/usr/bin/env bash
# Runs a compile command (with the compiler cache in front when one is used) and, when it writes a
# precompiled header, writes the header's checksum beside it as <header>.gch.sum in the same build step.
# The compiler cache then hashes that small file instead of reading the whole header (over 100 MB) again
# for every file compiled with it. The checksum is written in the step that writes the header, so no
# file can be compiled against a new header with an old checksum.
set -euo pipefail
output=""
previous=""
for argument in "$@"; do
  [ "$previous" = "-o" ] && output="$argument"
  previous="$argument"
done
"$@"
case "$output" in
  *.gch)
    checksum="$(sha256sum "$output")"
    printf '%s\n' "${checksum%% *}" >"$output.sum.new"
    mv -f "$output.sum.new" "$output.sum"
    ;;
esac
