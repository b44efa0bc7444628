#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scan --first on a pseudo-terminal (the virtual module with line timing) at 1200 8E2, 115200
# 8O1 and 300 8N2: the scan's own time (its summary) and the whole process, medians of RUNS,
# for each build given (before/after), and the same scan with --allowance 0, which leaves only
# the wire time of its probes and replies (the floor; it may miss the module).
# Usage: tests/bench/scan_allowance.sh RUNS BUILD-DIR [BUILD-DIR...]
# A benchmark, not a test: it prints figures and judges nothing.
set -euo pipefail

runs="${1:-5}"
shift
[ $# -gt 0 ] || { echo "usage: $0 RUNS BUILD-DIR [BUILD-DIR...]"; exit 1; }
sim="$1/sim/tm60e-sim"
work=$(mktemp -d)
simpid=""
stop_sim() {
    if [ -n "$simpid" ]; then
        kill "$simpid" 2>/dev/null || true
        wait "$simpid" 2>/dev/null || true
        simpid=""
    fi
}
trap 'stop_sim; rm -rf "$work"' EXIT
export LC_ALL=C
mkdir -p "$work/config"
export XDG_CONFIG_HOME="$work/config"

start_sim() {
    stop_sim
    : >"$work/dev"
    "$sim" --quiet --drift 0 "$@" >"$work/dev" 2>"$work/sim.log" </dev/null &
    simpid=$!
    dev=""
    for _ in $(seq 100); do
        dev=$(head -n 1 "$work/dev" 2>/dev/null || true)
        [ -n "$dev" ] && break
        sleep 0.05
    done
    [ -n "$dev" ] || { echo "tm60e-sim printed no device"; exit 1; }
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# measure LABEL CLI ARGS...: "label scan-median-ms process-median-ms attempts found"
measure() {
    local label=$1 cli=$2
    shift 2
    : >"$work/scan.ms"
    : >"$work/proc.ms"
    local attempts="" found=""
    for _ in $(seq "$runs"); do
        local t0 t1
        t0=${EPOCHREALTIME/./}
        "$cli" scan --ports "$dev" --first "$@" >/dev/null 2>"$work/err" || true
        t1=${EPOCHREALTIME/./}
        echo $(((t1 - t0) / 1000)) >>"$work/proc.ms"
        # "52 attempts on 1 port(s) in 1.96 s: 1 module(s) found"
        awk '/attempts on/ { for (i = 1; i <= NF; i++) if ($i == "in") { print $(i+1) * 1000 } }' \
            "$work/err" >>"$work/scan.ms"
        attempts=$(awk '/attempts on/ { print $2 }' "$work/err")
        found=$(awk '/attempts on/ { for (i = 1; i <= NF; i++) if ($i == "module(s)") print $(i-1) }' "$work/err")
    done
    printf '%-44s %9s %9s %9s %6s\n' "$label" "$(median <"$work/scan.ms")" \
        "$(median <"$work/proc.ms")" "$attempts" "$found"
}

printf '%-44s %9s %9s %9s %6s\n' "setting / build" scan_ms process_ms attempts found
for setting in "1200 even 2" "115200 odd 1" "300 none 2"; do
    read -r baud parity stop <<<"$setting"
    start_sim --baud "$baud" --parity "$parity" --stop "$stop"
    for build in "$@"; do
        measure "$baud $parity $stop  $build" "$build/cli/tm60e-cli"
    done
    measure "$baud $parity $stop  --allowance 0 (wire floor)" "$1/cli/tm60e-cli" --allowance 0
done
