#!/usr/bin/env bash
# Runs vamgui in a private X server (Xvfb) and drives it as a user would with xdotool: "Scan",
# "Folder", the folder browser (a copy of the two demonstration threats), a "Move to Quarantine"
# answer to each threat prompt, then every page in turn, the extension list editor, the
# exclusion list editor and the scan history (which must hold the scan); checks
# that the files left the scanned folder for the quarantine, restores one from the quarantine
# page and closes the window.
# Fails, naming the step, when something does not happen within its wait.
#
#   scripts/e2e_x11.sh [--program PATH_TO_VAMGUI] [--data DATA_ROOT] [--shots DIR]
#
# Without --program it runs a private copy of the staged folder build/app/ (VAM_E2E_BUILD names
# another build tree) with the shipped settings, starts that copy's scan server with its
# vamsctl and serves the demonstration update to it, so nothing of the build tree changes.
# With --program it runs that program against the scan server already running for it (the
# installed service) and its data root (--data; /var/opt/varnolex for a program under
# /opt/varnolex, else the program's folder), whose quarantine folder is put back as it was;
# "Update Now" is left out there, since it would update the installed product.
# --shots DIR saves a PNG picture of each page and of each other window the run shows.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VAM_E2E_BUILD:-$here/build}
program=
data=
shots=

usage() {
    sed -n '/^#   scripts/p' "$0" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --program) program=${2:?}; shift 2 ;;
        --data) data=${2:?}; shift 2 ;;
        --shots) shots=${2:?}; shift 2 ;;
        *) usage ;;
    esac
done
[ -n "$shots" ] && mkdir -p "$shots" && shots=$(cd "$shots" && pwd)

# vamgui reaches its scan server and the server its window through fixed abstract socket names,
# which belong to a network namespace: a staged run gets a namespace of its own where it can, so
# a scan server or vamgui already running on this machine neither answers nor disturbs it.
# The trial asks for both that namespace and its loopback, which the update server needs.
if [ -z "$program" ] && [ -z "${VAM_E2E_ISOLATED:-}" ] && unshare --net ip link set lo up 2>/dev/null; then
    args=()
    [ -n "$shots" ] && args+=(--shots "$shots")
    exec env VAM_E2E_ISOLATED=1 unshare --net -- "$0" "${args[@]}"
fi
[ -z "${VAM_E2E_ISOLATED:-}" ] || ip link set lo up || {
    echo "e2e_x11: cannot bring up the loopback of the run's own network namespace" >&2
    exit 1
}

step=start
say() { echo "e2e_x11: $*"; }
fail() {
    echo "e2e_x11: FAILED at step \"$step\": $*" >&2
    exit 1
}
begin() {
    step=$1
    say "$step"
}

