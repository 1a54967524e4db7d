#!/usr/bin/env bash
# The scan server under a flood of requests: vams, fed one request per file by a user's program,
# against vamscan over the same tree (our own scanner, no daemon) and against ClamAV's clamd with
# the same signatures.
#
#   bench/vams_vs_clamd.sh BUILD_DIR [FILES]     FILES files of 1-16 KiB, default 20000
#   BENCH_RUNS=N (default 5) measured runs of each; BENCH_SIGS=N (default 100000) signatures.
#
# Measured, runs interleaved, with the files in the page cache:
#   vamscan -r --sigs sigs.vdb --names names.vdb .        (load of the signatures included)
#   bench_vams_requests --instance I --list files.abs    against vams --workers 1, then 2
#   clamdscan --config-file=clamd.conf --multiscan --no-summary TREE    against clamd, MaxThreads 2
# The daemons are started once, with the signatures loaded before the first run, and stay up
# (idle between their runs); their load time is not in their figures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bench_tree_arguments "$@"

bench_need_build "$BUILD" app/vamsig app/vamscan app/vams bench/bench_vams_requests
bench_need_packages clamav clamav-daemon clamdscan time perl
VAMSIG=$BUILD/app/vamsig
VAMSCAN=$BUILD/app/vamscan
VAMS=$BUILD/app/vams
REQUESTS=$BUILD/bench/bench_vams_requests
CLAMD=$(command -v clamd || echo /usr/sbin/clamd)
[[ -x $CLAMD ]] || bench_die "clamd not found after installing clamav-daemon"
CLAMDSCAN=$(command -v clamdscan) || bench_die "clamdscan not found after installing it"

bench_make_tmp vams-bench
bench_clam_tempdir
cd "$BENCH_TMP"

bench_make_tree_and_databases "$VAMSIG" "$FILES" "$SIGS"
mkdir clamdb
cp sigs.hdb clamdb/bench.hdb
TREE=$BENCH_TMP/tree
find "$TREE" -type f | sort >files.abs
MEGABYTES=$(find "$TREE" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }')

# vams on an instance of its own, so its sockets never meet the product's or another run's.
# Up once its request socket listens (flag __SO_ACCEPTCON in /proc/net/unix, where an abstract
# name shows with "@"); bounded, and a daemon that exits first did not start.
start_vams() {  # WORKERS; sets VAMS_PID and VAMS_INSTANCE
    VAMS_INSTANCE=vams-bench-$$-w$1
    "$VAMS" --foreground --instance "$VAMS_INSTANCE" --pidfile "$BENCH_TMP/vams-w$1.pid" \
        --sigs "$BENCH_TMP/sigs.vdb" --names "$BENCH_TMP/names.vdb" --workers "$1" \
        2>"$BENCH_TMP/vams-w$1.log" &
    VAMS_PID=$!
    BENCH_PIDS+=("$VAMS_PID")
    local tries
    for ((tries = 0; tries < 600; ++tries)); do
        awk -v name="@$VAMS_INSTANCE/vavvsep02" '$4 == "00010000" && $NF == name { found = 1 }
            END { exit !found }' /proc/net/unix && return 0
        kill -0 "$VAMS_PID" 2>/dev/null || break
        sleep 0.05
    done
    tail -n 5 "$BENCH_TMP/vams-w$1.log" >&2
    bench_die "vams --workers $1 did not start"
}

