#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build and a build
# with AddressSanitizer + UndefinedBehaviorSanitizer; after the plain build's tests, vamgui is
# driven through a scan in a private X server, and the Debian package is built and, as root on
# Debian, installed, used and purged (packaging/tests/); then a short fuzzing run when clang is
# here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/ensure_packages.sh"
ensure_packages "${VAM_BUILD_PACKAGES[@]}" "${VAM_TEST_PACKAGES[@]}"
jobs=$(nproc)

run_suite() {  # build dir, extra cmake arguments...
    local dir=$1
    shift
    echo "=== Building $dir (at ${SECONDS}s)"
    cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
    echo "=== Testing $dir (at ${SECONDS}s)"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

# CI sets VAM_WERROR=ON: a warning fails the build there.
werror=-DVAM_WERROR=${VAM_WERROR:-OFF}

echo "=== Checking the format"
"$here/scripts/check_format.sh"

# Debug information is most of the code generation's cost and no test reads it: the plain tree
# goes without, the sanitizer tree keeps line tables for its reports.
run_suite "$here/build" "$werror" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
echo "=== Running vamgui in a private X server (at ${SECONDS}s)"
"$here/scripts/e2e_x11.sh"
echo "=== Building the Debian package (at ${SECONDS}s)"
# A package for tests: it trusts the demonstration update key.
"$here/scripts/make_deb.sh" --test-build "$here/build"
"$here/packaging/tests/install_test.sh" "$here/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$here/build-asan" "$werror" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DVAM_SANITIZE=ON -DVAM_BENCH=OFF

if command -v clang++ >/dev/null && [ -e "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
    echo "=== Fuzzing briefly (at ${SECONDS}s)"
    CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DVAM_FUZZ=ON \
        -DVAM_TESTS=OFF -DVAM_BENCH=OFF >/dev/null
    # Only the fuzzers and their seed writer: the rest of the tree is built and tested above.
    cmake --build "$here/build-fuzz" --target fuzz_decode_line fuzz_load_database fuzz_seeds
    "$here/engine/fuzz/run_fuzzers.sh" "$here/build-fuzz" 20
else
    echo "=== Fuzzing skipped: clang with libFuzzer is not installed"
fi
echo "=== Done in ${SECONDS}s"
