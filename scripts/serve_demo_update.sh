#!/usr/bin/env bash
# Serves the demonstration update folder (build/demo-update/) on 127.0.0.1 and points the staged
# "vam.ini" at it, so "Update Now" installs a real signed update from the build tree.
#   scripts/serve_demo_update.sh BUILD_DIR     prints the address; the server runs in the background
# The server's pid goes to BUILD_DIR/demo-update-server.pid; a server already running is reused.
set -euo pipefail
build=$1
folder=$build/demo-update
app=$build/app
pid_file=$build/demo-update-server.pid
port=${VAM_DEMO_UPDATE_PORT:-8931}
address="http://127.0.0.1:$port/"

if ! { [ -f "$pid_file" ] && kill -0 "$(cat "$pid_file")" 2>/dev/null; }; then
    python3 -m http.server "$port" --bind 127.0.0.1 --directory "$folder" >"$build/demo-update-server.log" 2>&1 &
    echo $! >"$pid_file"
fi

# The key in the settings section, added or replaced; every other line stays.
ini=$app/vam.ini
key=UpdateServer
if [ -f "$ini" ] && grep -qi "^\[settings\]" "$ini"; then
    awk -v key="$key" -v value="$address" '
        BEGIN { IGNORECASE = 1 }
        { sub(/\r$/, "") }
        /^\[/ { if (in_settings && !done) { printf "%s=%s\r\n", key, value; done = 1 } in_settings = tolower($0) == "[settings]" }
        in_settings && tolower($0) ~ "^" tolower(key) "=" { if (!done) printf "%s=%s\r\n", key, value; done = 1; next }
        { printf "%s\r\n", $0 }
        END { if (!done) printf "%s=%s\r\n", key, value }' "$ini" >"$ini.tmp"
    mv -f "$ini.tmp" "$ini"
else
    printf '[Settings]\r\n%s=%s\r\n' "$key" "$address" >>"$ini"
fi
echo "$address"
