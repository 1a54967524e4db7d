#!/usr/bin/env bash
# The sandboxes of the scan server's and the scheduled scan's systemd units: each unit's overall
# exposure as `systemd-analyze security --offline=true` rates it is 4.0 ("OK") or less, and
# neither unit loses what its program needs to work, which no offline rating can tell:
# unit_sandbox_test.sh PACKAGING_DIR. Exits 77 (skipped) where systemd-analyze is missing or
# too old to rate a unit file offline.
set -euo pipefail

packaging=${1:?usage: unit_sandbox_test.sh PACKAGING_DIR}
highest_exposure=4.0
if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze is not installed (package systemd)"
    exit 77
fi
if ! systemd-analyze security --help 2>&1 | grep -q -- '--offline'; then
    echo "skipped: this systemd-analyze cannot rate a unit file offline (systemd 250 or later can)"
    exit 77
fi

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# The value of a directive, the assignments of one key joined by blanks.
directive() {  # unit file, key
    sed -n "s/^$2=//p" "$1" | tr '\n' ' ' | sed 's/ $//'
}
has_word() {  # list, word
    [[ " $1 " == *" $2 "* ]]
}

for unit in vams.service varnolex-scheduled-scan.service; do
    file="$packaging/systemd/$unit"
    rating=$(systemd-analyze security --offline=true --no-pager "$file" 2>&1) || true
    exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' <<<"$rating")
    if [ -z "$exposure" ]; then
        fail "$unit was not rated:"
        echo "$rating"
        continue
    fi
    if awk -v e="$exposure" -v h="$highest_exposure" 'BEGIN { exit !(e > h) }'; then
        fail "$unit is exposed $exposure, above $highest_exposure:"
        grep '✗' <<<"$rating" || true
    else
        echo "$unit: exposure $exposure (at most $highest_exposure)"
    fi
done

# What the programs do that a tighter sandbox would silently break.
server="$packaging/systemd/vams.service"
scan="$packaging/systemd/varnolex-scheduled-scan.service"
# Without a bounding set or a filter everything is allowed: the rating above tells that.
capabilities=$(directive "$server" CapabilityBoundingSet)
# fanotify; reading every file; the scan request's file identity; /proc/PID/exe of other accounts;
# moving a threat out of another account's folder into the group's quarantine.
for needed in CAP_SYS_ADMIN CAP_DAC_READ_SEARCH CAP_SETUID CAP_SETGID CAP_SYS_PTRACE CAP_DAC_OVERRIDE CAP_FOWNER \
    CAP_CHOWN CAP_FSETID; do
    [ -z "$capabilities" ] || has_word "$capabilities" "$needed" || fail "vams.service lacks $needed"
done
calls=$(directive "$server" SystemCallFilter)
for needed in fanotify_init fanotify_mark; do
    [ -z "$calls" ] || has_word "$calls" "$needed" || fail "vams.service may not call $needed"
done
# The sockets are in the abstract namespace, which a network namespace of its own would hide.
[ "$(directive "$server" PrivateNetwork)" = "" ] || fail "vams.service has a network of its own: nobody reaches its socket"
for unit_file in "$server" "$scan"; do
    unit=${unit_file##*/}
    writable=$(directive "$unit_file" ReadWritePaths)
    # The data root, and where other accounts' files are, for scans by path and quarantine.
    for place in /var /home /tmp; do
        has_word "$writable" "$place" || fail "$unit may not write $place"
    done
    for hiding in PrivateTmp ProtectHome; do
        [ -z "$(directive "$unit_file" "$hiding")" ] || fail "$unit sets $hiding: it would not reach users' files there"
    done
done
has_word "$(directive "$server" ReadWritePaths)" /run || fail "vams.service may not write its pid file in /run"
[ "$(directive "$server" LimitNICE)" = "+0" ] || fail "vams.service's scan threads could not come back from a lower priority"

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "both units are sandboxed and keep what their programs need"