# clamd with a configuration of its own: only our signatures, its socket and log in the temp
# folder, per-file temp folders on tmpfs (see bench_clam_tempdir), as many scan threads as vams
# has workers at most. On-access scanning belongs to clamonacc, not started here; ScanOnAccess
# (deprecated, only warned about since clamd 0.102) says so for older clamd.
CLAMD_CONF=$BENCH_TMP/clamd.conf
cat >"$CLAMD_CONF" <<EOF
LocalSocket $BENCH_TMP/clamd.sock
FixStaleSocket yes
Foreground yes
DatabaseDirectory $BENCH_TMP/clamdb
TemporaryDirectory $CLAM_TEMPDIR
LogFile $BENCH_TMP/clamd.log
PidFile $BENCH_TMP/clamd.pid
MaxThreads 2
SelfCheck 3600
ScanOnAccess no
EOF
start_clamd() {  # sets CLAMD_PID
    "$CLAMD" --config-file="$CLAMD_CONF" >"$BENCH_TMP/clamd.out" 2>&1 &
    CLAMD_PID=$!
    BENCH_PIDS+=("$CLAMD_PID")
    local tries
    for ((tries = 0; tries < 600; ++tries)); do
        "$CLAMDSCAN" --config-file="$CLAMD_CONF" --ping 1 >/dev/null 2>&1 && return 0
        kill -0 "$CLAMD_PID" 2>/dev/null || break
        sleep 0.1
    done
    tail -n 5 "$BENCH_TMP/clamd.out" "$BENCH_TMP/clamd.log" >&2 || true
    bench_die "clamd did not start"
}

echo "starting vams (1 and 2 workers) and clamd ..." >&2
start_vams 1
VAMS1_PID=$VAMS_PID VAMS1_INSTANCE=$VAMS_INSTANCE
start_vams 2
VAMS2_PID=$VAMS_PID VAMS2_INSTANCE=$VAMS_INSTANCE
start_clamd

VAMSCAN_RUN=("$VAMSCAN" -r --sigs ../sigs.vdb --names ../names.vdb .)
VAMS1_RUN=("$REQUESTS" --instance "$VAMS1_INSTANCE" --list ../files.abs)
VAMS2_RUN=("$REQUESTS" --instance "$VAMS2_INSTANCE" --list ../files.abs)
CLAMD_RUN=("$CLAMDSCAN" --config-file="$CLAMD_CONF" --multiscan --no-summary "$TREE")

# bench_time for a client of a daemon: BENCH_DAEMON_CPU is the daemon's CPU time over the run,
# which BENCH_CPU (the client's) gets added.
bench_time_daemon() {  # PID OUT CMD...
    local pid=$1 before after
    shift
    before=$(bench_proc_cpu "$pid")
    bench_time "$@"
    after=$(bench_proc_cpu "$pid")
    BENCH_DAEMON_CPU=$(awk -v a="$before" -v b="$after" 'BEGIN { printf "%.2f", b - a }')
    BENCH_CPU=$(awk -v c="$BENCH_CPU" -v d="$BENCH_DAEMON_CPU" 'BEGIN { printf "%.2f", c + d }')
}

cd tree
# One unmeasured run of each fills the page cache and gives the outputs for the sanity checks.
echo "warming up and checking ..." >&2
bench_time ../check.vamscan "${VAMSCAN_RUN[@]}"
bench_time_daemon "$VAMS1_PID" ../check.vams1 "${VAMS1_RUN[@]}"
bench_time_daemon "$VAMS2_PID" ../check.vams2 "${VAMS2_RUN[@]}"
bench_time_daemon "$CLAMD_PID" ../check.clamd "${CLAMD_RUN[@]}"

vam_scanned=$(awk -F': ' '/^Scanned files:/ { print $2 }' ../check.vamscan)
[[ $vam_scanned == "$FILES" ]] || bench_die "vamscan scanned ${vam_scanned:-?} files, not $FILES"
# File names are unique in the tree, so the sets of detected names compare whatever path form
# each program prints.
grep ' FOUND$' ../check.vamscan | sed -E 's/: [^:]* FOUND$//; s|.*/||' | sort >../found.vamscan
grep '^detection: ' ../check.vams1 | sed -E 's|.*/||' | sort >../found.vams1
grep '^detection: ' ../check.vams2 | sed -E 's|.*/||' | sort >../found.vams2
grep ' FOUND$' ../check.clamd | sed -E 's/: [^:]* FOUND$//; s|.*/||' | sort >../found.clamd
declare -A found
for key in vamscan vams1 vams2 clamd; do
    found[$key]=$(wc -l <"../found.$key")
