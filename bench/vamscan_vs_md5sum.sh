#!/usr/bin/env bash
# Scanning a tree of many small files: vamscan against md5sum (the cost of reading and hashing
# every file, the floor of a hash-signature scan) and against clamscan with the same signatures.
#
#   bench/vamscan_vs_md5sum.sh BUILD_DIR [FILES]     FILES files of 1-16 KiB, default 20000
#   BENCH_RUNS=N (default 5) measured runs of each program; BENCH_SIGS=N (default 100000) signatures.
#
# Measured, runs interleaved so that a slow spell of the machine hits every program alike, with
# the files in the page cache:
#   xargs -0 -s MAX md5sum < list        every file, as few md5sum processes as the system allows
#   vamscan -r --sigs sigs.vdb --names names.vdb .     (load of BENCH_SIGS signatures included)
#   clamscan -r --no-summary -d sigs.hdb .             (load of BENCH_SIGS signatures included)
#     (with --tempdir on tmpfs: see bench_clam_tempdir in common.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bench_tree_arguments "$@"

bench_need_build "$BUILD" app/vamsig app/vamscan
bench_need_packages clamav time perl
VAMSIG=$BUILD/app/vamsig
VAMSCAN=$BUILD/app/vamscan
CLAMSCAN=$(command -v clamscan) || bench_die "clamscan not found after installing clamav"

bench_make_tmp scan-bench
bench_clam_tempdir
cd "$BENCH_TMP"

bench_make_tree_and_databases "$VAMSIG" "$FILES" "$SIGS"

