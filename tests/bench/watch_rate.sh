#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads per second of `tm60e-cli watch` at its smallest interval against the wire limit, on
# the virtual module with wire timing on, at 9600 and 115200 8N1, with auto-send off and at
# 0.1 s. The wire limit is one request (8 bytes) and one reply (7 bytes) back to back plus the
# virtual module's 2 ms turnaround; under auto-send the module's own frames take their share
# of the line and requests wait for a gap between them.
#
# Usage: tests/bench/watch_rate.sh [BUILD-DIR] [POLLS]   (defaults: build, 300)
# A benchmark, not a test: it prints figures and judges nothing.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
polls="${2:-300}"
cli="$build/cli/tm60e-cli"
sim="$build/sim/tm60e-sim"
for f in "$cli" "$sim"; do
    [ -x "$f" ] || { echo "not built: $f (run scripts/build first)"; exit 1; }
done

work=$(mktemp -d)
simpid=""
stop_sim() {
    if [ -n "$simpid" ]; then
        kill "$simpid" 2>/dev/null || true
        wait "$simpid" 2>/dev/null || true
        simpid=""
    fi
}
cleanup() {
    stop_sim
    rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C

# The smallest interval watch takes: 0 where it is accepted, else a millisecond.
interval=0

start_sim() {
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

printf '%-8s %-10s %10s %10s %8s %8s\n' baud auto-send "reads/s" "limit/s" "of limit" missed
for baud in 9600 115200; do
    for auto in off 1; do
        if [ "$auto" = off ]; then
            start_sim --baud "$baud"
        else
            start_sim --baud "$baud" --auto-send "$auto"
        fi
        if ! "$cli" -p "$dev" -b "$baud" watch --interval "$interval" --count 1 >/dev/null 2>&1; then
            interval=0.001
        fi
        t0=${EPOCHREALTIME/./}
        "$cli" -p "$dev" -b "$baud" watch temperature --interval "$interval" --count "$polls" \
            --csv >"$work/rows" 2>"$work/err" || true
        t1=${EPOCHREALTIME/./}
        stop_sim
        missed=$(grep -o '[0-9]* missed' "$work/err" | head -n 1 | cut -d' ' -f1)
        awk -v n="$polls" -v us="$((t1 - t0))" -v baud="$baud" -v auto="$auto" \
            -v missed="${missed:-?}" 'BEGIN {
            rate = n / (us / 1e6)
            wire = 15 * 10 * 1000 / baud + 2      # ms: request, reply, turnaround
            limit = 1000 / wire
            label = auto == "off" ? "off" : sprintf("%.1f s", auto / 10)
            printf "%-8s %-10s %10.1f %10.1f %7.0f%% %8s\n", baud, label, rate, limit,
                   100 * rate / limit, missed
        }'
    done
done
echo "(${polls} polls each at interval ${interval}; one process per row, its start-up included)"
