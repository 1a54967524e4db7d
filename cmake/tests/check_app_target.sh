#!/usr/bin/env bash
# The target `app` (what run.sh builds) makes the whole staged folder and the demonstration
# update, and no test or benchmark: checked in the commands Ninja would run for it from scratch
# (`ninja -t commands`), without building anything.
#   check_app_target.sh BUILD_DIR NINJA
set -euo pipefail
build=$1
ninja=$2
commands=$("$ninja" -C "$build" -t commands app)
app=$build/app

failed=0
# Programs and libraries by their link output; data files by the command that writes them.
for part in "-o app/vams" "-o app/vamgui" "-o app/guardian" "-o app/vamscan" "-o app/vamsig" \
    "-o app/vamsctl" "-o app/libengine.so" "-o app/libcleaner.so" "-o app/libquarantine.so" \
    "-o app/libupdate.so" "-o app/Update/Database/sigfuse" \
    "$app/signatures.vdb" "$app/names.vdb" "$app/database.ver" "$app/cleaner.db" \
    "--out $build/demo-update" "place_shipped_files $app"; do
    if ! grep -qF -- "$part" <<<"$commands"; then
        echo "app does not build: $part" >&2
        failed=1
    fi
done

# Test and benchmark programs, and the test libraries, stay out of it.
if strays=$(grep -oE -- '-o [^ ]*(_tests|/bench_[a-z_]+|gtest[a-z_]*\.a|vam_test_support\.a)( |$)' <<<"$commands"); then
    echo "app builds what only the tests need:" >&2
    echo "$strays" >&2
    failed=1
fi
exit "$failed"
