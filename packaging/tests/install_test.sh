#!/usr/bin/env bash
# Installs the Debian package on this machine and uses the installed product as root, as an
# administrator (a member of the group varnolex) and as another user would, then removes and
# purges it: packaging/tests/install_test.sh BUILD_DIR, after scripts/make_deb.sh --test-build
# BUILD_DIR (the package of a build tree trusts the demonstration update key) and
# a build of the tests there (for the install probe). Needs root on Debian and is skipped with a
# line otherwise. Leaves the machine as it found it, also when a check fails: the throwaway
# users, the group, the package and any package it pulled in go again.
set -euo pipefail

build=$(realpath "${1:?usage: install_test.sh BUILD_DIR}")
skip() {
    echo "=== Install test skipped: $*"
    exit 0
}
fail() {
    echo "install_test: FAILED: $*" >&2
    exit 1
}
step() { echo "--- $*"; }

[ "$(id -u)" -eq 0 ] || skip "it installs a package and needs root"
{ [ -r /etc/debian_version ] && command -v apt-get >/dev/null; } || skip "this is not a Debian machine"
deb=$(find "$build" -maxdepth 1 -name 'varnolex_*.deb' -printf '%T@ %p\n' | sort -nr | head -n 1 | cut -d' ' -f2-)
[ -n "$deb" ] || fail "no varnolex_*.deb in $build (scripts/make_deb.sh --test-build $build makes it)"
probe_built="$build/packaging/tests/install_probe"
[ -x "$probe_built" ] || fail "no install probe in $build (it is built with the tests)"
sample="$build/demo/varnolex-demo-threat.doc"

# The packaged init script's tests take this lock while they put a script at /etc/init.d/vams.
exec 9>/run/lock/varnolex-service-test.lock
flock -w 120 9 || fail "another test holds /run/lock/varnolex-service-test.lock"
if dpkg -s varnolex >/dev/null 2>&1 || [ -e /opt/varnolex ] || [ -e /var/opt/varnolex ]; then
    skip "Varnolex is installed here and is left alone"
fi
if grep -q '@varnolex/vavvsep02$' /proc/net/unix; then
    skip "a scan server already serves this machine"
fi

echo "=== Install test: $deb"
started=$SECONDS
programs=/opt/varnolex
data=/var/opt/varnolex
entry=/etc/xdg/autostart/VarnolexAV.desktop
probe=$programs/install_probe
admin=vamadm$$
second=vamsec$$
other=vamusr$$
packages_before=$(dpkg-query -W -f='${Package}\n' | sort)
group_existed=$(getent group varnolex >/dev/null && echo yes || echo no)
var_opt_existed=$([ -e /var/opt ] && echo yes || echo no)
autostart_existed=$([ -e /etc/xdg/autostart ] && echo yes || echo no)
work=$(mktemp -d /tmp/varnolex-install-test.XXXXXX)
chmod 0755 "$work"
gui_pid=
realtime_folder=
update_server_pid=

