#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reads at the wire's pace, on the virtual module with wire timing, runs interleaved, medians:
#   1. one read as a whole process: tm60e-cli, mbpoll and a libmodbus floor program (its start,
#      the library and the line, nothing else), at 9600 and 115200 8N1, against the wire time
#      of request and reply plus the module's turnaround;
#   2. -p COMn mapped in [Ports] against the device path;
#   3. through ser2net at its default settings (and with tcp(nodelay)) against the pty: one
#      transaction (request written to reply complete, from -v stamps), the whole process, and
#      the period of back-to-back polls, which leaves the connection's setup out;
#   4. watch --interval 0 against the floor reading back to back, with and without auto-send,
#      and under auto-send against what a two-wire line can carry between the module's frames.
#
# Usage: tests/bench/wire_pace.sh [BUILD-DIR] [RUNS] [POLLS]   (defaults: build, 30, 200)
# Needs mbpoll, ser2net and libmodbus-dev (scripts/setup-deps). A benchmark, not a test: it
# prints figures and ratios and judges nothing.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
runs="${2:-30}"
polls="${3:-200}"
cli="$build/cli/tm60e-cli"
sim="$build/sim/tm60e-sim"
for f in "$cli" "$sim"; do
    [ -x "$f" ] || { echo "not built: $f (run scripts/build first)"; exit 1; }
done
command -v mbpoll >/dev/null || { echo "mbpoll is not installed"; exit 1; }
pkg-config --exists libmodbus || { echo "libmodbus-dev is not installed"; exit 1; }
ser2net=$(command -v ser2net || ls /usr/sbin/ser2net 2>/dev/null || true)

