#!/usr/bin/env bash
# A Folder scan from the windowed program's main window (offscreen) through the real scan server,
# against vamscan -r on the same tree, at the specified pace and at the fast pace, with the
# window's event latency during each scan and the share of the GUI scan's time that is its pacing.
#
#   bench/gui_scan_vs_vamscan.sh BUILD_DIR [FILES]    FILES files of 1-16 KiB, default 20000
#   BENCH_RUNS=N (default 1, at most 3) measured runs of each; BENCH_SIGS=N (default 100000)
#   signatures. The paced GUI run takes about 5 ms per file (about 100 s for 20,000 files).
#
# Measured, runs interleaved, with the files in the page cache:
#   vamscan -r --sigs sigs.vdb --names names.vdb tree      (the baseline; load included)
#   bench_gui_scan --pause-ms 5    the main window's Folder scan with the program's pacing: one
#                                  request per file, a 5 ms pause and a drain after each
#   bench_gui_scan --pause-ms 0    the same without the pause
#   bench_gui_scan --fast          the fast pace ("ScanPace=1"): no pause and no drain per file, at
#                                  most a bounded number of requests waiting, events every few ms
# against one vams started on a private instance with the same databases (load not included).
# For the GUI scan: the time from the click to "Scan finished!" and to the last verdict (the
# Detections count reaching the planted number).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

BENCH_RUNS=${BENCH_RUNS:-1}
bench_tree_arguments "$@"
((RUNS <= 3)) || bench_die "BENCH_RUNS must be 1 to 3 (a paced run of 20,000 files takes about 100 s)"

bench_need_build "$BUILD" app/vamsig app/vamscan app/vams bench/bench_gui_scan
bench_need_packages time perl
VAMSIG=$BUILD/app/vamsig
VAMSCAN=$BUILD/app/vamscan
VAMS=$BUILD/app/vams
GUI_SCAN=$BUILD/bench/bench_gui_scan
export QT_QPA_PLATFORM=offscreen

bench_make_tmp gui-scan-bench
cd "$BENCH_TMP"
bench_make_tree_and_databases "$VAMSIG" "$FILES" "$SIGS"
TREE=$BENCH_TMP/tree

# vams on an instance of its own, so its sockets never meet the product's or another run's; up
# once its request socket listens (flag __SO_ACCEPTCON in /proc/net/unix, abstract names shown
# with "@"). Bounded; a daemon that exits first did not start.
VAMS_INSTANCE=gui-bench-$$
"$VAMS" --foreground --instance "$VAMS_INSTANCE" --pidfile "$BENCH_TMP/vams.pid" \
    --sigs "$BENCH_TMP/sigs.vdb" --names "$BENCH_TMP/names.vdb" 2>"$BENCH_TMP/vams.log" &
VAMS_PID=$!
BENCH_PIDS+=("$VAMS_PID")
vams_up=0
for ((tries = 0; tries < 600; ++tries)); do
    if awk -v name="@$VAMS_INSTANCE/vavvsep02" '$4 == "00010000" && $NF == name { found = 1 }
        END { exit !found }' /proc/net/unix; then
        vams_up=1
        break
    fi
    kill -0 "$VAMS_PID" 2>/dev/null || break
    sleep 0.05
done
if ((vams_up == 0)); then
    tail -n 5 "$BENCH_TMP/vams.log" >&2
    bench_die "vams did not start"
fi

VAMSCAN_RUN=("$VAMSCAN" -r --sigs "$BENCH_TMP/sigs.vdb" --names "$BENCH_TMP/names.vdb" "$TREE")
gui_run() {  # PAUSE_MS|fast OUT
    local pacing=(--pause-ms "$1")
    [[ $1 == fast ]] && pacing=(--fast)
    bench_time "$2" "$GUI_SCAN" --instance "$VAMS_INSTANCE" --folder "$TREE" --expect "$HITS" "${pacing[@]}"
    # pace= pause_ms= scanned= finished_seconds= verdicts_seconds= detections= files_per_second=
    # latency_median_ms= latency_p99_ms= latency_max_ms=
    read -r GUI_SCANNED GUI_FINISHED GUI_VERDICTS GUI_FOUND GUI_LATENCY_P99 GUI_LATENCY_MAX < <(awk '
        { for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] } }
        END { print v["scanned"], v["finished_seconds"], v["verdicts_seconds"], v["detections"],
                    v["latency_p99_ms"], v["latency_max_ms"] }' "$2")
    [[ $GUI_SCANNED == "$FILES" ]] || bench_die "GUI scan (pause $1 ms) scanned ${GUI_SCANNED:-?} files, not $FILES"
    [[ $GUI_FOUND == "$HITS" ]] || bench_die "GUI scan (pause $1 ms) found ${GUI_FOUND:-?}, not $HITS"
}

# One unmeasured vamscan run fills the page cache and gives the sanity figures.
echo "warming up and checking ..." >&2
bench_time check.vamscan "${VAMSCAN_RUN[@]}"
vam_scanned=$(awk -F': ' '/^Scanned files:/ { print $2 }' check.vamscan)
vam_found=$(awk -F': ' '/^Detections:/ { print $2 }' check.vamscan)
[[ $vam_scanned == "$FILES" ]] || bench_die "vamscan scanned ${vam_scanned:-?} files, not $FILES"
[[ $vam_found == "$HITS" ]] || bench_die "vamscan found ${vam_found:-?}, not $HITS"