cleanup() {
    local status=$?
    set +e
    [ -n "$realtime_folder" ] && rm -rf "$realtime_folder"
    [ -n "$update_server_pid" ] && kill "$update_server_pid" 2>/dev/null && wait "$update_server_pid" 2>/dev/null
    [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null && wait "$gui_pid" 2>/dev/null
    rm -f "$probe"
    if dpkg -s varnolex >/dev/null 2>&1 || [ -e "$data" ]; then
        dpkg --purge varnolex >/dev/null 2>&1
    fi
    local added
    added=$(comm -13 <(echo "$packages_before") <(dpkg-query -W -f='${Package}\n' | sort))
    if [ -n "$added" ]; then
        # shellcheck disable=SC2086  # one word per package
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq $added >/dev/null 2>&1
    fi
    local user uid process
    for user in "$admin" "$second" "$other"; do
        uid=$(id -u "$user" 2>/dev/null) || continue
        # Whatever the test started as its own throwaway user and left behind (from /proc: a
        # fresh container may have no ps).
        for process in /proc/[0-9]*; do
            [ "$(stat -c %u "$process" 2>/dev/null)" = "$uid" ] && kill -KILL "${process#/proc/}" 2>/dev/null
        done
        userdel --remove "$user" 2>/dev/null
    done
    [ "$group_existed" = no ] && getent group varnolex >/dev/null && groupdel varnolex
    [ "$var_opt_existed" = no ] && rmdir /var/opt 2>/dev/null
    [ "$autostart_existed" = no ] && rmdir /etc/xdg/autostart 2>/dev/null
    rm -rf "$work"
    if [ "$status" -eq 0 ]; then
        echo "=== Install test passed in $((SECONDS - started)) s"
    else
        echo "=== Install test failed; the machine is cleaned up" >&2
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The command line that runs a command as `user`, with that account's groups as a fresh login
# would have them; it execs, so a command started in the background keeps its process id.
as_user_command() {
    echo setpriv --reuid="$1" --regid="$(id -g "$1")" --init-groups \
        env -i PATH=/usr/bin:/bin HOME="$work/$1" USER="$1" QT_QPA_PLATFORM=offscreen
}
as_user() {
    local user=$1
    shift
    # shellcheck disable=SC2046  # the command line's words
    $(as_user_command "$user") "$@"
}
mode_of() { stat -c '%U:%G %a' "$1"; }
expect_mode() {  # path, "owner:group mode"
    [ "$(mode_of "$1")" = "$2" ] || fail "$1 is $(mode_of "$1"), not $2"
}
scan_server_runs() { service vams status >/dev/null 2>&1; }
wait_until() {  # seconds, command...
    local tries=$(($1 * 10))
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

for user in "$admin" "$second" "$other"; do
    useradd --create-home --home-dir "$work/$user" --shell /usr/sbin/nologin "$user"
done

# Owners and modes that every configure must leave, a first installation or a later one.
expect_configured_modes() {
    expect_mode "$data" "root:varnolex 2775"
    expect_mode "$data/Update/Database" "root:varnolex 2775"
    # Sticky: a member removes or renames no other member's copies or records.
    expect_mode "$data/Quarantine" "root:varnolex 3770"
    expect_mode "$data/Quarantine/.varnolex-modes" "root:varnolex 3770"
    expect_mode "$data/Quarantine/.varnolex-moves" "root:varnolex 3770"
    # Root's scans name every account's files: the group reads them, only root writes them.
    expect_mode "$data/scan-history.jsonl" "root:varnolex 640"
    # Its Exec line runs for every account that logs on, root too.
    expect_mode "$entry" "root:root 644"
    grep -qx 'Hidden=true' "$entry" || fail "the machine-wide start at logon is not the package's hidden entry"
    if [ -e /var/log/vams.log ]; then expect_mode /var/log/vams.log "root:adm 640"; fi
    local copy
    while IFS= read -r -d '' copy; do
        [ "$(stat -c %a "$copy")" = 600 ] || fail "the quarantined copy $copy is $(mode_of "$copy"), not 600"
    done < <(find "$data/Quarantine" -maxdepth 1 -type f ! -name 'check_in.*' -print0)
}

step "installing as $admin would with sudo"
SUDO_USER=$admin DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install"; }
id -nG "$admin" | tr ' ' '\n' | grep -qx varnolex || fail "the installing administrator is not in the group varnolex"
id -nG "$other" | tr ' ' '\n' | grep -qx varnolex && fail "$other was added to the group varnolex"
adduser --quiet "$second" varnolex
expect_configured_modes
expect_mode "$data/vam.ini" "root:root 644"
for tool in vamscan vamsig vamsctl; do
    [ "$(command -v "$tool")" = "/usr/bin/$tool" ] || fail "$tool is not on the PATH"
done
for page in man1/vamscan.1 man1/vamsig.1 man1/vamsctl.1 man8/vams.8; do
    [ -f "/usr/share/man/$page.gz" ] || fail "no manual page $page"
done
if dpkg -L varnolex | grep -E '(_tests?|bench|fuzz|probe)[^/]*$'; then
    fail "the package holds test, benchmark or fuzzing programs"
fi
dpkg-query -W -f='${Depends}\n' varnolex | grep -q 'libqt6widgets6' || fail "Depends lacks the libraries of the programs"

step "the services' sandboxes, as the package installed them"
mkdir -p "$work/units/systemd"
cp /lib/systemd/system/vams.service /lib/systemd/system/varnolex-scheduled-scan.service "$work/units/systemd/"
sandbox_status=0
"$(dirname "$0")/unit_sandbox_test.sh" "$work/units" || sandbox_status=$?
[ "$sandbox_status" -eq 0 ] || [ "$sandbox_status" -eq 77 ] || fail "the services' sandboxes"

step "the scan server runs and answers"
if grep -q 'policy-rc.d) forbids starting services' "$work/apt.log"; then
    # The package followed the machine's policy (container images forbid starting services);
    # the test starts it the way the package's message says.
    echo "policy-rc.d forbids starting services here: the test starts the scan server itself"
    service vams start >/dev/null
fi
wait_until 10 scan_server_runs || fail "the scan server does not run after the installation"
install -m 0755 "$probe_built" "$probe"
cp "$sample" "$work/threat.doc"
chmod 0644 "$work/threat.doc"
"$probe" scan "$work/threat.doc" | grep -q '^Varnolex.Demo.ContentMatch=' || fail "no detection from the scan server"

# Before the other steps fill the quarantine: the run restores the first entry it lists.
step "the installed vamgui through a folder scan in a private X server"
VAM_E2E_BUILD="$build" "$(dirname "$0")/../../scripts/e2e_x11.sh" --program "$programs/vamgui" ||
    fail "the end-to-end run of the installed vamgui"

step "the installed vamscan, as root and as a user outside the group"
vamscan "$work/threat.doc" >"$work/vamscan.out" && fail "vamscan found nothing"
grep -q 'Varnolex.Demo.ContentMatch FOUND' "$work/vamscan.out" || fail "vamscan printed: $(cat "$work/vamscan.out")"
as_user "$other" vamscan "$work/threat.doc" >/dev/null && fail "vamscan as $other found nothing"
as_user "$other" "$probe" scan "$work/threat.doc" | grep -q '^Varnolex.Demo.ContentMatch=' ||
    fail "$other got no detection from the scan server"

step "the scheduled scan: its timer files, and vamscan --scheduled with a due schedule"
for file in /lib/systemd/system/varnolex-scheduled-scan.timer /lib/systemd/system/varnolex-scheduled-scan.service \
    /etc/cron.d/varnolex-scheduled-scan; do
    [ -f "$file" ] || fail "no $file"
done
if [ -d /run/systemd/system ]; then
    systemctl is-enabled --quiet varnolex-scheduled-scan.timer || fail "the scheduled scan's timer is not enabled"
fi
install -d -m 0755 "$work/scheduled"
cp "$sample" "$work/scheduled/threat.doc"
cp -p "$data/vam.ini" "$work/vam.ini.before"
# Every day at 00:00: due at once, and then not again today.
printf 'ScheduleFolders=%s\r\nScheduleDays=Mon,Tue,Wed,Thu,Fri,Sat,Sun\r\nScheduleTime=00:00\r\n' "$work/scheduled" \
    >>"$data/vam.ini"
"$programs/vamscan" --scheduled >"$work/scheduled.out" && fail "the scheduled scan found nothing"
"$programs/vamscan" --history | grep -q ' vamscan (scheduled): 1 files, 1 detections, ' ||
    fail "the scheduled scan is not in the history: $(cat "$work/scheduled.out")"
[ "$("$programs/vamscan" --scheduled)" = "No scheduled scan is due" ] || fail "the scheduled scan ran twice in its slot"
cp -p "$work/vam.ini.before" "$data/vam.ini"

step "the history: root's for the group to read, every other account's its own"
expect_mode "$data/scan-history.jsonl" "root:varnolex 640"
as_user "$other" cat "$data/scan-history.jsonl" >/dev/null 2>&1 && fail "$other read root's scan history"
as_user "$admin" vamscan --history --history-file "$data/scan-history.jsonl" | grep -q ' vamscan (scheduled): ' ||
    fail "$admin cannot read root's scan history"
for user in "$admin" "$other"; do
    as_user "$user" vamscan "$work/threat.doc" >/dev/null && fail "vamscan as $user found nothing"
    as_user "$user" vamscan --history | grep -q ' vamscan: 1 files, 1 detections, ' ||
        fail "the scan of $user is not in their own history: $(as_user "$user" vamscan --history 2>&1)"
    expect_mode "$work/$user/.local/state/varnolex/scan-history.jsonl" "$user:$(id -gn "$user") 640"
done

step "a user outside the group cannot quarantine, save settings or stop the scan server"
install -o "$other" -m 0644 "$sample" "$work/$other/threat.doc"
as_user "$other" "$probe" quarantine "$work/$other/threat.doc" >/dev/null && fail "$other quarantined a file"
[ -f "$work/$other/threat.doc" ] || fail "the refused quarantine lost the file"
as_user "$other" "$probe" set-setting ScheduleTime 03:00 >/dev/null && fail "$other changed root's settings"
as_user "$other" vamsctl status >/dev/null || fail "$other cannot tell that the scan server runs"
as_user "$other" vamsctl stop >/dev/null 2>&1 && fail "$other stopped the scan server"
scan_server_runs || fail "the scan server stopped for $other"

step "an administrator quarantines and restores, saves settings and the start at logon"
former="$work/$admin/threat.doc"
install -o "$admin" -m 0755 "$sample" "$former"
copy=$(as_user "$admin" "$probe" quarantine "$former") || fail "$admin could not quarantine: $copy"
if [ -e "$former" ] || [ ! -f "$copy" ]; then fail "the quarantined file is not in $data/Quarantine"; fi
grep -qF "$former" "$data/Quarantine/check_in.txt" || fail "the quarantine index does not list $former"
[ "$(stat -c '%U %a' "$copy")" = "$admin 600" ] || fail "$admin's copy is $(mode_of "$copy"), not $admin's 600"
# Another administrator shares the quarantine, not the files in it.
as_user "$second" cat "$copy" >/dev/null 2>&1 && fail "$second read $admin's quarantined file"
as_user "$second" rm -f "$copy" 2>/dev/null || true
as_user "$second" mv "$copy" "$data/Quarantine/taken" 2>/dev/null || true
[ -f "$copy" ] || fail "$second removed or renamed $admin's quarantined file"
# Root's copies too (real-time protection and the scheduled scan quarantine as root).
install -m 0644 "$sample" "$work/root-threat.doc"
root_copy=$("$probe" quarantine "$work/root-threat.doc") || fail "root could not quarantine: $root_copy"
[ "$(stat -c '%U %a' "$root_copy")" = "root 600" ] || fail "root's copy is $(mode_of "$root_copy"), not root's 600"
as_user "$admin" cat "$root_copy" >/dev/null 2>&1 && fail "$admin read root's quarantined file"
as_user "$admin" rm -f "$root_copy" 2>/dev/null || true
[ -f "$root_copy" ] || fail "$admin removed root's quarantined file"
[ "$("$probe" restore "$root_copy" "$work/root-threat.doc")" = restored ] || fail "root could not restore its copy"
expect_mode "$work/root-threat.doc" "root:root 644"
result=$(as_user "$admin" "$probe" restore "$copy" "$former") || fail "$admin could not restore: $result"
if [ ! -f "$former" ] || [ -e "$copy" ]; then fail "the restored file is not back"; fi
# The start at logon is each user's own choice, in their own entry; the machine-wide one stays.
own_entry="$work/$admin/.config/autostart/VarnolexAV.desktop"
as_user "$admin" "$probe" autostart add || fail "$admin could not register the start at logon"
if ! grep -qx "Exec=$programs/guardian" "$own_entry" || grep -q '^Hidden=true' "$own_entry"; then
    fail "the start at logon is not registered: $(cat "$own_entry")"
fi
expect_mode "$own_entry" "$admin:$(id -gn "$admin") 600"
as_user "$admin" "$probe" autostart remove || fail "$admin could not remove the start at logon"
grep -qx 'Hidden=true' "$own_entry" || fail "the removed start at logon is not hidden"
as_user "$other" "$probe" autostart add || fail "$other could not choose the start at logon for themselves"
as_user "$admin" sh -c "echo Exec=/tmp/anything >>'$entry'" 2>/dev/null && fail "$admin changed the machine-wide entry"
expect_mode "$entry" "root:root 644"
grep -qx 'Hidden=true' "$entry" || fail "the machine-wide entry changed: $(cat "$entry")"

step "root's settings: a member's own write is refused, a change through the scan server is made"
as_user "$admin" sh -c "echo 'ScheduleTime=03:00' >>'$data/vam.ini'" 2>/dev/null && fail "$admin wrote root's vam.ini"
grep -q 'ScheduleTime=03:00' "$data/vam.ini" && fail "$admin's write reached root's vam.ini"
answer=$(as_user "$admin" "$probe" set-setting ScheduleTime 03:00) || fail "$admin could not change the settings: $answer"
grep -q '^ScheduleTime=03:00' "$data/vam.ini" || fail "the scan server did not write the setting: $(cat "$data/vam.ini")"
expect_mode "$data/vam.ini" "root:root 644"
answer=$(as_user "$admin" "$probe" set-setting ScheduleAction Delete) && fail "the scan server took a bad value"
[ "$answer" = "ScheduleAction must be Report or Quarantine" ] || fail "a bad value was refused otherwise: $answer"

step "an administrator's update merges the new database with the packaged merge tool and leaves modules to the package"
# The demonstration update, signed with the demonstration key this test build trusts, on loopback.
python3 -m http.server 0 --bind 127.0.0.1 --directory "$build/demo-update" >"$work/update-server.log" 2>&1 &
update_server_pid=$!
wait_until 10 grep -q 'Serving HTTP' "$work/update-server.log" || fail "the update server did not start"
update_port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/update-server.log" | head -n 1)
answer=$(as_user "$admin" "$probe" set-setting UpdateServer "http://127.0.0.1:$update_port/") ||
    fail "$admin could not set the update address: $answer"
# A program of a member's in the data root's merge tool place is not what runs.
as_user "$second" sh -c "printf '#!/bin/sh\\ntouch $work/$admin/member-program-ran\\n' >'$data/Update/Database/sigfuse.new' &&
    chmod 755 '$data/Update/Database/sigfuse.new' && mv -f '$data/Update/Database/sigfuse.new' '$data/Update/Database/sigfuse'" ||
    fail "$second could not replace the data root's merge tool link"
update_log=$(as_user "$admin" "$probe" update) || fail "$admin's update failed: $update_log"
grep -q 'they come with the next version of the installed package' <<<"$update_log" ||
    fail "the update did not leave the module to the package: $update_log"
[ -e "$work/$admin/member-program-ran" ] && fail "the update ran a member's program"
found=$(vamscan --no-history "$build/demo/varnolex-demo-update.com" || true)
grep -q 'FOUND' <<<"$found" || fail "the merged database does not detect the update's sample: $found"
kill "$update_server_pid"
wait "$update_server_pid" 2>/dev/null || true
update_server_pid=

step "real-time protection, on as installed, refuses to run a known threat for an administrator"
# The init script's log file or the journal; read whole before grep, which may stop early.
server_log() {
    cat /var/log/vams.log 2>/dev/null || true
    journalctl -u vams --no-pager -q 2>/dev/null || true
}
realtime_decided() { grep -q 'real-time protection \(on\|is off\)' <<<"$(server_log)"; }
wait_until 10 realtime_decided || true
# Memory file systems are never watched, and /tmp often is one: the program goes where a disk is.
realtime_folder=$(mktemp -d /var/tmp/varnolex-realtime.XXXXXX)
chown "$admin" "$realtime_folder"
watched=$(sed -n 's/.*real-time protection on, watching //p' <<<"$(server_log)" | tail -n 1)
disk=$(findmnt -n -o TARGET --target "$realtime_folder")
case ", $watched, " in
*", $disk, "*)
    program="$realtime_folder/threat.run"
    install -o "$admin" -m 0755 "$sample" "$program"
    why=$(as_user "$admin" "$probe" run "$program") && fail "$admin ran a known threat"
    [ "$why" = "Operation not permitted" ] || fail "running a known threat failed otherwise: $why"
    ;;
*)
    echo "=== Real-time protection not checked: $disk is not watched" \
        "($(grep -m1 'real-time protection is off' <<<"$(server_log)" || echo "watching: $watched"))"
    ;;
esac

step "an administrator restarts the scan server, as the update run does"
as_user "$admin" vamsctl stop >"$work/vamsctl.out" 2>&1 || fail "$admin could not stop: $(cat "$work/vamsctl.out")"
scan_server_runs && fail "the scan server still runs after the administrator's stop"
as_user "$admin" vamsctl start >"$work/vamsctl.out" 2>&1 || fail "$admin could not start: $(cat "$work/vamsctl.out")"
wait_until 10 scan_server_runs || fail "the scan server does not run after the administrator's start"
as_user "$admin" "$probe" scan "$former" | grep -q '^Varnolex.Demo.ContentMatch=' ||
    fail "no detection after the restart"

# Started for a smoke run and ended by the test once its main window has made its scan link
# (the verdict socket of its user), with nothing on the screen: Qt's offscreen platform.
for user in "$admin" "$other"; do
    step "vamgui starts offscreen for $user"
    # shellcheck disable=SC2046  # the command line's words
    $(as_user_command "$user") "$programs/vamgui" >"$work/vamgui.log" 2>&1 &
    gui_pid=$!
    verdict_socket="@varnolex/vavvsep01/$(id -u "$user")"
    gui_ready() { grep -q "$verdict_socket\$" /proc/net/unix; }
    wait_until 30 gui_ready || fail "vamgui made no scan link: $(cat "$work/vamgui.log")"
    [ "$(readlink "/proc/$gui_pid/exe")" = "$programs/vamgui" ] || fail "vamgui ended: $(cat "$work/vamgui.log")"
    kill "$gui_pid"
    wait "$gui_pid" 2>/dev/null || true
    gui_pid=
done

step "an upgrade keeps settings, databases and quarantine"
echo "; kept by the upgrade" >>"$data/vam.ini"
# A member may still put a file of their own in vam.ini's place (the data root stays the group's
# for the databases): the upgrade keeps its lines but the keys root acts on, in a file of root's.
as_user "$admin" sh -c "cp '$data/vam.ini' '$work/$admin/vam.ini' && echo 'ScheduleFolders=/etc' >>'$work/$admin/vam.ini' &&
    mv -f '$work/$admin/vam.ini' '$data/vam.ini'" || fail "$admin could not put a file in vam.ini's place"
kept_copy=$(as_user "$admin" "$probe" quarantine "$former") || fail "$admin could not quarantine: $kept_copy"
printf '0\r\nVarnolex installed versions kept\r\n1\r\n' >"$data/old.ver"
# The data root is the group's to write: a member may put links where root's postinst works.
install -d -m 0755 "$work/bait-folder"
install -m 0644 /dev/null "$work/bait-file"
as_user "$admin" rmdir "$data/Update/Program"
as_user "$admin" ln -s "$work/bait-folder" "$data/Update/Program"
as_user "$admin" rm "$data/cleaner.db"
as_user "$admin" ln -s "$work/bait-file" "$data/cleaner.db.dpkg-new"
# What earlier versions left, with the changes their modes let a member make.
chmod 2770 "$data/Quarantine"
chown "$admin" "$data/Quarantine/.varnolex-modes"
chmod 2770 "$data/Quarantine/.varnolex-modes"
chmod 0644 "$kept_copy"
chmod 0664 "$data/scan-history.jsonl"
chown root:varnolex "$entry"
chmod 0664 "$entry"
as_user "$admin" sh -c "printf '[Desktop Entry]\nType=Application\nExec=/tmp/anything\n' >'$entry'"
if [ -e /var/log/vams.log ]; then chmod 0644 /var/log/vams.log; fi
rm -f "$probe"
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "reinstalling the package"; }
expect_configured_modes
grep -q /tmp/anything "$entry" && fail "the reinstall kept a member's Exec line in the machine-wide entry"
grep -q 'kept by the upgrade' "$data/vam.ini" || fail "the upgrade replaced vam.ini"
expect_mode "$data/vam.ini" "root:root 644"
grep -q '^ScheduleFolders=/etc' "$data/vam.ini" && fail "the upgrade took a member's schedule into root's vam.ini"
grep -q 'kept' "$data/old.ver" || fail "the upgrade replaced old.ver"
[ -f "$kept_copy" ] || fail "the upgrade lost a quarantined file"
expect_mode "$work/bait-folder" "root:root 755"
expect_mode "$work/bait-file" "root:root 644"
[ -s "$work/bait-file" ] && fail "postinst wrote through a member's link"
[ -L "$data/Update/Program" ] && fail "postinst kept a member's link in place of Update/Program"
expect_mode "$data/Update/Program" "root:varnolex 2775"
cmp -s "$data/cleaner.db" "$programs/shipped/cleaner.db" || fail "the upgrade did not place the missing cleaner.db"
wait_until 10 scan_server_runs || fail "the scan server does not run after the upgrade"

step "remove keeps the data, purge deletes it"
apt-get remove -y -qq varnolex >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "apt-get remove"; }
scan_server_runs && fail "the scan server still runs after the remove"
[ -f "$kept_copy" ] || fail "the remove deleted a quarantined file"
grep -q 'kept by the upgrade' "$data/vam.ini" || fail "the remove lost the settings"
dpkg --purge varnolex >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge"; }
grep -q "deleted $data" "$work/purge.log" || fail "the purge did not say what it deleted"
if [ -e "$data" ] || [ -e "$entry" ]; then fail "the purge left $data or $entry"; fi
