#!/usr/bin/env bash
# Checks that every C++ file of the checkout (tracked by git, under src/, tests/, tools/ and bench/) is as
# clang-format writes it with the tree's .clang-format. Prints the name of each file that differs, and the
# command that rewrites them, and fails when there is one; changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null 2>&1 || { echo "clang-format is not installed: run scripts/setup.sh" >&2; exit 2; }

# Files are checked a batch at a time on every core; each differing file's name comes back on one line.
mapfile -t differing < <(git ls-files -z -- 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' 'tools/*.h' \
  'tools/*.cpp' 'bench/*.h' 'bench/*.cpp' |
  xargs -0 -r -n 16 -P "$(nproc)" sh -c 'for f; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' _ |
  sort)

if ((${#differing[@]})); then
  echo "${#differing[@]} file(s) differ from .clang-format:" >&2
  printf '  %s\n' "${differing[@]}" >&2
  echo "Rewrite them with: clang-format -i FILE..." >&2
  exit 1
fi
echo "Every C++ file is formatted."
