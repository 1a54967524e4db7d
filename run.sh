#!/usr/bin/env bash
# Installs what is missing, builds the product (the target `app`: programs, libraries, databases
# and demonstration files; tests and benchmarks are test.sh's) into build/app/, starts the scan
# server of that folder and then the windowed program; with paths given, scans them from the
# command line instead (the demonstration databases find the two harmless files in build/demo/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/ensure_packages.sh"
ensure_packages "${VAM_BUILD_PACKAGES[@]}"

cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" --target app

app="$here/build/app"
"$app/vamsctl" start || echo "run.sh: the scan server did not start (see $app/vams.log)" >&2
"$app/vamsctl" status || true
demo_update=$("$here/scripts/serve_demo_update.sh" "$here/build")
echo "run.sh: ready: scan $here/build/demo/ (Scan, then Folder) to find its two demonstration threats;" \
    "the demonstration update is served at $demo_update (\"Update Now\" installs it, and a third one is found)"

if [ $# -gt 0 ]; then
    exec "$app/vamscan" -r "$@"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display for the windowed program; scanning the current folder instead" >&2
    exec "$app/vamscan" -r .
fi
exec "$app/vamgui"
