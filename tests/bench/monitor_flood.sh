#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory of the window under a flood of the longest frames (255 bytes, 765 characters
# of hex in the monitor each) through its real reply path, shown and repainted offscreen:
# BM_Monitor_LongFrameFlood alone in its own process, so the peak (VmHWM) is this case's.
# Also the short frames' full monitor (BM_Monitor_FullMemory) for comparison.
# Usage: tests/bench/monitor_flood.sh [BUILD-DIR]   (default: build)
# Prints the figures and whether the peak stays under the 100 MB goal.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
bench="$build/tests/bench/tm60e_bench"
[ -x "$bench" ] || { echo "not built: $bench (libbenchmark-dev, then scripts/build)"; exit 1; }
export QT_QPA_PLATFORM=offscreen LC_ALL=C

run() {
    "$bench" --benchmark_filter="$1" --benchmark_format=json 2>/dev/null |
        python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    keys = [k for k in ("start_MB", "full_MB", "twice_MB", "end_MB", "peak_MB", "lines", "chars") if k in b]
    print(b["name"] + ": " + ", ".join("%s %.1f" % (k, b[k]) for k in keys) +
          ", %.1f s" % (b["real_time"] / 1000.0))
    if "peak_MB" in b:
        print("peak %.1f MB: %s the 100 MB goal" % (b["peak_MB"], "within" if b["peak_MB"] < 100 else "OVER"))
'
}

run 'BM_Monitor_LongFrameFlood$|BM_Monitor_LongFrameFlood/'
run 'BM_Monitor_FullMemory'
