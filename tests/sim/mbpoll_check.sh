#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The virtual module checked by mbpoll, a Modbus RTU master of its own, through a pseudo-terminal.
# Usage: mbpoll_check.sh PATH-OF-tm60e-sim. Exit 77 (skipped) when mbpoll is not installed.
set -u

sim="$1"
if ! command -v mbpoll >/dev/null 2>&1; then
    echo "mbpoll is not installed: skipped"
    exit 77
fi

work=$(mktemp -d)
pid=""
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    echo "--- tm60e-sim log:"
    cat "$work/log"
    exit 1
}

"$sim" --temp 23.4 --drift 0 >"$work/out" 2>"$work/log" </dev/null &
pid=$!

dev=""
i=0
while [ $i -lt 200 ] && [ -z "$dev" ]; do
    dev=$(head -n 1 "$work/out" 2>/dev/null)
    [ -n "$dev" ] || sleep 0.05
    i=$((i + 1))
done
[ -n "$dev" ] || fail "tm60e-sim printed no device"
echo "device: $dev"

# mbpoll numbers registers from 1: reference 1 is register 0, 5 is register 4 (the offset).
rtu() {
    mbpoll -m rtu -a 1 -b 9600 -P none -d 8 -s 1 -t 4 -1 -o 2 "$@"
}
# The value mbpoll prints for reference $1.
read_ref() {
    out=$(rtu -r "$1" -c 1 "$dev" 2>&1) || fail "mbpoll could not read reference $1: $out"
    printf '%s\n' "$out" | sed -n "s/^\[$1\]:[[:space:]]*\([0-9-]*\).*/\1/p"
}
expect_ref() {
    got=$(read_ref "$1")
    [ "$got" = "$2" ] || fail "reference $1 reads '$got', expected $2"
    echo "reference $1 = $got"
}

expect_ref 1 234           # 23.4 C in tenths
expect_ref 2 1             # station address

out=$(rtu -r 5 "$dev" 15 2>&1) || fail "mbpoll could not write the offset: $out"
expect_ref 5 15            # the offset, 1.5
expect_ref 1 249           # now added to the temperature

out=$(rtu -r 5 "$dev" 65521 2>&1) || fail "mbpoll could not write the offset: $out"
expect_ref 5 65521         # -1.5 as an unsigned 16-bit word
expect_ref 1 219

# The module answers only at its own settings and its own station.
if mbpoll -m rtu -a 1 -b 19200 -P none -t 4 -1 -o 0.5 -r 1 -c 1 "$dev" >/dev/null 2>&1; then
    fail "answered at 19200"
fi
if mbpoll -m rtu -a 2 -b 9600 -P none -t 4 -1 -o 0.5 -r 1 -c 1 "$dev" >/dev/null 2>&1; then
    fail "answered station 2"
fi
# A read-only register refuses a write.
if rtu -r 1 "$dev" 100 >/dev/null 2>&1; then
    fail "the temperature register took a write"
fi

kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "tm60e-sim ended with $rc on SIGTERM"
grep -q "RX 01 06 00 04 00 0F" "$work/log" || fail "the write is not in the log"
grep -q "TX 01 03 02 00 F9" "$work/log" || fail "the reply of 24.9 is not in the log"
echo "mbpoll check passed"
