#!/usr/bin/env bash
# Builds the Debian package of the product: scripts/make_deb.sh [BUILD_DIR] (default build/).
# Builds only what goes in (the target `package_parts`: programs, libraries, shipped data files,
# manual pages), not the tests, then lets CPack write BUILD_DIR/varnolex_VERSION_ARCH.deb and
# prints its path.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$here/build}")
source "$here/scripts/ensure_packages.sh"
ensure_packages "${VAM_BUILD_PACKAGES[@]}" "${VAM_PACKAGE_PACKAGES[@]}"

cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target package_parts
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
echo "$build/varnolex_${version}_$(dpkg --print-architecture).deb"
