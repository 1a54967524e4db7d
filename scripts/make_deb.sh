#!/usr/bin/env bash
# Builds the Debian package of the product: scripts/make_deb.sh [--test-build] [BUILD_DIR]
# (default build/). Builds only what goes in (the target `package_parts`: programs, libraries,
# shipped data files, manual pages), not the tests, then lets CPack write
# BUILD_DIR/varnolex_VERSION_ARCH.deb and prints its path. A build that trusts the demonstration
# update key (no -DVAM_UPDATE_PUBLIC_KEY=FILE given) is refused unless --test-build says the
# package is for tests only.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
test_build=OFF
if [ "${1:-}" = --test-build ]; then
    test_build=ON
    shift
fi
build=$(realpath -m "${1:-$here/build}")
source "$here/scripts/ensure_packages.sh"
ensure_packages "${VAM_BUILD_PACKAGES[@]}" "${VAM_PACKAGE_PACKAGES[@]}"

cmake -S "$here" -B "$build" -G Ninja "-DVAM_TEST_PACKAGE=$test_build" >/dev/null
cmake --build "$build" --target package_parts
(cd "$build" && cpack -G DEB >/dev/null) || {
    echo "make_deb: no package written (see above)" >&2
    exit 1
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
echo "$build/varnolex_${version}_$(dpkg --print-architecture).deb"
