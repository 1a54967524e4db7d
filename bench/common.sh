# Helpers shared by the benchmark scripts of this folder; they source it.
# Needs bash 5 (EPOCHREALTIME) and GNU time.

export LC_ALL=C  # a "." decimal point in EPOCHREALTIME and awk, and byte-order sorting

bench_die() {
    echo "$(basename "$0"): $*" >&2
    exit 2
}

# Installs the Debian packages that are missing. Machines start fresh, so each script brings its
# own baselines; apt-get update runs at most once per script, and only when something is missing.
BENCH_APT_UPDATED=0
bench_need_packages() {  # PACKAGE...
    local missing=() package
    for package in "$@"; do
        dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
    done
    ((${#missing[@]} == 0)) && return 0
    ((EUID == 0)) || bench_die "missing packages ${missing[*]}; run as root or install them"
    echo "installing ${missing[*]} ..." >&2
    if ((BENCH_APT_UPDATED == 0)); then
        apt-get update -qq >&2
        BENCH_APT_UPDATED=1
    fi
    # The benchmarks bring their own signatures: keep freshclam from being set up as a daemon
    # that would fetch virus databases from the network.
    if [[ " ${missing[*]} " == *" clamav "* ]]; then
        echo 'clamav-freshclam clamav-freshclam/autoupdate_freshclam select manual' |
            debconf-set-selections
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
}

# The staged programs of a build folder; tells how to build when one is missing.
bench_need_build() {  # BUILD_DIR FILE...
    local build=$1 file
    shift
    for file in "$@"; do
        [[ -x $build/$file ]] ||
            bench_die "$build/$file is missing: build first (cmake -S . -B $build -G Ninja && ninja -C $build)"
    done
}

# A temp folder removed on exit, whatever the exit, with any folder added to BENCH_CLEANUP;
# BENCH_KEEP=1 keeps them (to profile with the same files) and says where they are.
BENCH_CLEANUP=()
bench_cleanup() {
    if [[ ${BENCH_KEEP:-0} == 1 ]]; then
        echo "kept: ${BENCH_CLEANUP[*]}" >&2
    else
        rm -rf -- "${BENCH_CLEANUP[@]}"
    fi
}
bench_make_tmp() {  # NAME
    BENCH_TMP=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    BENCH_CLEANUP+=("$BENCH_TMP")
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
}

# A temp folder for clamscan's --tempdir, on tmpfs where there is one. clamscan makes and removes a
# folder there for every file it scans; on an ext4 disk mounted with "discard" (as here) each
# removal blocks for milliseconds, a cost of the disk rather than of the scanner, so the baseline
# gets its best case. Sets CLAM_TEMPDIR.
bench_clam_tempdir() {
    if [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs ]]; then
        CLAM_TEMPDIR=$(mktemp -d /dev/shm/clam-bench.XXXXXX)
        BENCH_CLEANUP+=("$CLAM_TEMPDIR")
    else
        CLAM_TEMPDIR=$BENCH_TMP/clam-tmp
        mkdir "$CLAM_TEMPDIR"
    fi
}

# Runs CMD... with stdout into OUT and stderr into OUT.err, and sets:
#   BENCH_WALL  wall seconds, from the shell's clock around the whole process
#   BENCH_CPU   user + system CPU seconds of the process and its children (GNU time)
#   BENCH_RSS   peak resident memory in KiB of the process or its largest child (GNU time %M)
# Exit status 0 and 1 are success (scanners exit 1 on a detection); anything else aborts.
bench_time() {  # OUT CMD...
    local out=$1 start end status=0
    shift
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M %U %S' -o "$out.time" "$@" >"$out" 2>"$out.err" || status=$?
    end=$EPOCHREALTIME
    if ((status > 1)); then
        echo "failed ($status): $*" >&2
        tail -n 5 "$out.err" >&2
        exit 2
    fi
    # GNU time puts "Command exited with non-zero status" before the figures: take the last line.
    read -r BENCH_RSS BENCH_CPU < <(tail -n 1 "$out.time" | awk '{ print $1, $2 + $3 }')
    BENCH_WALL=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
}

# "MIN MEDIAN MAX" of numbers (the median of an even count is the mean of the middle two).
bench_stats() {  # NUMBER...
    printf '%s\n' "$@" | sort -g | awk '
        { v[NR] = $1 }
        END {
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.6f %.6f %.6f\n", v[1], m, v[NR]
        }'
}

bench_min() { bench_stats "$@" | awk '{ print $1 }'; }
bench_median() { bench_stats "$@" | awk '{ print $2 }'; }

# A / B with DIGITS decimals.
bench_ratio() {  # A B [DIGITS]
    awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { if (b == 0) print "n/a"; else printf "%.*f\n", d, a / b }'
}

# "met" or "MISSED" for a ratio against a goal; OP is ">=" or "<=".
bench_goal() {  # RATIO OP GOAL
    awk -v r="$1" -v op="$2" -v g="$3" 'BEGIN {
        ok = (op == ">=") ? r >= g : r <= g
        printf "%s (goal %s %s)\n", ok ? "met" : "MISSED", op, g }'
}

bench_mib() {  # KIB
    awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'
}
