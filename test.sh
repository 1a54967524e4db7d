#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build and a build
# with AddressSanitizer + UndefinedBehaviorSanitizer; after the plain build's tests it builds the
# Debian package and, as root on Debian, installs, uses and purges it (packaging/tests/); then
# a short fuzzing run when clang is here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/scripts/ensure_packages.sh"
ensure_packages "${VAM_BUILD_PACKAGES[@]}" "${VAM_TEST_PACKAGES[@]}"
jobs=$(nproc)

run_suite() {  # build dir, extra cmake arguments...
    local dir=$1
    shift
    echo "=== Building $dir"
    cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir"
    echo "=== Testing $dir"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

# CI sets VAM_WERROR=ON: a warning fails the build there.
werror=-DVAM_WERROR=${VAM_WERROR:-OFF}

echo "=== Checking the format"
"$here/scripts/check_format.sh"

run_suite "$here/build" "$werror"
echo "=== Building the Debian package"
"$here/scripts/make_deb.sh" "$here/build"
"$here/packaging/tests/install_test.sh" "$here/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$here/build-asan" "$werror" -DCMAKE_BUILD_TYPE=Debug -DVAM_SANITIZE=ON -DVAM_BENCH=OFF

if command -v clang++ >/dev/null && [ -e "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
    echo "=== Fuzzing briefly"
    CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DVAM_FUZZ=ON \
        -DVAM_TESTS=OFF -DVAM_BENCH=OFF >/dev/null
    # Only the fuzzers and their seed writer: the rest of the tree is built and tested above.
    cmake --build "$here/build-fuzz" --target fuzz_decode_line fuzz_load_database fuzz_seeds
    "$here/engine/fuzz/run_fuzzers.sh" "$here/build-fuzz" 20
else
    echo "=== Fuzzing skipped: clang with libFuzzer is not installed"
fi