# Polls `command...` every tenth of a second until it succeeds or `seconds` have passed.
wait_until() {
    local seconds=$1
    shift
    local deadline=$(($(date +%s%N) + seconds * 1000000000))
    until "$@"; do
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

work=$(mktemp -d /tmp/vam-e2e.XXXXXX)
# The user's home for the run, holding the folder to scan: the folder browser opens there, and
# its short name keeps the scanned paths short enough for the threat prompt's path label.
home=$(mktemp -d /tmp/vamXXXXXX)
xvfb_pid=
vamgui_pid=
update_server_pid=
scan_server_control=
quarantine_saved=

cleanup() {
    local status=$?
    set +e
    [ -n "$vamgui_pid" ] && kill "$vamgui_pid" 2>/dev/null && wait "$vamgui_pid" 2>/dev/null
    [ -n "$scan_server_control" ] && "$scan_server_control" stop >/dev/null
    [ -n "$update_server_pid" ] && kill "$update_server_pid" 2>/dev/null && wait "$update_server_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    if [ -n "$quarantine_saved" ]; then
        rm -rf "$data/Quarantine"
        [ -d "$work/quarantine-before" ] && cp -a "$work/quarantine-before" "$data/Quarantine"
    fi
    if [ $status -ne 0 ] && [ -f "$work/vamgui.log" ]; then
        echo "e2e_x11: vamgui's output:" >&2
        tail -20 "$work/vamgui.log" >&2
    fi
    rm -rf "$work" "$home"
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for tool in Xvfb xdotool xwd python3; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/ensure_packages.sh lists the test packages)"
done

# --- The program, its data root and its scan server ---------------------------------------------
if [ -z "$program" ]; then
    begin "copying the staged folder"
    [ -x "$build/app/vamgui" ] || fail "no $build/app/vamgui: build the target app first"
    mkdir "$work/app"
    # The build tree's saved settings, lists, quarantine, history and server files stay behind.
    tar -C "$build/app" --exclude=./vam.ini --exclude=./exten.vds --exclude=./exclude.lst --exclude=./Quarantine \
        --exclude='./scan-history.jsonl*' --exclude='./vams.*' --exclude='./*.log' -cf - . | tar -C "$work/app" -xf -
    "$build/gui/settings/place_shipped_files" "$work/app" || fail "cannot place the shipped settings"
    program=$work/app/vamgui
    data=$work/app

    begin "serving the demonstration update"
    python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$build/demo-update" >"$work/update-server.log" 2>&1 &
    update_server_pid=$!
    # "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
    wait_until 10 grep -q "port [0-9]" "$work/update-server.log" || fail "the update server did not start"
    address=$(sed -n 's/.*(\(http:[^)]*\)).*/\1/p' "$work/update-server.log" | head -1)
    printf 'UpdateServer=%s\r\n' "$address" >>"$data/vam.ini"

    begin "starting the scan server (vamsctl start)"
    # Sharing the machine's namespace, a scan server already serving there would take the scans.
    if [ -z "${VAM_E2E_ISOLATED:-}" ] && grep -q '@varnolex/vavvsep02' /proc/net/unix; then
        fail "a scan server already runs on this machine: stop it (vamsctl stop), or run as root for a private one"
    fi
    scan_server_control=$data/vamsctl
    "$scan_server_control" start || fail "vamsctl start failed"
    wait_until 10 "$scan_server_control" status >/dev/null || fail "the scan server does not run"
    private_copy=yes
else
    begin "checking the installed program"
    [ -x "$program" ] || fail "no program $program"
    program=$(readlink -f "$program")
    if [ -z "$data" ]; then
        case $program in
            /opt/varnolex/*) data=/var/opt/varnolex ;;
            *) data=$(dirname "$program") ;;
        esac
    fi
    [ -d "$data" ] || fail "no data root $data"
    control=$(dirname "$program")/vamsctl
    if [ -x "$control" ]; then
        "$control" status >/dev/null || fail "the scan server does not run ($control status)"
    fi
    [ -d "$data/Quarantine" ] && cp -a "$data/Quarantine" "$work/quarantine-before"
    quarantine_saved=yes
    private_copy=
fi

begin "copying the demonstration folder"
[ -d "$build/demo" ] || fail "no $build/demo: build the target app first"
scanned=$home/demo
mkdir "$scanned"
cp "$build/demo/varnolex-demo-threat.doc" "$build/demo/varnolex-demo-dropper.exe" "$scanned/"
# An installed scan server may run under an account of its own.
chmod 755 "$home" "$scanned"
chmod 644 "$scanned"/*
threats=("$scanned/varnolex-demo-threat.doc" "$scanned/varnolex-demo-dropper.exe")

# --- The X server and the window ----------------------------------------------------------------
begin "starting Xvfb"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_until 10 test -s "$work/display" || fail "Xvfb did not start: $(tail -3 "$work/xvfb.log")"
DISPLAY=:$(head -1 "$work/display")
export DISPLAY
export HOME=$home XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

# The visible window of that exact title, or nothing.
window_named() {
    { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; } | head -1
}
vamgui_runs() {
    kill -0 "$vamgui_pid" 2>/dev/null || fail "vamgui ended"
}
# Every wait for a window ends at once when vamgui has ended.
visible() {
    vamgui_runs
    [ -n "$(window_named "$1")" ]
}
hidden() {
    ! visible "$1"
}
# The program's error box (title "Error") ends the run at once instead of at a wait's limit.
no_error_box() {
    hidden Error || fail "vamgui shows an error box"
}

begin "starting vamgui"
"$program" >"$work/vamgui.log" 2>&1 &
vamgui_pid=$!
wait_until 20 visible "Varnolex Antimalware" || fail "the main window did not appear"
main=$(window_named "Varnolex Antimalware")

# A picture of a window, as xwd dumps it; popups and message boxes need their own window id
# (a dump of the whole screen shows them black).
dump() {  # window id, file
    xwd -silent -id "$1" -out "$2" 2>/dev/null
}
# Waits until the window's picture differs from `before` and then holds still for a moment, so
# a click has shown its result and the page has finished painting.
settled_after() {  # window id, before file, after file
    local previous=$work/settled.xwd
    cp "$2" "$previous"
    local changed=
    local deadline=$(($(date +%s%N) + 10000000000))
    while [ "$(date +%s%N)" -lt "$deadline" ]; do
        sleep 0.15
        dump "$1" "$3" || continue
        if cmp -s "$3" "$previous"; then
            [ -n "$changed" ] && return 0
        elif ! cmp -s "$3" "$2"; then
            changed=yes
        fi
        cp "$3" "$previous"
    done
    return 1
}
settled() {  # window id, file: holds still for a moment
    dump "$1" "$2"
    local previous=$work/still.xwd
    local deadline=$(($(date +%s%N) + 10000000000))
    while [ "$(date +%s%N)" -lt "$deadline" ]; do
        cp "$2" "$previous"
        sleep 0.15
        dump "$1" "$2" && cmp -s "$2" "$previous" && return 0
    done
    return 1
}
save_shot() {  # dump file, picture name
    [ -z "$shots" ] && return 0
    python3 "$here/scripts/xwd_to_png.py" "$1" "$shots/$2.png" || fail "cannot convert the picture $2"
}
click() {  # window id, x, y inside the window
    xdotool mousemove --window "$1" "$2" "$3" click 1
}
# Clicks a navigation button and waits for the page it shows.
open_page() {  # x, y of the button, picture name
    begin "opening the page: $3"
    vamgui_runs
    dump "$main" "$work/before.xwd"
    click "$main" "$1" "$2"
    settled_after "$main" "$work/before.xwd" "$work/page.xwd" || fail "the window did not change"
    save_shot "$work/page.xwd" "$3"
}
# Presses the OK button of the message box of that title (it has the focus) and waits until it
# is gone; with a picture name, takes its picture first.
answer_box() {  # title [picture name]
    local box
    box=$(window_named "$1")
    [ -n "$box" ] || return 0
    if [ $# -gt 1 ]; then
        settled "$box" "$work/box.xwd" || fail "the message box \"$1\" did not settle"
        save_shot "$work/box.xwd" "$2"
    fi
    xdotool windowfocus "$box" key Return
    wait_until 10 hidden "$1" || fail "the message box \"$1\" did not close"
}

# Navigation buttons in the header band; the scan target menu in the scan page, which starts at
# (2, 144) in the window.
scan_button=(68 124)
settings_button=(204 124)
quarantine_button=(340 124)
update_button=(476 124)
about_button=(612 124)
folder_button=(66 192)
close_button=(652 20)
# On the settings page.
predefined_choice=(60 208)
custom_choice=(60 232)
exclusions_button=(526 340)
history_button=(618 469)
editor_ok_button=(268 195)
# On the quarantine page.
first_quarantine_row=(60 168)
restore_button=(127 476)
# In the threat prompt.
quarantine_choice=(26 262)
ok_button=(150 404)

settled "$main" "$work/start.xwd" || fail "the main window did not settle"
open_page "${scan_button[@]}" scan-page

# --- Scanning the folder ------------------------------------------------------------------------
begin "choosing Folder"
click "$main" "${folder_button[@]}"
dialog_title="Select Folder To Scan: "
wait_until 10 visible "$dialog_title" || fail "the folder browser did not appear"
dialog=$(window_named "$dialog_title")
begin "typing the folder's path"
xdotool windowfocus --sync "$dialog"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 2 "$scanned"
settled "$dialog" "$work/dialog.xwd" || fail "the folder browser did not settle"
# A click on the "Directory:" label closes the completion list the typed path may have opened,
# which would cover the browser's lower part in the picture.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
click "$dialog" 30 $((HEIGHT - 53))
settled "$dialog" "$work/dialog.xwd" || fail "the folder browser did not settle"
save_shot "$work/dialog.xwd" folder-browser
begin "confirming the folder"
# A first Return may only take the completion the browser offers for the typed path.
for _ in 1 2 3; do
    xdotool windowfocus "$dialog" key Return 2>/dev/null || true
    wait_until 3 hidden "$dialog_title" && break
done
hidden "$dialog_title" || fail "the folder browser did not close"

prompt_title="Varnolex Antivirus"
remaining_threats() {
    local count=0 file
    for file in "${threats[@]}"; do [ -e "$file" ] && count=$((count + 1)); done
    echo $count
}
fewer_threats_than() {
    [ "$(remaining_threats)" -lt "$1" ]
}
begin "watching the detections arrive"
ask_me=" (the run needs the action \"Ask me\", Action=5 in $data/vam.ini)"
answered=0
finished=
prompt_shot=
deadline=$(($(date +%s%N) + 60000000000))
while [ $answered -lt ${#threats[@]} ] || [ -z "$finished" ]; do
    [ "$(date +%s%N)" -lt "$deadline" ] ||
        fail "answered $answered threat prompts of ${#threats[@]}, scan finished: ${finished:-no}$ask_me"
    no_error_box
    # A verdict may arrive while "Scan finished!" waits; its prompt then lies over the box, and
    # the box takes input only once the prompt has been answered.
    prompt=$(window_named "$prompt_title")
    if [ -z "$prompt" ]; then
        if visible Information; then
            begin "closing \"Scan finished!\""
            answer_box Information scan-finished
            finished=yes
            step="watching the detections arrive"
        fi
        # Every file acted on, not every one asked about: nothing more will ask.
        if [ -n "$finished" ] && [ $answered -lt ${#threats[@]} ] && [ "$(remaining_threats)" -eq 0 ]; then
            fail "the files were acted on without the threat prompt$ask_me"
        fi
        sleep 0.1
        continue
    fi
    begin "answering threat prompt $((answered + 1)): Move to Quarantine"
    xdotool windowraise "$prompt"
    if [ -z "$prompt_shot" ]; then
        settled "$prompt" "$work/prompt.xwd" || fail "the threat prompt did not settle"
        save_shot "$work/prompt.xwd" threat-prompt
        prompt_shot=yes
    fi
    left=$(remaining_threats)
    click "$prompt" "${quarantine_choice[@]}"
    click "$prompt" "${ok_button[@]}"
    wait_until 10 fewer_threats_than "$left" || fail "the file was not moved after OK"
    answered=$((answered + 1))
done

begin "checking the quarantine"
for file in "${threats[@]}"; do
    [ ! -e "$file" ] || fail "$file is still in the scanned folder"
    grep -qxF "$file" <(tr -d '\r' <"$data/Quarantine/check_in.txt") || fail "$file is not in the quarantine index"
    [ -e "$data/Quarantine/$(basename "$file")" ] || fail "no copy of $file in $data/Quarantine"
done

begin "the progress page"
settled "$main" "$work/progress.xwd" || fail "the progress page did not settle"
save_shot "$work/progress.xwd" progress-page
open_page "${quarantine_button[@]}" quarantine-page
begin "restoring the first quarantined file"
restored=$(tr -d '\r' <"$data/Quarantine/check_in.txt" | head -1)
[ -n "$restored" ] || fail "the quarantine index is empty"
click "$main" "${first_quarantine_row[@]}"
click "$main" "${restore_button[@]}"
wait_until 10 test -e "$restored" || fail "$restored did not come back"
! grep -qxF "$restored" <(tr -d '\r' <"$data/Quarantine/check_in.txt") || fail "$restored is still listed"
open_page "${settings_button[@]}" settings-page
begin "choosing Custom: the extension list editor"
click "$main" "${custom_choice[@]}"
wait_until 10 visible Extensions || fail "the extension list editor did not appear"
editor=$(window_named Extensions)
settled "$editor" "$work/editor.xwd" || fail "the extension list editor did not settle"
save_shot "$work/editor.xwd" extension-list-editor
if [ -n "$private_copy" ]; then
    click "$editor" "${editor_ok_button[@]}"
    wait_until 10 hidden Extensions || fail "the extension list editor did not close after OK"
else
    # OK would write the installed product's extension list: the main window goes over the
    # editor instead (without a window manager nothing else closes it).
    xdotool windowraise "$main"
fi
click "$main" "${predefined_choice[@]}"
begin "the exclusion list editor"
click "$main" "${exclusions_button[@]}"
wait_until 10 visible Exclusions || fail "the exclusion list editor did not appear"
exclusions=$(window_named Exclusions)
settled "$exclusions" "$work/exclusions.xwd" || fail "the exclusion list editor did not settle"
save_shot "$work/exclusions.xwd" exclusion-list-editor
xdotool windowfocus "$exclusions" key Escape
wait_until 10 hidden Exclusions || fail "the exclusion list editor did not close on Escape"
if [ -n "$private_copy" ]; then
    begin "Update Now"
    click "$main" "${update_button[@]}"
    update_ended() {
        no_error_box
        visible Information
    }
    wait_until 60 update_ended || fail "the update did not complete"
    answer_box Information
    settled "$main" "$work/update.xwd" || fail "the update page did not settle"
    save_shot "$work/update.xwd" update-page
else
    say "Update Now is left out: it would update the installed product"
fi
open_page "${about_button[@]}" about-page

begin "the scan history"
dump "$main" "$work/before.xwd"
click "$main" "${scan_button[@]}"
settled_after "$main" "$work/before.xwd" "$work/page.xwd" || fail "the scan page did not show"
click "$main" "${history_button[@]}"
wait_until 10 visible "Scan history" || fail "the scan history did not appear"
history=$(window_named "Scan history")
settled "$history" "$work/history.xwd" || fail "the scan history did not settle"
save_shot "$work/history.xwd" scan-history
for file in "${threats[@]}"; do
    grep -qF "\"$file\"" "$data/scan-history.jsonl" || fail "$file is not in the recorded scan"
done
xdotool windowfocus "$history" key Escape
wait_until 10 hidden "Scan history" || fail "the scan history did not close on Escape"

begin "closing the window"
click "$main" "${close_button[@]}"
vamgui_ended() {
    ! kill -0 "$vamgui_pid" 2>/dev/null
}
wait_until 10 vamgui_ended || fail "vamgui did not end"
wait "$vamgui_pid" || fail "vamgui ended with status $?"
vamgui_pid=
say "passed${shots:+; pictures in $shots}"
