#!/usr/bin/env bash
# Merging database increments: sigfuse against loading and writing the same database once.
#
#   bench/sigfuse_vs_vamsig.sh BUILD_DIR [LINES] [INCREMENTS]   default 1000000 and 100
#   BENCH_RUNS=N (default 5) sets the number of measured runs of each program.
#
# Each increment adds 100 signatures and withdraws 20 the database had. Measured, interleaved:
#   sigfuse                     merge all INCREMENTS into the LINES-record signatures.vdb (data
#                               root restored before each run: the database, database.ver 0)
#   vamsig verify ours.vdb      load: read and decode every line as the engine does
#   vamsig build --sigs ...     write: encode every record and write the database
# The goal is sigfuse <= 2 x (load + write).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

(($# >= 1 && $# <= 3)) || bench_die "usage: $0 BUILD_DIR [LINES] [INCREMENTS]"
BUILD=$(realpath "$1")
LINES_WANTED=${2:-1000000}
INCREMENTS=${3:-100}
RUNS=${BENCH_RUNS:-5}
ADDED=100 WITHDRAWN=20
[[ $LINES_WANTED =~ ^[0-9]+$ ]] && ((LINES_WANTED >= WITHDRAWN * INCREMENTS)) ||
    bench_die "LINES must be a number >= $((WITHDRAWN * INCREMENTS))"
[[ $INCREMENTS =~ ^[0-9]+$ ]] && ((INCREMENTS >= 1)) || bench_die "INCREMENTS must be a number >= 1"
[[ $RUNS =~ ^[0-9]+$ ]] && ((RUNS >= 1)) || bench_die "BENCH_RUNS must be a number >= 1"

bench_need_build "$BUILD" app/vamsig app/Update/Database/sigfuse
bench_need_packages time perl
VAMSIG=$BUILD/app/vamsig
SIGFUSE=$BUILD/app/Update/Database/sigfuse

bench_make_tmp sigfuse-bench
cd "$BENCH_TMP"

# The database's records, then per increment a change list: ADDED new signatures and WITHDRAWN
# withdrawals of records spread over the database. MD5s of fixed strings: the same on every machine.
echo "generating $LINES_WANTED signatures and $INCREMENTS increments ..." >&2
perl -MDigest::MD5=md5_hex -e '
    my ($count, $increments, $added, $withdrawn) = @ARGV;
    open(my $list, ">", "big.list") or die;
    printf $list "Bench.Sig-%d=%s\n", $_, md5_hex("varnolex-bench-signature-$_") for 1 .. $count;
    close $list;
    my $step = int($count / ($increments * $withdrawn));
    for my $n (1 .. $increments) {
        open(my $changes, ">", "changes-$n.txt") or die;
        printf $changes "sig+ Bench.New-%d-%d=%s\n", $n, $_, md5_hex("varnolex-bench-new-$n-$_") for 1 .. $added;
        for my $w (1 .. $withdrawn) {
            my $i = (($n - 1) * $withdrawn + $w - 1) * $step + 1;
            printf $changes "sig- Bench.Sig-%d=%s\n", $i, md5_hex("varnolex-bench-signature-$i");
        }
        close $changes;
    }
' "$LINES_WANTED" "$INCREMENTS" "$ADDED" "$WITHDRAWN"
"$VAMSIG" build --sigs big.list ours.vdb >/dev/null
echo 'Bench.Name=never-present-name.exe' >names.txt
mkdir -p root/Update/Database
"$VAMSIG" build --names names.txt root/names.vdb >/dev/null
for ((n = 1; n <= INCREMENTS; ++n)); do
    "$VAMSIG" increment "$n" "changes-$n.txt" "root/Update/Database/$n.dat" >/dev/null
done

restore_root() {
    cp ours.vdb root/signatures.vdb
    echo 0 >root/database.ver
}
# Run from the working folder the update run gives it.
SIGFUSE_IN_FOLDER=(sh -c 'cd "$1" && exec "$2" --data-root "$3"' sh root/Update/Database "$SIGFUSE" "$BENCH_TMP/root")

# Sanity, and the warm-up: the merged database holds what the increments say.
restore_root
"${SIGFUSE_IN_FOLDER[@]}" 2>/dev/null
[[ $(<root/Update/Database/sigfuse.result) == "merged $INCREMENTS" ]] ||
    bench_die "sigfuse did not merge: $(<root/Update/Database/sigfuse.result)"
expected=$((LINES_WANTED + INCREMENTS * (ADDED - WITHDRAWN)))
"$VAMSIG" verify root/signatures.vdb | grep -q ": OK, $expected records\$" ||
    bench_die "the merged database does not hold $expected records"
"$VAMSIG" verify ours.vdb >/dev/null
"$VAMSIG" build --sigs big.list rebuilt.vdb >/dev/null

merge_wall=() merge_cpu=() merge_rss=() load_wall=() load_cpu=() write_wall=() write_cpu=()
for ((run = 1; run <= RUNS; ++run)); do
    echo "run $run of $RUNS ..." >&2
    restore_root
    bench_time out.sigfuse "${SIGFUSE_IN_FOLDER[@]}"
    merge_wall+=("$BENCH_WALL") merge_cpu+=("$BENCH_CPU") merge_rss+=("$BENCH_RSS")
    bench_time out.verify "$VAMSIG" verify ours.vdb
    load_wall+=("$BENCH_WALL") load_cpu+=("$BENCH_CPU")
    bench_time out.build "$VAMSIG" build --sigs big.list rebuilt.vdb
    write_wall+=("$BENCH_WALL") write_cpu+=("$BENCH_CPU")
done

row() {  # LABEL WALLS CPUS
    local -n walls=$2 cpus=$3
    local best median
    read -r best median _ < <(bench_stats "${walls[@]}")
    printf '%-52s %9.3f %9.3f %9.3f\n' "$1" "$best" "$median" "$(bench_median "${cpus[@]}")"
}
sum_of() {  # A B
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a + b }'
}

baseline_best=$(sum_of "$(bench_min "${load_wall[@]}")" "$(bench_min "${write_wall[@]}")")
baseline_median=$(sum_of "$(bench_median "${load_wall[@]}")" "$(bench_median "${write_wall[@]}")")
baseline_cpu=$(sum_of "$(bench_median "${load_cpu[@]}")" "$(bench_median "${write_cpu[@]}")")
ratio_best=$(bench_ratio "$(bench_min "${merge_wall[@]}")" "$baseline_best")

echo
echo "Merging $INCREMENTS increments ($ADDED signatures added, $WITHDRAWN withdrawn each) into a" \
    "$LINES_WANTED-record signature database ($(du -m ours.vdb | cut -f1) MB)"
echo "$RUNS measured runs of each program, interleaved, after one unmeasured run; wall = best and"
echo "median, CPU = median user+system; sigfuse peak RSS median $(bench_mib "$(bench_median "${merge_rss[@]}")") MiB"
echo
printf '%-52s %9s %9s %9s\n' "what" "best s" "median s" "CPU s"
row "sigfuse: merge, whole process" merge_wall merge_cpu
row "vamsig verify: load the database" load_wall load_cpu
row "vamsig build --sigs: write the database" write_wall write_cpu
echo
printf '%-62s %7s  %s\n' "ratio" "value" "verdict"
printf '%-62s %7s  %s\n' "sigfuse / (load + write), best" "$ratio_best" "$(bench_goal "$ratio_best" '<=' 2)"
printf '%-62s %7s\n' "sigfuse / (load + write), median" \
    "$(bench_ratio "$(bench_median "${merge_wall[@]}")" "$baseline_median")"
printf '%-62s %7s\n' "sigfuse / (load + write), CPU time (median, less noisy)" \
    "$(bench_ratio "$(bench_median "${merge_cpu[@]}")" "$baseline_cpu")"
