#!/usr/bin/env bash
# The package build's key check, run by CPack on this build's own package configuration with
# nothing installed (so it takes a second): without the test-build option a build that trusts
# the demonstration key is refused and one with another key is not; with the option both pass.
#   package_key_test.sh BUILD_DIR CONFIGURED_PUBLIC_KEY DEMO_PUBLIC_KEY
set -euo pipefail
build=$(realpath "$1")
configured=$(tr -d '\r\n' <"$2" | tr 'A-F' 'a-f')
demo=$(tr -d '\r\n' <"$3" | tr 'A-F' 'a-f')
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "package_key_test: FAILED: $*" >&2
    exit 1
}

package() {  # test-build option (ON/OFF), extra cpack arguments...
    local test_build=$1
    shift
    (cd "$scratch" && cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$scratch/out" \
        -D "CPACK_INSTALL_CMAKE_PROJECTS=" -D "CPACK_VAM_TEST_PACKAGE=$test_build" "$@") >"$scratch/log" 2>&1
}

if [ "$configured" = "$demo" ]; then
    package OFF && fail "a build with the demonstration key was packaged without the test-build option"
    grep -q "trusts the demonstration update key" "$scratch/log" || fail "refused without saying why: $(cat "$scratch/log")"
    package ON || fail "a test build was refused: $(cat "$scratch/log")"
else
    package OFF || fail "a build with its own key was refused: $(cat "$scratch/log")"
fi
# The check itself, whichever key this build has.
package OFF -D CPACK_VAM_DEMO_KEY=ON && fail "the demonstration key passed without the test-build option"
package OFF -D CPACK_VAM_DEMO_KEY=OFF || fail "a release key was refused: $(cat "$scratch/log")"
echo "package_key_test: passed"
