#!/usr/bin/env bash
# Builds a small helper that constructs the main window offscreen and saves its picture to
# docs/screenshot-main-window.png (shown in the README).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/ensure_packages.sh"
ensure_packages "${VAM_BUILD_PACKAGES[@]}"
build=${VAM_SCREENSHOT_BUILD:-$here/build}
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target screenshot_main_window
QT_QPA_PLATFORM=offscreen "$build/gui/shell/screenshot_main_window" "$here/docs/screenshot-main-window.png"
echo "Saved $here/docs/screenshot-main-window.png"
