#!/usr/bin/env bash
# The content hash against the system's MD5 programs, on a 1 GiB file in the page cache:
#
#   bench/file_digest_vs_md5sum.sh BUILD_DIR
#   BENCH_RUNS=N (default 3) measured runs of each program, after one unmeasured warm-up each.
#
# Measured, in this one run, runs interleaved (see README.md for the common rules):
#   openssl md5 FILE
#   md5sum FILE
#   bench_file_digest FILE 1          digest_regular_file once, process start included
# Prints MB per wall-clock second (best and median run) and per CPU second (user + system, median:
# steadier when the machine is shared) with the ratios ours / the faster baseline; the goal is
# >= 1.0. Then times candidate read buffer sizes on the same file and on 20,000 files of 1-16 KiB
# (bench_file_digest --buffers).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

(($# == 1)) || bench_die "usage: $0 BUILD_DIR"
BUILD=$(realpath "$1")
RUNS=${BENCH_RUNS:-3}
if ! [[ $RUNS =~ ^[0-9]+$ ]] || ((RUNS < 1)); then bench_die "BENCH_RUNS must be a number >= 1"; fi

bench_need_build "$BUILD" bench/bench_file_digest
bench_need_packages openssl coreutils time
OURS=$BUILD/bench/bench_file_digest

bench_make_tmp file-digest-bench
BIG=$BENCH_TMP/big.bin
BIG_SIZE=$((1 << 30))
# AES-128-CTR keystream under a fixed key: the same bytes on every machine, made at GB/s. openssl
# dies of SIGPIPE once head has enough, so its status is ignored and the size checked instead.
{ openssl enc -aes-128-ctr -K 000102030405060708090a0b0c0d0e0f \
    -iv 00000000000000000000000000000000 -in /dev/zero 2>/dev/null || true; } |
    head -c "$BIG_SIZE" >"$BIG"
(($(stat -c %s "$BIG") == BIG_SIZE)) || bench_die "could not write $BIG"
SMALL=$BENCH_TMP/small
mkdir "$SMALL"
"$OURS" --make-files "$SMALL" 20000
# Into the page cache, so that every program reads from memory.
cat "$BIG" >/dev/null
find "$SMALL" -type f -exec cat {} + >/dev/null

run_one() {  # WHO: one timed run, figures in BENCH_WALL and BENCH_CPU
    case $1 in
        openssl) bench_time "$BENCH_TMP/$1.out" openssl md5 -r "$BIG" ;;
        md5sum) bench_time "$BENCH_TMP/$1.out" md5sum "$BIG" ;;
        ours) bench_time "$BENCH_TMP/$1.out" "$OURS" "$BIG" 1 ;;
    esac
}
CONTENDERS=(openssl md5sum ours)
for who in "${CONTENDERS[@]}"; do run_one "$who"; done  # warm-up, not counted
declare -A WALLS CPUS
for ((run = 1; run <= RUNS; run++)); do
    for who in "${CONTENDERS[@]}"; do
        run_one "$who"
        WALLS[$who]+=" $BENCH_WALL"
        CPUS[$who]+=" $BENCH_CPU"
    done
done

# All three must agree on the digest, or the figures compare different work.
key_openssl=$(cut -d' ' -f1 "$BENCH_TMP/openssl.out")
key_md5sum=$(cut -d' ' -f1 "$BENCH_TMP/md5sum.out")
key_ours=$(head -n1 "$BENCH_TMP/ours.out" | cut -d' ' -f1 | tr 'A-F' 'a-f')
[[ $key_openssl == "$key_md5sum" && $key_ours == "$key_md5sum" ]] ||
    bench_die "digests differ: openssl $key_openssl, md5sum $key_md5sum, ours $key_ours"

# Seconds per contender: wall best and median, CPU median.
declare -A BEST MEDIAN CPU
for who in "${CONTENDERS[@]}"; do
    # Word splitting of the collected figures is intended.
    # shellcheck disable=SC2086
    BEST[$who]=$(bench_min ${WALLS[$who]})
    # shellcheck disable=SC2086
    MEDIAN[$who]=$(bench_median ${WALLS[$who]})
    # shellcheck disable=SC2086
    CPU[$who]=$(bench_median ${CPUS[$who]})
done
mb_per_s() { awk -v s="$1" -v b="$BIG_SIZE" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }

echo "1 GiB file in the page cache, $RUNS runs each (MD5 $key_md5sum)"
printf '  %-20s %10s %12s %18s\n' "" "best MB/s" "median MB/s" "median MB/CPU s"
for who in "${CONTENDERS[@]}"; do
    case $who in
        openssl) name="openssl md5" ;;
        md5sum) name="md5sum" ;;
        ours) name="bench_file_digest" ;;
    esac
    printf '  %-20s %10s %12s %18s\n' "$name" "$(mb_per_s "${BEST[$who]}")" \
        "$(mb_per_s "${MEDIAN[$who]}")" "$(mb_per_s "${CPU[$who]}")"
done
for measure in BEST MEDIAN CPU; do
    declare -n seconds=$measure
    faster=openssl
    if awk -v a="${seconds[md5sum]}" -v b="${seconds[openssl]}" 'BEGIN { exit !(a < b) }'; then
        faster=md5sum
    fi
    ratio=$(bench_ratio "${seconds[$faster]}" "${seconds[ours]}" 3)
    case $measure in
        BEST) what="best wall time" ;;
        MEDIAN) what="median wall time" ;;
        CPU) what="median CPU time" ;;
    esac
    printf '  ours / %s (the faster), %s: %s, %s\n' "$faster" "$what" "$ratio" \
        "$(bench_goal "$ratio" ">=" 1.0)"
    unset -n seconds
done

echo
echo "Read buffer candidates, 1 GiB file:"
"$OURS" --buffers "$BIG"
echo
echo "Read buffer candidates, small files:"
"$OURS" --buffers "$SMALL"
