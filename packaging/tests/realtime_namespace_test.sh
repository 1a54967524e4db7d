#!/usr/bin/env bash
# Real-time protection from a mount namespace of its own, as the scan server runs under
# vams.service's sandbox (ProtectSystem=strict and ReadWritePaths= give it one): the staged vams
# runs in a namespace whose root is read-only but for one writable folder, and must still see
# what happens in the machine's namespace. Its marks must be file-system marks, which the host's
# mounts share; a mount mark would mark the namespace's copy and see nothing. A threat written
# to the writable folder is moved into the quarantine; one written where the namespace may not
# write stays, and running it is refused. realtime_namespace_test.sh APP_DIR DEMO_THREAT.
# Exits 77 (skipped) without root, unshare or fanotify, or where the disk is not watched.
set -euo pipefail

app=${1:?usage: realtime_namespace_test.sh APP_DIR DEMO_THREAT}
threat=${2:?usage: realtime_namespace_test.sh APP_DIR DEMO_THREAT}
skip() {
    echo "skipped: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    [ -n "${log:-}" ] && [ -f "$log" ] && sed 's/^/  vams: /' "$log" | grep -v 'not scanned\|written file /[^v]' | tail -20
    exit 1
}
[ "$(id -u)" -eq 0 ] || skip "a mount namespace and fanotify need root"
command -v unshare >/dev/null || skip "unshare is not installed"
[ -x "$app/vams" ] || fail "no $app/vams: build the target app first"

# Memory file systems are never watched: both folders go where a disk is.
writable=$(mktemp -d /var/tmp/varnolex-ns-writable.XXXXXX)
fixed=$(mktemp -d /var/tmp/varnolex-ns-fixed.XXXXXX)
log=$writable/vams.log
server=
cleanup() {
    if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
        kill "$server"
        for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -rf "$writable" "$fixed"
}
trap cleanup EXIT
case "$(findmnt -n -o FSTYPE --target "$writable")" in
tmpfs | overlay | ramfs) skip "/var/tmp is no disk here" ;;
esac
mkdir "$writable/app" "$writable/files"
cp -a "$app/." "$writable/app/"
rm -rf "$writable/app/Quarantine" "$writable/app/vams.pid"

# As systemd builds it: every mount of the namespace read-only, the one folder writable again.
cat >"$writable/sandbox.sh" <<SCRIPT
set -e
mount --make-rslave /
mount -o remount,bind,ro /
mount --bind "$writable" "$writable"
mount -o remount,bind,rw "$writable"
echo \$\$ >"$writable/server.pid"
# A server left behind by a test killed outright would watch the disk on: it ends by itself.
exec timeout --kill-after=5 90 "$writable/app/vams" --foreground --realtime --realtime-quarantine --instance "varnolex-ns-$$" \
    --pidfile "$writable/vams.pid" --data "$writable/app"
SCRIPT
unshare --mount --propagation slave bash "$writable/sandbox.sh" >"$log" 2>&1 &
for _ in $(seq 100); do
    grep -q 'real-time protection \(on\|is off\)' "$log" 2>/dev/null && break
    sleep 0.1
done
server=$(cat "$writable/server.pid" 2>/dev/null || true)
[ -n "$server" ] || fail "the scan server did not start in its namespace"
grep -q 'real-time protection is off' "$log" && skip "$(grep -m1 'real-time protection is off' "$log")"
disk=$(findmnt -n -o TARGET --target "$writable")
watched=$(sed -n 's/.*real-time protection on, watching //p' "$log" | tail -n 1)
case ", $watched, " in
*", $disk, "*) ;;
*) skip "$disk is not watched (watching: $watched)" ;;
esac

# Written here, in the machine's namespace.
cp "$threat" "$writable/files/written.doc"
cp "$threat" "$fixed/written.run"
chmod 0755 "$fixed/written.run"
moved() { [ -f "$writable/app/Quarantine/written.doc" ] && [ ! -e "$writable/files/written.doc" ]; }
told() { grep -q "not quarantined: .*$fixed/written.run.*Read-only file system" "$log"; }
for _ in $(seq 100); do
    moved && told && break
    sleep 0.1
done
moved || fail "the threat written where the namespace may write was not quarantined"
told || fail "the threat written where the namespace may not write was not reported as staying"
[ -f "$fixed/written.run" ] || fail "the threat outside the writable places is gone"
if why=$("$fixed/written.run" 2>&1); then
    fail "a known threat ran"
fi
grep -q 'Operation not permitted' <<<"$why" || fail "running the threat failed otherwise: $why"
echo "real-time protection in its own mount namespace quarantines, reports and refuses as outside it"
