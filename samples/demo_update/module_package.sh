#!/bin/sh
# Varnolex demonstration module package @module_version@. The update run starts it with no
# arguments in <data root>/Update/Program/; the data root is two folders up. It installs no
# program file: it records itself in the version list, so the About page shows revision
# @module_version@ and the list keeps a line saying when the package ran.
set -eu
version=@module_version@
list=../../installed.txt
temporary=$list.tmp-$$
trap 'rm -f "$temporary"' EXIT

[ -f "$list" ] || { echo "module package $version: $list is missing" >&2; exit 1; }
# Line 2 (the revision) becomes this package's version; every other line stays. Lines end CR LF.
awk -v version="$version" -v stamp="$(date '+%Y-%m-%d %H:%M:%S')" '
    { sub(/\r$/, "") }
    NR == 2 { $0 = version }
    { printf "%s\r\n", $0 }
    END {
        if (NR < 1) printf "\r\n"
        if (NR < 2) printf "%s\r\n", version
        printf "Module package %s installed %s\r\n", version, stamp
    }' "$list" >"$temporary"
chmod 0644 "$temporary"
sync "$temporary"
mv -f "$temporary" "$list"
trap - EXIT
echo "module package $version installed"
