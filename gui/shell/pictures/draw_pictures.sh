#!/usr/bin/env bash
# Redraws the windowed program's pictures (this folder) and the application icon
# (packaging/icons/); the results are committed. Needs the project's build packages and the
# DejaVu fonts (scripts/ensure_packages.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${VAM_PICTURES_BUILD:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target draw_pictures
QT_QPA_PLATFORM=offscreen "$build/gui/shell/draw_pictures" "$here" "$root/packaging/icons"
echo "Pictures written to $here and $root/packaging/icons"