done
same_set=yes
for key in vams1 vams2 clamd; do
    cmp -s ../found.vamscan "../found.$key" || same_set=NO
done
clamd_errors=$(grep -c -v -e ' FOUND$' -e ': OK$' ../check.clamd || true)

vamscan_wall=() vamscan_cpu=() vams1_wall=() vams1_cpu=() vams2_wall=() vams2_cpu=() clamd_wall=() clamd_cpu=()
vamscan_rss=() vams1_inner=() vams2_inner=() vams1_queued=() vams2_queued=()
vams1_daemon=() vams2_daemon=() clamd_daemon=()
inner() { sed -nE "s/.* $1=([0-9.]+).*/\1/p" "$2"; }
for ((run = 1; run <= RUNS; ++run)); do
    echo "run $run of $RUNS ..." >&2
    bench_time ../out.vamscan "${VAMSCAN_RUN[@]}"
    vamscan_wall+=("$BENCH_WALL") vamscan_cpu+=("$BENCH_CPU") vamscan_rss+=("$BENCH_RSS")
    bench_time_daemon "$VAMS1_PID" ../out.vams1 "${VAMS1_RUN[@]}"
    vams1_wall+=("$BENCH_WALL") vams1_cpu+=("$BENCH_CPU") vams1_daemon+=("$BENCH_DAEMON_CPU")
    vams1_inner+=("$(inner seconds ../out.vams1)") vams1_queued+=("$(inner queued_seconds ../out.vams1)")
    bench_time_daemon "$VAMS2_PID" ../out.vams2 "${VAMS2_RUN[@]}"
    vams2_wall+=("$BENCH_WALL") vams2_cpu+=("$BENCH_CPU") vams2_daemon+=("$BENCH_DAEMON_CPU")
    vams2_inner+=("$(inner seconds ../out.vams2)") vams2_queued+=("$(inner queued_seconds ../out.vams2)")
    bench_time_daemon "$CLAMD_PID" ../out.clamd "${CLAMD_RUN[@]}"
    clamd_wall+=("$BENCH_WALL") clamd_cpu+=("$BENCH_CPU") clamd_daemon+=("$BENCH_DAEMON_CPU")
done
# Peak memory of the daemons over the whole session, signatures loaded.
vams1_hwm=$(bench_proc_hwm "$VAMS1_PID")
vams2_hwm=$(bench_proc_hwm "$VAMS2_PID")
clamd_hwm=$(bench_proc_hwm "$CLAMD_PID")

declare -A best median cpu
row() {  # KEY LABEL WALLS CPUS PEAK_KIB
    local -n walls=$3 cpus=$4
    read -r best[$1] median[$1] _ < <(bench_stats "${walls[@]}")
    cpu[$1]=$(bench_median "${cpus[@]}")
    # Ratios as text: a CPU time under the 10 ms tick makes "n/a".
    printf '%-34s %8.3f %8.3f %10s %10s %8.2f %10s %9s\n' "$2" "${best[$1]}" "${median[$1]}" \
        "$(bench_ratio "$FILES" "${best[$1]}" 0)" "$(bench_ratio "$FILES" "${median[$1]}" 0)" \
        "${cpu[$1]}" "$(bench_ratio "$FILES" "${cpu[$1]}" 0)" "$(bench_mib "$5")"
}
ratio_row() {  # LABEL A B [GOAL]: files/s of A over B, best and median
    local b m
    b=$(bench_ratio "${best[$3]}" "${best[$2]}")
    m=$(bench_ratio "${median[$3]}" "${median[$2]}")
    printf '%-44s %7s %7s %7s  %s\n' "$1" "$b" "$m" "$(bench_ratio "${cpu[$3]}" "${cpu[$2]}")" \
        "${4:+$(bench_goal "$b" '>=' "$4")}"
}

