#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reading the whole module at the wire's pace: `read all` and `dump` as whole processes on the
# virtual module with line timing, at 9600 and 115200 8N1, RUNS times each, interleaved between
# two builds when a second is given (before/after), medians in ms; and the wire time of the
# requests and replies each run's log shows, with the module's turnaround, as the floor.
# Usage: tests/bench/block_reads.sh [BUILD-DIR] [RUNS] [OTHER-BUILD-DIR]
# A benchmark, not a test: it prints figures and judges nothing.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-15}"
other="${3:-}"
sim="$build/sim/tm60e-sim"
builds=("$build")
[ -n "$other" ] && builds+=("$other")
for b in "${builds[@]}"; do
    [ -x "$b/cli/tm60e-cli" ] || { echo "not built: $b/cli/tm60e-cli"; exit 1; }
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
trap 'stop_sim; rm -rf "$work"' EXIT
export LC_ALL=C
mkdir -p "$work/config"
export XDG_CONFIG_HOME="$work/config"

start_sim() {
    stop_sim
    : >"$work/dev"
    "$sim" --drift 0 "$@" >"$work/dev" 2>"$work/sim.log" </dev/null &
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

# Wire time of the bytes a run moved (requests seen, replies sent) at baud 8N1 (10 bits a
# character), in ms, plus 2 ms turnaround a request: what the line itself needs.
wire_ms() {
    local baud=$1 log=$2
    awk -v baud="$baud" '
        / RX / || / TX / {
            n = 0
            for (i = 3; i <= NF; i++) { if ($i ~ /^[0-9A-F][0-9A-F]$/) n++; else break }
            bytes += n
            if ($2 == "RX") requests++
        }
        END { printf "%.0f %d\n", bytes * 10000 / baud + 2 * requests, requests }' "$log"
}

printf '%-8s %-6s %-40s %8s %8s %9s\n' command baud build median_ms requests wire_ms
for baud in 9600 115200; do
    start_sim --baud "$baud"
    for command in "read all" dump; do
        for b in "${builds[@]}"; do : >"$work/$(basename "$b").ms"; done
        for _ in $(seq "$runs"); do
            for b in "${builds[@]}"; do
                before=$(wc -l <"$work/sim.log")
                t0=${EPOCHREALTIME/./}
                # shellcheck disable=SC2086
                "$b/cli/tm60e-cli" -p "$dev" -b "$baud" $command >/dev/null 2>&1 || true
                t1=${EPOCHREALTIME/./}
                echo $(((t1 - t0) / 1000)) >>"$work/$(basename "$b").ms"
                tail -n +"$((before + 1))" "$work/sim.log" >"$work/$(basename "$b").run.log"
            done
        done
        for b in "${builds[@]}"; do
            read -r wire requests < <(wire_ms "$baud" "$work/$(basename "$b").run.log")
            printf '%-8s %-6s %-40s %8s %8s %9s\n' "${command// /-}" "$baud" "$b" \
                "$(median <"$work/$(basename "$b").ms")" "$requests" "$wire"
        done
    done
done
