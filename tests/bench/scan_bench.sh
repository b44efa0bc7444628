#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tm60e-cli scan on the virtual module with wire timing on:
#  (a) a silent port over the 11 rates at 8N1, against the window's scanner (its step times give
#      about 2.9 s per silent port over its 8 attempts);
#  (b) the full sweep (11 rates x 3 parities x 2 stop bits) on a silent port, against the sum of
#      the probes' wire times plus the allowances;
#  (c) a module at the factory settings found, confirmed and reported (--first).
# Each RUNS times; the median of the scan's own time (first probe to report) and of the whole
# process. Usage: tests/bench/scan_bench.sh [BUILD-DIR] [RUNS]   (defaults: build, 5)
# A benchmark, not a test: it prints figures and judges nothing.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-5}"
cli="$build/cli/tm60e-cli"
sim="$build/sim/tm60e-sim"
for f in "$cli" "$sim"; do
    [ -x "$f" ] || { echo "not built: $f (run scripts/build first)"; exit 1; }
done
allowance=30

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

# Runs a scan RUNS times; prints "scan-median-ms process-median-ms".
measure() {
    : >"$work/scan.ms"
    : >"$work/proc.ms"
    for _ in $(seq "$runs"); do
        local t0 t1
        t0=${EPOCHREALTIME/./}
        "$cli" scan --ports "$dev" --allowance "$allowance" "$@" >/dev/null 2>"$work/err" || true
        t1=${EPOCHREALTIME/./}
        echo $(((t1 - t0) / 1000)) >>"$work/proc.ms"
        sed -n 's/.* in \([0-9.]*\) s:.*/\1/p' "$work/err" | awk '{print $1 * 1000}' >>"$work/scan.ms"
    done
    echo "$(median <"$work/scan.ms") $(median <"$work/proc.ms")"
}

# Wire time of n characters at RATE with BITS bits per character, in ms (not rounded).
wire() { awk -v n="$1" -v r="$2" -v b="$3" 'BEGIN {print n * b * 1000 / r}'; }

rates="300 600 1200 2400 4800 9600 19200 38400 56000 57600 115200"

echo "tm60e-cli scan benchmark, allowance $allowance ms, $runs runs each, medians"
start_sim --no-reply
read -r scan proc < <(measure --parity none --stop 1)
awk -v s="$scan" -v p="$proc" 'BEGIN {
    printf "(a) silent port, 11 rates at 8N1: scan %.0f ms, process %.0f ms; window 2900 ms: %.2f x (process %.2f x)\n",
        s, p, s / 2900, p / 2900 }'

read -r scan proc < <(measure)
sum=0
for parity in none even odd; do
    for stop in 1 2; do
        bits=$((10 + stop - 1))
        [ "$parity" != none ] && bits=$((bits + 1))
        for r in $rates; do
            sum=$(awk -v a="$sum" -v w="$(wire 8 "$r" "$bits")" -v x="$allowance" 'BEGIN {print a + w + x}')
        done
    done
done
awk -v s="$scan" -v p="$proc" -v w="$sum" 'BEGIN {
    printf "(b) full sweep, 66 settings: scan %.0f ms, process %.0f ms; probes on the wire plus allowances %.0f ms: %.2f x\n",
        s, p, w, s / w }'

start_sim
read -r scan proc < <(measure --first)
awk -v s="$scan" -v p="$proc" 'BEGIN {
    printf "(c) module at 9600 8N1, station 1, --first: found, confirmed and reported in %.0f ms (process %.0f ms)\n", s, p }'
