#!/usr/bin/env bash
# Fails when a source file name is not snake_case, or a C++ file of ours differs from what clang-format (.clang-format) makes of it.
# Fix with: scripts/check_format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# Source file names are snake_case (CONTRIBUTING.md).
misnamed=$(printf '%s\n' "${files[@]}" | grep -E '/[^/]*[A-Z][^/]*$' || true)
if [ -n "$misnamed" ]; then
    echo "File names with upper-case letters:" >&2
    echo "$misnamed" >&2
    exit 1
fi
if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
else
    clang-format --dry-run -Werror "${files[@]}"
fi
