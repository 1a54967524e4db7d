#!/usr/bin/env bash
# Installs what is missing, builds the product into build/app/, starts the scan server of that
# folder, and scans the given paths (default: the current folder) with the demonstration
# databases.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/ensure_packages.sh"
ensure_packages "${VAM_BUILD_PACKAGES[@]}"

cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build"

app="$here/build/app"
"$app/vamsctl" start || echo "run.sh: the scan server did not start (see $app/vams.log)" >&2
"$app/vamsctl" status || true

[ $# -gt 0 ] || set -- .
exec "$app/vamscan" -r "$@"
