#!/usr/bin/env bash
# systemd-analyze verify accepts the scheduled scan's timer and service, with no warning:
# scheduled_scan_units_test.sh PACKAGING_DIR VAMSCAN. The units are checked from a copy whose
# service starts the built vamscan, since verify wants the program to exist. Exits 77 (skipped)
# where systemd-analyze is missing.
set -euo pipefail

packaging=${1:?usage: scheduled_scan_units_test.sh PACKAGING_DIR VAMSCAN}
vamscan=${2:?usage: scheduled_scan_units_test.sh PACKAGING_DIR VAMSCAN}
if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze is not installed (package systemd)"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unit=varnolex-scheduled-scan
grep -qx 'ExecStart=/opt/varnolex/vamscan --scheduled' "$packaging/systemd/$unit.service" || {
    echo "FAILED: $unit.service does not start /opt/varnolex/vamscan --scheduled"
    exit 1
}
sed "s#^ExecStart=/opt/varnolex/vamscan #ExecStart=$vamscan #" "$packaging/systemd/$unit.service" >"$work/$unit.service"
cp "$packaging/systemd/$unit.timer" "$work/$unit.timer"
if ! said=$(systemd-analyze verify "$work/$unit.timer" "$work/$unit.service" 2>&1) || [ -n "$said" ]; then
    echo "FAILED: systemd-analyze verify:"
    echo "$said"
    exit 1
fi
echo "systemd-analyze verify accepts $unit.timer and $unit.service"