echo
echo "$FILES files ($MEGABYTES MB, 1-16 KiB each, 250 per folder, 3 folders deep), page cache warm;"
echo "$SIGS MD5 signatures, $HITS of them match files of the tree. $(nproc) cores."
echo "vamscan: whole process, loading the signatures included, scanning on all cores."
echo "vams: bench_vams_requests sends one request per file (absolute path, level 1) without"
echo "  waiting, and waits for every verdict; the daemon was started before and stays up."
echo "clamd: MaxThreads 2, only the same signatures (.hdb), started before and stays up;"
echo "  clamdscan --multiscan (clamd walks the tree). TemporaryDirectory $CLAM_TEMPDIR."
echo "$RUNS measured runs of each, interleaved, after one unmeasured run. Wall time around the"
echo "client process, best and median; CPU: median user+system of the client plus the daemon's"
echo "CPU over the run (from /proc); peak: vamscan's median peak RSS, the daemons' VmHWM."
echo
printf '%-34s %8s %8s %10s %10s %8s %10s %9s\n' program "best s" "median s" "files/s" "files/s" "CPU s" \
    "files/" "peak"
printf '%-34s %8s %8s %10s %10s %8s %10s %9s\n' "" "" "" "(best)" "(median)" "" "CPU s" "MiB"
row vamscan "vamscan -r" vamscan_wall vamscan_cpu "$(bench_median "${vamscan_rss[@]}")"
row vams1 "vams --workers 1 (requests)" vams1_wall vams1_cpu "$vams1_hwm"
row vams2 "vams --workers 2 (requests)" vams2_wall vams2_cpu "$vams2_hwm"
row clamd "clamd MaxThreads 2 (multiscan)" clamd_wall clamd_cpu "$clamd_hwm"
echo
printf '%-44s %7s %7s %7s\n' "ratio of files/s" best median "per CPU"
ratio_row "vams --workers 1 / vamscan" vams1 vamscan
ratio_row "vams --workers 2 / vamscan" vams2 vamscan
ratio_row "vams --workers 2 / vams --workers 1" vams2 vams1
ratio_row "vams --workers 2 / clamd" vams2 clamd 1.0
ratio_row "vams --workers 1 / clamd" vams1 clamd
echo
echo "Inside bench_vams_requests (first request queued to last verdict in), best / median s:"
printf '  workers 1: %s / %s   (all requests queued after %s s, median)\n' \
    "$(bench_min "${vams1_inner[@]}")" "$(bench_median "${vams1_inner[@]}")" "$(bench_median "${vams1_queued[@]}")"
printf '  workers 2: %s / %s   (all requests queued after %s s, median)\n' \
    "$(bench_min "${vams2_inner[@]}")" "$(bench_median "${vams2_inner[@]}")" "$(bench_median "${vams2_queued[@]}")"
printf 'CPU s of the daemon alone, median (/proc counts 10 ms ticks): vams 1 worker %.2f,' \
    "$(bench_median "${vams1_daemon[@]}")"
printf ' 2 workers %.2f; clamd %.2f\n' "$(bench_median "${vams2_daemon[@]}")" "$(bench_median "${clamd_daemon[@]}")"
echo
echo "Sanity: vamscan scanned $vam_scanned files; detections: vamscan ${found[vamscan]}," \
    "vams (1 worker) ${found[vams1]}, vams (2 workers) ${found[vams2]}, clamd ${found[clamd]};"
echo "planted: $HITS; same detected files in all: $same_set; clamd lines neither FOUND nor OK: $clamd_errors."
for key in vamscan vams1 vams2 clamd; do
    if [[ ${found[$key]} != "$HITS" ]]; then same_set=NO; fi
done
if [[ $same_set != yes || $clamd_errors != 0 ]]; then
    echo "DETECTIONS DIFFER" >&2
    exit 1
fi
