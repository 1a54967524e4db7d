#!/usr/bin/env bash
# vamgui must link the remediation libraries at load time: without them it does not start.
set -euo pipefail
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
status=0
for library in libcleaner.so libquarantine.so libupdate.so; do
    if grep -qx "$library" <<<"$needed"; then
        echo "ok: $library"
    else
        echo "missing from the load-time links: $library"
        status=1
    fi
done
exit $status
