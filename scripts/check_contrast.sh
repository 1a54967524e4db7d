#!/usr/bin/env bash
# Renders every page of the main window and the threat prompt offscreen and fails when a text's
# contrast ratio against the pixels behind it is below 4.5:1 (gui/shell/tests/contrast_test.cpp
# says how each is measured). Prints the texts that fail, with both colors and the ratio.
#   scripts/check_contrast.sh [FOLDER]   with a folder, also saves each rendering there as PNG
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/ensure_packages.sh"
ensure_packages "${VAM_BUILD_PACKAGES[@]}"
build=${VAM_CONTRAST_BUILD:-$here/build}
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target contrast_tests
if [ $# -gt 0 ]; then
    mkdir -p "$1"
    export VAM_CONTRAST_PICTURES=$(cd "$1" && pwd)
fi
QT_QPA_PLATFORM=offscreen "$build/gui/shell/tests/contrast_tests"