work=$(mktemp -d)
simpid=""
s2npid=""
stop_sim() {
    if [ -n "$simpid" ]; then
        kill "$simpid" 2>/dev/null || true
        wait "$simpid" 2>/dev/null || true
        simpid=""
    fi
}
stop_ser2net() {
    if [ -n "$s2npid" ]; then
        kill "$s2npid" 2>/dev/null || true
        wait "$s2npid" 2>/dev/null || true
        s2npid=""
    fi
}
cleanup() {
    stop_ser2net
    stop_sim
    rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C
# Settings of our own, so no saved connection defaults or [Ports] of the user's count.
mkdir -p "$work/config"
export XDG_CONFIG_HOME="$work/config"

# shellcheck disable=SC2046
cc -O2 -o "$work/floor" "$root/tests/bench/modbus_floor.c" $(pkg-config --cflags --libs libmodbus)
floor="$work/floor"


start_sim() {
    : >"$work/dev"
    "$sim" --quiet --temp 23.4 --drift 0 "$@" >"$work/dev" 2>"$work/sim.log" </dev/null &
    simpid=$!
    dev=""
    for _ in $(seq 100); do
        dev=$(head -n 1 "$work/dev" 2>/dev/null || true)
        [ -n "$dev" ] && break
        sleep 0.05
    done
    [ -n "$dev" ] || { echo "tm60e-sim printed no device"; exit 1; }
}

# Appends the elapsed ms of "$@" to file $1. The clock is bash's own: a `date` before and
# after would add a process start to every run, ours and the floor's alike.
time_into() {
    local out="$1"
    shift
    local t0 t1
    t0=${EPOCHREALTIME/./}
    "$@" >/dev/null 2>&1 || { echo "failed: $*"; exit 1; }
    t1=${EPOCHREALTIME/./}
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", (b - a) / 1000 }' >>"$out"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Request written to reply complete, from the -v stamps (HH:MM:SS.mmm TX ... / RX ...).
transaction_into() {
    local out="$1"
    shift
    "$@" 2>&1 >/dev/null | awk '
        function ms(t,  a) { split(t, a, ":"); return (a[1] * 3600 + a[2] * 60 + a[3]) * 1000 }
        $2 == "TX" { tx = ms($1) } $2 == "RX" && tx { printf "%.3f\n", ms($1) - tx; exit }' >>"$out"
}

# 8 bytes out, 7 back, 10 bits each; the virtual module turns round in 2 ms.
wire_ms() { awk -v b="$1" 'BEGIN { printf "%.2f", 15 * 10 * 1000 / b + 2 }'; }

echo "== 1. One read, whole process ($runs interleaved runs each, medians in ms)"
printf '%-7s %9s %9s %9s %9s %11s %11s %11s\n' baud tm60e-cli mbpoll floor wire "cli/floor" "cli/mbpoll" "transaction"
for baud in 9600 115200; do
    start_sim --baud "$baud"
    rm -f "$work"/t_*
    ours=("$cli" -p "$dev" -b "$baud" read temperature)
    theirs=(mbpoll -m rtu -b "$baud" -P none -a 1 -r 1 -c 1 -1 "$dev")
    base=("$floor" "$dev" "$baud")
    for c in ours theirs base; do
        eval "\"\${$c[@]}\"" >/dev/null 2>&1 || { echo "failed: $c at $baud"; exit 1; }
    done
    for _ in $(seq "$runs"); do
        time_into "$work/t_ours" "${ours[@]}"
        time_into "$work/t_mbpoll" "${theirs[@]}"
        time_into "$work/t_floor" "${base[@]}"
        transaction_into "$work/t_tx" "$cli" -v -p "$dev" -b "$baud" read temperature
    done
    o=$(median "$work/t_ours")
    m=$(median "$work/t_mbpoll")
    f=$(median "$work/t_floor")
    printf '%-7s %9.1f %9.1f %9.1f %9s %11s %11s %11.1f\n' "$baud" "$o" "$m" "$f" "$(wire_ms "$baud")" \
        "$(ratio "$o" "$f")" "$(ratio "$o" "$m")" "$(median "$work/t_tx")"
    if [ "$baud" = 115200 ]; then
        echo
        echo "== 2. -p COMn mapped in [Ports] against the device path, 115200 ($runs runs each)"
        printf '[Ports]\nCOM9=%s\n' "$dev" >"$XDG_CONFIG_HOME/tm60e.conf"
        for _ in $(seq "$runs"); do
            time_into "$work/t_path" "$cli" -p "$dev" -b "$baud" read temperature
            time_into "$work/t_com" "$cli" -p COM9 -b "$baud" read temperature
        done
        rm -f "$XDG_CONFIG_HOME/tm60e.conf"
        p=$(median "$work/t_path")
        c=$(median "$work/t_com")
        awk -v p="$p" -v c="$c" 'BEGIN { printf "path %.1f ms, COM9 %.1f ms: COMn costs %+.1f ms\n", p, c, c - p }'
    fi
    stop_sim
    echo
done

echo "== 3. Through ser2net at 9600 ($runs runs each, medians in ms)"
if [ -z "$ser2net" ]; then
    echo "ser2net is not installed: skipped"
else
    start_sim --baud 9600
    listening() { grep -q "$(printf '0100007F:%04X 00000000:0000 0A' "$1")" /proc/net/tcp; }
    start_ser2net() {
        local port=$1 accepter=$2 more=${3:-}
        printf 'connection: &module\n  accepter: %s,127.0.0.1,%s\n  connector: serialdev,%s,9600n81,local\n  options:\n    kickolduser: true\n%s' \
            "$accepter" "$port" "$dev" "$more" >"$work/ser2net.yaml"
        "$ser2net" -n -d -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
        s2npid=$!
        for _ in $(seq 200); do
            listening "$port" && return 0
            sleep 0.05
        done
        echo "ser2net did not start: $(cat "$work/ser2net.log")"
        exit 1
    }
    printf '%-28s %12s %14s %12s\n' "" transaction "whole process" "poll period"
    row() {
        local label=$1 port=$2
        rm -f "$work"/s_*
        "$cli" -p "$port" read temperature >/dev/null 2>&1 || { echo "failed: $label"; exit 1; }
        for _ in $(seq "$runs"); do
            transaction_into "$work/s_tx" "$cli" -v -p "$port" read temperature
            time_into "$work/s_whole" "$cli" -p "$port" read temperature
        done
        local t0 t1
        t0=${EPOCHREALTIME/./}
        "$cli" -p "$port" watch temperature --interval 0 --count "$polls" --csv >/dev/null 2>&1 || true
        t1=${EPOCHREALTIME/./}
        local period
        period=$(awk -v us="$((t1 - t0))" -v n="$polls" 'BEGIN { printf "%.2f", us / 1000 / n }')
        printf '%-28s %12.1f %14.1f %12s\n' "$label" "$(median "$work/s_tx")" "$(median "$work/s_whole")" "$period"
    }
    row "pty" "$dev"
    port=$(awk 'BEGIN { srand(); print 20000 + int(rand() * 20000) }')
    start_ser2net "$port" "telnet(rfc2217),tcp"
    row "ser2net, default settings" "rfc2217://127.0.0.1:$port"
    stop_ser2net
    start_ser2net "$((port + 1))" "telnet(rfc2217),tcp(nodelay)"
    row "ser2net, tcp(nodelay)" "rfc2217://127.0.0.1:$((port + 1))"
    stop_ser2net
    start_ser2net "$((port + 2))" "telnet(rfc2217),tcp(nodelay)" $'    chardelay: false\n'
    row "  and chardelay: false" "rfc2217://127.0.0.1:$((port + 2))"
    stop_ser2net
    stop_sim
    echo "(poll period: watch --interval 0 over $polls polls, the connection's setup spread over them)"
fi
echo

echo "== 4. Back-to-back reads per second, $polls each (one process, its start included)"
printf '%-7s %-10s %10s %10s %9s %9s %9s\n' baud auto-send "tm60e-cli" floor "cli/floor" ceiling "cli/ceil"
for baud in 9600 115200; do
    start_sim --baud "$baud"
    t0=${EPOCHREALTIME/./}
    "$floor" "$dev" "$baud" "$polls" >/dev/null 2>&1 || true
    t1=${EPOCHREALTIME/./}
    floor_rate=$(awk -v us="$((t1 - t0))" -v n="$polls" 'BEGIN { printf "%.1f", n / (us / 1e6) }')
    stop_sim
    for auto in off 1; do
        if [ "$auto" = off ]; then start_sim --baud "$baud"; else start_sim --baud "$baud" --auto-send "$auto"; fi
        t0=${EPOCHREALTIME/./}
        "$cli" -p "$dev" -b "$baud" watch temperature --interval 0 --count "$polls" --csv >/dev/null 2>&1 || true
        t1=${EPOCHREALTIME/./}
        stop_sim
        rate=$(awk -v us="$((t1 - t0))" -v n="$polls" 'BEGIN { printf "%.1f", n / (us / 1e6) }')
        label=$([ "$auto" = off ] && echo off || echo "0.1 s")
        # What the line can carry: without auto-send the floor's rate; with it, the whole reads
        # of the floor's length that fit between two of the module's frames (a request sent
        # into one of them would meet it on a two-wire line).
        ceiling=$floor_rate
        if [ "$auto" != off ]; then
            ceiling=$(awk -v r="$floor_rate" -v b="$baud" -v p="$((auto * 100))" 'BEGIN {
                n = int((p - 70 * 1000 / b) / (1000 / r)); printf "%.1f", n * 1000 / p }')
        fi
        printf '%-7s %-10s %10s %10s %9s %9s %9s\n' "$baud" "$label" "$rate" "$floor_rate" \
            "$(ratio "$rate" "$floor_rate")" "$ceiling" "$(ratio "$rate" "$ceiling")"
    done
done
echo "(the floor reads without auto-send: libmodbus takes an unasked frame for a broken reply;"
echo " ceiling: the floor's reads that fit between the module's frames, 7 bytes every 0.1 s)"
echo
echo "Goals: 9600 cli/floor <= 1.2 and cli/mbpoll <= 0.65; 115200 cli/floor <= 1.6;"
echo "COMn at most +1 ms; ser2net within 2 ms of the pty; back to back >= 0.9 x the floor."