cd tree
find . -type f -print0 | sort -z >../files.list
MEGABYTES=$(find . -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.1f", s / 1e6 }')
# md5sum gets the files in as few processes as the kernel's argument limit allows.
ARG_MAX_USABLE=$(xargs --show-limits </dev/null 2>&1 | awk -F': ' '/actually use:/ { print $2 }')
[[ $ARG_MAX_USABLE =~ ^[0-9]+$ ]] || ARG_MAX_USABLE=131072
MD5SUM_PROCESSES=$(xargs -0 -s "$ARG_MAX_USABLE" echo <../files.list | wc -l)
MD5SUM=(xargs -0 -s "$ARG_MAX_USABLE" -a ../files.list md5sum)
VAMSCAN_RUN=("$VAMSCAN" -r --sigs ../sigs.vdb --names ../names.vdb .)
CLAMSCAN_RUN=("$CLAMSCAN" --tempdir="$CLAM_TEMPDIR" -r --no-summary -d ../sigs.hdb .)

# One unmeasured run of each fills the page cache and gives the outputs for the sanity checks.
echo "warming up and checking ..." >&2
bench_time ../check.md5 "${MD5SUM[@]}"
bench_time ../check.vamscan "${VAMSCAN_RUN[@]}"
bench_time ../check.clam "${CLAMSCAN_RUN[@]}"

md5_lines=$(wc -l <../check.md5)
vam_scanned=$(awk -F': ' '/^Scanned files:/ { print $2 }' ../check.vamscan)
vam_found=$(awk -F': ' '/^Detections:/ { print $2 }' ../check.vamscan)
clam_found=$(grep -c ' FOUND$' ../check.clam || true)
clam_ok=$(grep -c ': OK$' ../check.clam || true)
# File names are unique in the tree, so the sets of detected names compare whatever path form
# each program prints.
grep ' FOUND$' ../check.vamscan | sed -E 's/: [^:]* FOUND$//; s|.*/||' | sort >../found.vamscan
grep ' FOUND$' ../check.clam | sed -E 's/: [^:]* FOUND$//; s|.*/||' | sort >../found.clam
same_set=yes
cmp -s ../found.vamscan ../found.clam || same_set=NO
((md5_lines == FILES)) || bench_die "md5sum hashed $md5_lines files, not $FILES"
[[ $vam_scanned == "$FILES" ]] || bench_die "vamscan scanned ${vam_scanned:-?} files, not $FILES"

md5_wall=() md5_cpu=() md5_rss=() vam_wall=() vam_cpu=() vam_rss=() clam_wall=() clam_cpu=() clam_rss=()
for ((run = 1; run <= RUNS; ++run)); do
    echo "run $run of $RUNS ..." >&2
    bench_time ../out.md5 "${MD5SUM[@]}"
    md5_wall+=("$BENCH_WALL") md5_cpu+=("$BENCH_CPU") md5_rss+=("$BENCH_RSS")
    bench_time ../out.vamscan "${VAMSCAN_RUN[@]}"
    vam_wall+=("$BENCH_WALL") vam_cpu+=("$BENCH_CPU") vam_rss+=("$BENCH_RSS")
    bench_time ../out.clam "${CLAMSCAN_RUN[@]}"
    clam_wall+=("$BENCH_WALL") clam_cpu+=("$BENCH_CPU") clam_rss+=("$BENCH_RSS")
done

# files/s at the best and the median wall time, and per CPU second (median CPU).
declare -A best median cpu
row() {  # KEY LABEL WALLS CPUS RSS: names of arrays
    local -n walls=$3 cpus=$4 rss=$5
    read -r best[$1] median[$1] _ < <(bench_stats "${walls[@]}")
    cpu[$1]=$(bench_median "${cpus[@]}")
    printf '%-10s %8.3f %8.3f %10.0f %10.0f %8.1f %8.3f %10.0f %9s\n' "$2" "${best[$1]}" "${median[$1]}" \
        "$(bench_ratio "$FILES" "${best[$1]}" 6)" "$(bench_ratio "$FILES" "${median[$1]}" 6)" \
        "$(bench_ratio "$MEGABYTES" "${best[$1]}" 6)" "${cpu[$1]}" \
        "$(bench_ratio "$FILES" "${cpu[$1]}" 6)" "$(bench_mib "$(bench_median "${rss[@]}")")"
}

echo
echo "Scan of $FILES files ($MEGABYTES MB, 1-16 KiB each, 250 per folder, 3 folders deep), page cache warm;"
echo "$SIGS MD5 signatures, $HITS of them match files of the tree. $(nproc) cores."
echo "md5sum: $MD5SUM_PROCESSES md5sum process(es) started by xargs -0 -s $ARG_MAX_USABLE (the usable argument limit)."
echo "vamscan and clamscan times include loading the signatures. $RUNS measured runs of each,"
echo "interleaved, after one unmeasured run; best and median wall time, median user+system CPU,"
echo "median peak RSS (GNU time %M). clamscan --tempdir=$CLAM_TEMPDIR."
echo
printf '%-10s %8s %8s %10s %10s %8s %8s %10s %9s\n' program "best s" "median s" "files/s" "files/s" \
    "MB/s" "CPU s" "files/" "peak"
printf '%-10s %8s %8s %10s %10s %8s %8s %10s %9s\n' "" "" "" "(best)" "(median)" "(best)" "" "CPU s" "MiB"
row md5sum md5sum md5_wall md5_cpu md5_rss
row vamscan vamscan vam_wall vam_cpu vam_rss
row clamscan clamscan clam_wall clam_cpu clam_rss
echo
vs_md5=$(bench_ratio "${best[md5sum]}" "${best[vamscan]}")
printf '%-52s %7s  %s\n' "ratio (files/s)" value verdict
printf '%-52s %7s  %s\n' "vamscan / md5sum (best)" "$vs_md5" "$(bench_goal "$vs_md5" '>=' 1.0)"
printf '%-52s %7s\n' "vamscan / md5sum (median)" "$(bench_ratio "${median[md5sum]}" "${median[vamscan]}")"
printf '%-52s %7s\n' "vamscan / md5sum per CPU second (median)" "$(bench_ratio "${cpu[md5sum]}" "${cpu[vamscan]}")"
printf '%-52s %7s\n' "vamscan / clamscan (best)" "$(bench_ratio "${best[clamscan]}" "${best[vamscan]}")"
printf '%-52s %7s\n' "vamscan / clamscan (median)" "$(bench_ratio "${median[clamscan]}" "${median[vamscan]}")"
printf '%-52s %7s\n' "vamscan / clamscan per CPU second (median)" "$(bench_ratio "${cpu[clamscan]}" "${cpu[vamscan]}")"
echo
echo "Sanity: md5sum hashed $md5_lines files; vamscan scanned $vam_scanned files and found $vam_found;"
echo "clamscan said OK for $clam_ok files and found $clam_found; planted: $HITS;" \
    "same detected files in both: $same_set."
if [[ $vam_found != "$HITS" || $clam_found != "$HITS" || $same_set != yes ]]; then
    echo "DETECTIONS DIFFER" >&2
    exit 1
fi
