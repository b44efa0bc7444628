#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tm60e-cli against mbpoll on the same virtual module, wire timing on, 9600 8N1: the whole
# process `tm60e-cli read temperature` and `mbpoll ... -1`, RUNS times each, median and spread;
# then tm60e-cli's transaction (request written to reply complete, from its -v stamps) against
# the wire time of request and reply plus the module's turnaround.
#
# Usage: tests/bench/cli_vs_mbpoll.sh [BUILD-DIR] [RUNS]   (defaults: build, 20)
# A benchmark, not a test: it prints figures and judges nothing.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-20}"
cli="$build/cli/tm60e-cli"
sim="$build/sim/tm60e-sim"
for f in "$cli" "$sim"; do
    [ -x "$f" ] || { echo "not built: $f (run scripts/build first)"; exit 1; }
done
command -v mbpoll >/dev/null || { echo "mbpoll is not installed"; exit 1; }

work=$(mktemp -d)
simpid=""
cleanup() {
    [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$sim" --quiet --temp 23.4 --drift 0 >"$work/dev" 2>"$work/sim.log" </dev/null &
simpid=$!
for _ in $(seq 100); do
    dev=$(head -n 1 "$work/dev" 2>/dev/null || true)
    [ -n "$dev" ] && break
    sleep 0.05
done
[ -n "${dev:-}" ] || { echo "tm60e-sim printed no device"; exit 1; }
export LC_ALL=C


# Runs "$@" RUNS times (after one warm-up), one elapsed time in ms per line into $out.
time_runs() {
    local out="$1"
    shift
    "$@" >/dev/null 2>&1 || { echo "failed: $*"; exit 1; }
    : >"$out"
    for _ in $(seq "$runs"); do
        local t0 t1
        t0=${EPOCHREALTIME/./}
        "$@" >/dev/null 2>&1 || { echo "failed: $*"; exit 1; }
        t1=${EPOCHREALTIME/./}
        awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1000 }' >>"$out"
    done
}

# "median 31.2 ms, spread 29.8..35.1 ms (quartiles 30.4..32.0)"
stats() {
    sort -n "$1" | awk '{ v[NR] = $1 } END {
        n = NR; med = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        q1 = v[int((n + 3) / 4)]; q3 = v[int((3 * n + 1) / 4)]
        s = 0; for (i = 1; i <= n; i++) s += v[i]
        printf "median %.1f ms, mean %.2f ms, spread %.1f..%.1f ms (quartiles %.1f..%.1f)\n", med, s / n, v[1], v[n], q1, q3 }'
}

time_runs "$work/cli" "$cli" -p "$dev" read temperature
time_runs "$work/mbpoll" mbpoll -m rtu -b 9600 -P none -a 1 -r 1 -c 1 -1 "$dev"

# Transaction times from the -v stamps (HH:MM:SS.mmm TX ... / RX ...).
: >"$work/tx"
for _ in $(seq "$runs"); do
    "$cli" -v -p "$dev" read temperature 2>&1 >/dev/null | awk '
        function ms(t,  a) { split(t, a, ":"); return (a[1] * 3600 + a[2] * 60 + a[3]) * 1000 }
        $2 == "TX" { tx = ms($1) } $2 == "RX" { printf "%.3f\n", ms($1) - tx; exit }' >>"$work/tx"
done

# 8 bytes out, 7 back, 10 bit times each at 9600; the module's turnaround is 2 ms.
wire=$(awk 'BEGIN { printf "%.2f", 15 * 10 * 1000 / 9600 + 2 }')
echo "tm60e-sim at 9600 8N1 with wire timing, $runs runs each"
echo "tm60e-cli read temperature : $(stats "$work/cli")"
echo "mbpoll -1                  : $(stats "$work/mbpoll")"
echo "transaction (-v stamps)    : $(stats "$work/tx")"
echo "wire time + turnaround     : $wire ms (1.1 x = $(awk -v w="$wire" 'BEGIN { printf "%.2f", w * 1.1 }') ms)"