vam_wall=() paced_finished=() paced_verdicts=() paced_cpu=() unpaced_finished=() unpaced_verdicts=() unpaced_cpu=()
fast_finished=() fast_verdicts=() fast_cpu=() fast_p99=() fast_max=() paced_max=()
for ((run = 1; run <= RUNS; ++run)); do
    echo "run $run of $RUNS: vamscan ..." >&2
    bench_time out.vamscan "${VAMSCAN_RUN[@]}"
    vam_wall+=("$BENCH_WALL")
    echo "run $run of $RUNS: GUI scan at the fast pace ..." >&2
    gui_run fast out.fast
    fast_finished+=("$GUI_FINISHED") fast_verdicts+=("$GUI_VERDICTS") fast_cpu+=("$BENCH_CPU")
    fast_p99+=("$GUI_LATENCY_P99") fast_max+=("$GUI_LATENCY_MAX")
    echo "run $run of $RUNS: GUI scan without pause ..." >&2
    gui_run 0 out.unpaced
    unpaced_finished+=("$GUI_FINISHED") unpaced_verdicts+=("$GUI_VERDICTS") unpaced_cpu+=("$BENCH_CPU")
    echo "run $run of $RUNS: GUI scan with the 5 ms pause (about $((FILES * 5 / 1000)) s) ..." >&2
    gui_run 5 out.paced
    paced_finished+=("$GUI_FINISHED") paced_verdicts+=("$GUI_VERDICTS") paced_cpu+=("$BENCH_CPU")
    paced_max+=("$GUI_LATENCY_MAX")
done

VAM=$(bench_median "${vam_wall[@]}")
PF=$(bench_median "${paced_finished[@]}")
PV=$(bench_median "${paced_verdicts[@]}")
UF=$(bench_median "${unpaced_finished[@]}")
UV=$(bench_median "${unpaced_verdicts[@]}")
FF=$(bench_median "${fast_finished[@]}")
FV=$(bench_median "${fast_verdicts[@]}")
row() {  # LABEL SECONDS [CPU]
    local cpu=${3:+$(printf '%.2f' "$3")}
    printf '%-44s %9.3f %10.0f %11s %9s\n' "$1" "$2" "$(bench_ratio "$FILES" "$2" 6)" \
        "$(bench_ratio "$2" "$VAM")" "$cpu"
}

echo
echo "Scan of $FILES files (1-16 KiB each, 250 per folder, 3 folders deep), page cache warm; $SIGS MD5"
echo "signatures, $HITS of them match files of the tree. $(nproc) cores. $RUNS measured run(s) of each,"
echo "interleaved, after one unmeasured vamscan run; medians. vamscan includes loading the signatures;"
echo "the GUI scan talks to one vams (default workers) loaded beforehand. GUI CPU: the window's process"
echo "only (GNU time), not vams."
echo
printf '%-44s %9s %10s %11s %9s\n' program "seconds" "files/s" "x vamscan" "GUI CPU s"
row "vamscan -r (baseline)" "$VAM" ""
row "GUI, 5 ms pause: to \"Scan finished!\"" "$PF" "$(bench_median "${paced_cpu[@]}")"
row "GUI, 5 ms pause: to the last verdict" "$PV" ""
row "GUI, fast pace: to \"Scan finished!\"" "$FF" "$(bench_median "${fast_cpu[@]}")"
row "GUI, fast pace: to the last verdict" "$FV" ""
row "GUI, no pause: to \"Scan finished!\"" "$UF" "$(bench_median "${unpaced_cpu[@]}")"
row "GUI, no pause: to the last verdict" "$UV" ""
echo
printf '%-60s %7s\n' "ratio GUI (fast pace, last verdict) / vamscan, time" "$(bench_ratio "$FV" "$VAM")"
printf '%-60s %7s\n' "window event latency, fast pace: p99 ms (median of runs)" "$(bench_median "${fast_p99[@]}")"
printf '%-60s %7s\n' "window event latency, fast pace: max ms (median of runs)" "$(bench_median "${fast_max[@]}")"
printf '%-60s %7s\n' "window event latency, 5 ms pause: max ms (median of runs)" "$(bench_median "${paced_max[@]}")"
printf '%-60s %7s\n' "ratio GUI (5 ms pause, last verdict) / vamscan, time" "$(bench_ratio "$PV" "$VAM")"
printf '%-60s %7s\n' "ratio GUI (no pause, last verdict) / vamscan, time" "$(bench_ratio "$UV" "$VAM")"
printf '%-60s %7s\n' "ratio GUI files/s (5 ms pause) / vamscan files/s" "$(bench_ratio "$VAM" "$PV" 4)"
printf '%-60s %7s\n' "pacing share of the GUI scan (to the last verdict)" \
    "$(awk -v p="$PV" -v u="$UV" 'BEGIN { printf "%.3f", (p > 0 ? (p - u) / p : 0) }')"
printf '%-60s %7s\n' "pacing share of the GUI scan (to \"Scan finished!\")" \
    "$(awk -v p="$PF" -v u="$UF" 'BEGIN { printf "%.3f", (p > 0 ? (p - u) / p : 0) }')"
printf '%-60s %7s\n' "pause alone: FILES x 5 ms / paced time (to the last verdict)" \
    "$(awk -v p="$PV" -v f="$FILES" 'BEGIN { printf "%.3f", (p > 0 ? f * 0.005 / p : 0) }')"
echo
echo "Sanity: vamscan scanned $vam_scanned files and found $vam_found; the GUI scans (both paces) sent"
echo "$FILES requests each and counted $HITS detections; planted: $HITS."
