#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every C++ source file of ours, using the
# compile commands of a build folder (default build/). Exit 0 only when nothing is reported.
# Usage: scripts/tidy.sh [BUILD_DIR] [FILE_REGEX]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
filter=${2:-.}
[ -f "$build/compile_commands.json" ] || cmake -S "$here" -B "$build" -G Ninja >/dev/null
# Generated sources (moc, uic, resources) need to exist before they can be read.
cmake --build "$build" --target all >/dev/null
folders='engine|platform|gui|companions|tools|test_support|bench'
mapfile -t files < <(cd "$here" && git ls-files '*.cpp' | grep -E "^($folders)/" | grep -E "$filter" |
                     grep -v '^engine/fuzz/' | sed "s|^|$here/|")
# A build with precompiled headers (cmake/PrecompiledHeaders.cmake) names GCC's, which clang
# cannot read: clang-tidy gets the same commands without them.
commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT
sed -e 's| -Winvalid-pch||g' -e 's| -include [^ "]*/cmake_pch\.hxx||g' "$build/compile_commands.json" \
    >"$commands/compile_commands.json"
run-clang-tidy -quiet -p "$commands" -j "$(nproc)" -header-filter="^$here/($folders)/" "${files[@]}"
