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

# Ends a process this script started: SIGTERM, then SIGKILL after 10 s.
bench_stop_pid() {  # PID
    local pid=$1 tries
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((tries = 0; tries < 100; ++tries)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
}

# A temp folder removed on exit, whatever the exit, with any folder added to BENCH_CLEANUP;
# BENCH_KEEP=1 keeps them (to profile with the same files) and says where they are. Processes
# whose ids are in BENCH_PIDS (daemons the script started) are stopped first, kept or not.
BENCH_CLEANUP=()
BENCH_PIDS=()
bench_cleanup() {
    local pid
    for pid in "${BENCH_PIDS[@]}"; do
        bench_stop_pid "$pid"
    done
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

# The tree of many small files and its signature list, in the current folder: FILES files of 1-16
# KiB under tree/ (250 per folder, folders three deep: tree/aNN/bN/cN), and sigs.hdb with SIGS
# lines. Sizes and bytes come from MD5 chains of fixed strings, so the tree is the same on every
# machine; each file starts with its own number, so no two files share a digest. One file in
# every FILES/10 is a known threat: its signature goes into the list among SIGS-HITS made-up ones
# of sizes in the same range. Prints HITS, the number of files that match.
# The arguments of the tree benchmarks: BUILD_DIR [FILES], with BENCH_RUNS and BENCH_SIGS from
# the environment. Sets BUILD, FILES, RUNS and SIGS.
bench_tree_arguments() {  # "$@" of the script
    (($# >= 1 && $# <= 2)) || bench_die "usage: $0 BUILD_DIR [FILES]"
    BUILD=$(realpath "$1")
    FILES=${2:-20000}
    RUNS=${BENCH_RUNS:-5}
    SIGS=${BENCH_SIGS:-100000}
    [[ $FILES =~ ^[0-9]+$ ]] && ((FILES >= 1)) || bench_die "FILES must be a number >= 1"
    [[ $RUNS =~ ^[0-9]+$ ]] && ((RUNS >= 1)) || bench_die "BENCH_RUNS must be a number >= 1"
    [[ $SIGS =~ ^[0-9]+$ ]] && ((SIGS >= 10)) || bench_die "BENCH_SIGS must be a number >= 10"
}

bench_make_tree() {  # FILES SIGS
    perl -MDigest::MD5=md5 -MDigest::MD5=md5_hex -e '
        my ($files, $sigs) = @ARGV;
        my $pool = join "", map { md5("varnolex-bench-pool-$_") } 0 .. 65535;   # 1 MiB of noise
        my $step = $files >= 10 ? int($files / 10) : 1;
        my @hits;
        for my $i (0 .. $files - 1) {
            my $r = unpack "N", md5("varnolex-bench-file-$i");
            my $size = 1024 + $r % (15 * 1024 + 1);
            my $folder = int($i / 250);
            my $dir = sprintf "tree/a%02d/b%d/c%d", int($folder / 16), int($folder / 4) % 4, $folder % 4;
            mkdir $_ for grep { !-d } ("tree", $dir =~ m{^(tree/[^/]+)}, $dir =~ m{^(tree/[^/]+/[^/]+)}, $dir);
            my $head = "varnolex bench file $i\n";
            my $content = $head . substr($pool, ($r >> 8) % (length($pool) - $size), $size - length $head);
            my $path = sprintf "%s/f%05d.bin", $dir, $i;
            open(my $out, ">:raw", $path) or die "$path: $!";
            print $out $content;
            close $out or die "$path: $!";
            push @hits, sprintf("%s:%d:Bench.Hit-%d", md5_hex($content), $size, $i) if $i % $step == $step - 1;
        }
        open(my $list, ">", "sigs.hdb") or die;
        my $fake = $sigs - @hits;
        my $every = int($fake / (@hits + 1)) || 1;
        my @pending = @hits;
        for my $n (1 .. $fake) {
            printf $list "%s:%d:Bench.Sig-%d\n", md5_hex("varnolex-bench-signature-$n"),
                1024 + ($n * 7919) % (15 * 1024 + 1), $n;
            print $list shift(@pending), "\n" if @pending && $n % $every == 0;
        }
        print $list "$_\n" for @pending;
        print scalar(@hits), "\n";
    ' "$1" "$2"
}

# The tree (bench_make_tree) and both databases built from it with VAMSIG, in the current folder:
# sigs.vdb from sigs.hdb, and names.vdb holding one name no file of the tree has. Sets HITS.
bench_make_tree_and_databases() {  # VAMSIG FILES SIGS
    echo "generating $2 files and $3 signatures ..." >&2
    bench_make_tree "$2" "$3" >hits.count
    HITS=$(<hits.count)
    echo 'Bench.Name=never-present-name.exe' >names.txt
    "$1" build --sigs sigs.hdb sigs.vdb >/dev/null
    "$1" build --names names.txt names.vdb >/dev/null
}

# User + system CPU seconds a running process has used so far (/proc/PID/stat), for daemons that
# GNU time cannot wrap; take the difference around a run.
bench_proc_cpu() {  # PID
    local stat
    stat=$(<"/proc/$1/stat") || bench_die "process $1 is gone"
    # The command name may hold spaces: fields count from after its closing ")".
    awk -v ticks="$(getconf CLK_TCK)" '{ print ($12 + $13) / ticks }' <<<"${stat##*) }"
}

# Peak resident memory of a running process in KiB (VmHWM).
bench_proc_hwm() {  # PID
    awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"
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
