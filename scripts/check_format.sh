#!/usr/bin/env bash
# Fails when a C++ source file of the project differs from what clang-format
# makes of it with the project's .clang-format, and names those files.
# Usage: scripts/check_format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./node_modules -prune -o -path './build*' -prune \
                         -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
if [[ ${1:-} == --fix ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# One run over every file; its warnings name the files that differ.
mapfile -t bad < <(clang-format --dry-run "${files[@]}" 2>&1 |
                     sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: .*/\1/p' | sort -u)
if ((${#bad[@]})); then
  echo "style: ${#bad[@]} file(s) differ from .clang-format (scripts/check_format.sh --fix formats them):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "style: ${#files[@]} files formatted as .clang-format says"
