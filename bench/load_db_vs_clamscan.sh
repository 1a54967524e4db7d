#!/usr/bin/env bash
# Signature database load time and peak memory: ours against clamscan, both loading the same list
# of MD5 hash signatures (a ClamAV .hdb file; ours built from it with vamsig).
#
#   bench/load_db_vs_clamscan.sh BUILD_DIR [LINES]     LINES signatures, default 1000000
#   BENCH_RUNS=N (default 5) sets the number of measured runs of each program.
#
# Measured, runs interleaved so that a slow spell of the machine hits every program alike:
#   bench_load_db ours.vdb            load_db alone (in-process clock) and the whole process
#   vamscan --sigs ours.vdb --names tiny-names.vdb tiny.txt    whole process: load + one tiny file
#   clamscan --no-summary -d big.hdb tiny.txt                  whole process: load + one tiny file
#     (with --tempdir on tmpfs: see bench_clam_tempdir in common.sh)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

(($# >= 1 && $# <= 2)) || bench_die "usage: $0 BUILD_DIR [LINES]"
BUILD=$(realpath "$1")
LINES_WANTED=${2:-1000000}
RUNS=${BENCH_RUNS:-5}
[[ $LINES_WANTED =~ ^[0-9]+$ ]] && ((LINES_WANTED >= 2)) || bench_die "LINES must be a number >= 2"
[[ $RUNS =~ ^[0-9]+$ ]] && ((RUNS >= 1)) || bench_die "BENCH_RUNS must be a number >= 1"

bench_need_build "$BUILD" app/vamsig app/vamscan bench/bench_load_db
bench_need_packages clamav time perl
VAMSIG=$BUILD/app/vamsig
VAMSCAN=$BUILD/app/vamscan
LOADER=$BUILD/bench/bench_load_db
CLAMSCAN=$(command -v clamscan) || bench_die "clamscan not found after installing clamav"

bench_make_tmp load-db-bench
bench_clam_tempdir
cd "$BENCH_TMP"

# LINES-1 made-up signatures, then one of a real file (hit.bin) last, so that finding it proves
# the whole list was loaded. The MD5s are of fixed strings: the same list on every machine.
echo "generating $LINES_WANTED signatures ..." >&2
printf 'Varnolex load benchmark: the file that the last signature matches.\n' >hit.bin
printf 'hello\n' >tiny.txt
perl -MDigest::MD5=md5_hex -e '
    my ($count, $hit) = @ARGV;
    for my $i (1 .. $count - 1) {
        printf "%s:%d:Bench.Sig-%d\n", md5_hex("varnolex-bench-signature-$i"), 1024 + ($i * 7919) % 1048576, $i;
    }
    open(my $in, "<:raw", $hit) or die "$hit: $!";
    my $content = do { local $/; <$in> };
    printf "%s:%d:Bench.Hit\n", md5_hex($content), length $content;
' "$LINES_WANTED" hit.bin >big.hdb
echo 'Bench.Name=never-present-name.exe' >tiny-names.txt

start=$EPOCHREALTIME
"$VAMSIG" build --sigs big.hdb ours.vdb >/dev/null
vamsig_seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
"$VAMSIG" build --names tiny-names.txt tiny-names.vdb >/dev/null

# Sanity: each side finds the last signature and nothing in tiny.txt. These runs also warm the
# page cache and the dynamic loader for the measured runs.
"$LOADER" ours.vdb hit.bin tiny.txt >check.ours
grep -qx 'hit.bin: Bench.Hit' check.ours && grep -qx 'tiny.txt: OK' check.ours ||
    { cat check.ours >&2; bench_die "bench_load_db did not load the whole list"; }
"$VAMSCAN" --sigs ours.vdb --names tiny-names.vdb hit.bin tiny.txt >check.vamscan || true
grep -q '^hit.bin: Bench.Hit FOUND$' check.vamscan && grep -qx 'tiny.txt: OK' check.vamscan ||
    { cat check.vamscan >&2; bench_die "vamscan did not find hit.bin"; }
"$CLAMSCAN" --tempdir="$CLAM_TEMPDIR" --no-summary -d big.hdb hit.bin tiny.txt >check.clam 2>&1 || true
grep -q '^hit.bin: Bench.Hit.* FOUND$' check.clam && grep -qx 'tiny.txt: OK' check.clam ||
    { cat check.clam >&2; bench_die "clamscan did not find hit.bin"; }

load=() loader_wall=() loader_cpu=() loader_hwm=() loader_rss=() rss_before=()
vam_wall=() vam_cpu=() vam_rss=() clam_wall=() clam_cpu=() clam_rss=()
for ((run = 1; run <= RUNS; ++run)); do
    echo "run $run of $RUNS ..." >&2
    bench_time out.loader "$LOADER" ours.vdb
    read -r a b c _ < <(sed -E 's/[a-z_]+=//g' out.loader)
    load+=("$a") rss_before+=("$b") loader_hwm+=("$c")
    loader_wall+=("$BENCH_WALL") loader_cpu+=("$BENCH_CPU") loader_rss+=("$BENCH_RSS")

    bench_time out.vamscan "$VAMSCAN" --sigs ours.vdb --names tiny-names.vdb tiny.txt
    vam_wall+=("$BENCH_WALL") vam_cpu+=("$BENCH_CPU") vam_rss+=("$BENCH_RSS")

    bench_time out.clam "$CLAMSCAN" --tempdir="$CLAM_TEMPDIR" --no-summary -d big.hdb tiny.txt
    clam_wall+=("$BENCH_WALL") clam_cpu+=("$BENCH_CPU") clam_rss+=("$BENCH_RSS")
done

row() {  # LABEL WALLS CPUS RSS: names of arrays; CPUS may be empty
    local -n walls=$2 cpus=$3 rss=$4
    local best median cpu=-
    read -r best median _ < <(bench_stats "${walls[@]}")
    ((${#cpus[@]} > 0)) && cpu=$(printf '%.3f' "$(bench_median "${cpus[@]}")")
    printf '%-46s %9.3f %9.3f %9s %10s\n' "$1" "$best" "$median" "$cpu" \
        "$(bench_mib "$(bench_median "${rss[@]}")")"
}
none=()

ours_load=$(bench_min "${load[@]}")
vam_best=$(bench_min "${vam_wall[@]}")
clam_best=$(bench_min "${clam_wall[@]}")
clam_median=$(bench_median "${clam_wall[@]}")
vam_median=$(bench_median "${vam_wall[@]}")
vam_mem=$(bench_median "${vam_rss[@]}")
clam_mem=$(bench_median "${clam_rss[@]}")
hwm_mem=$(bench_median "${loader_hwm[@]}")
speed_fair=$(bench_ratio "$clam_best" "$vam_best")
speed_load=$(bench_ratio "$clam_best" "$ours_load")
memory=$(bench_ratio "$vam_mem" "$clam_mem")

echo
echo "Signature database load: $LINES_WANTED MD5 signatures ($(du -m big.hdb | cut -f1) MB .hdb," \
    "$(du -m ours.vdb | cut -f1) MB ours.vdb, vamsig build took ${vamsig_seconds} s)"
echo "$RUNS measured runs of each program, interleaved, after one unmeasured run; wall = best and"
echo "median of the runs, CPU = median user+system, peak RSS = median of GNU time's %M"
echo "(for the load_db line: VmHWM of the process right after the load). clamscan --tempdir=$CLAM_TEMPDIR."
echo
printf '%-46s %9s %9s %9s %10s\n' "what" "best s" "median s" "CPU s" "peak MiB"
row "ours: load_db alone (in-process clock)" load none loader_hwm
row "ours: bench_load_db, whole process" loader_wall loader_cpu loader_rss
row "ours: vamscan, whole process (load + tiny.txt)" vam_wall vam_cpu vam_rss
row "clamscan, whole process (load + tiny.txt)" clam_wall clam_cpu clam_rss
echo "(resident memory of bench_load_db before the load, median: $(bench_mib "$(bench_median "${rss_before[@]}")") MiB)"
echo
printf '%-62s %7s  %s\n' "ratio" "value" "verdict"
printf '%-62s %7s  %s\n' "speed: clamscan whole / vamscan whole (best, like for like)" \
    "$speed_fair" "$(bench_goal "$speed_fair" '>=' 2)"
printf '%-62s %7s\n' "speed: clamscan whole / vamscan whole (median)" \
    "$(bench_ratio "$clam_median" "$vam_median")"
printf '%-62s %7s\n' "speed: clamscan / vamscan in CPU time (median, less noisy)" \
    "$(bench_ratio "$(bench_median "${clam_cpu[@]}")" "$(bench_median "${vam_cpu[@]}")")"
printf '%-62s %7s  %s\n' "speed: clamscan whole / our load_db alone (best)" \
    "$speed_load" "$(bench_goal "$speed_load" '>=' 2)"
printf '%-62s %7s  %s\n' "memory: vamscan peak / clamscan peak (median, like for like)" \
    "$memory" "$(bench_goal "$memory" '<=' 1.2)"
printf '%-62s %7s\n' "memory: our VmHWM after load_db / clamscan peak (median)" \
    "$(bench_ratio "$hwm_mem" "$clam_mem")"
