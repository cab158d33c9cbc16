#!/usr/bin/env bash
# The events benchmark: progress and preview events through the main thread against the same job
# without them (goal: under 1 % of the job's wall time). Never part of the tests.
# Usage: bench/run_events.sh [--repeat N] [-t SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
"$root/scripts/build" mkfixture events_bench
mkdir -p "$build/bench-media" "$build/bench-out/events"
"$build/bin/mkfixture" --bench "$build/bench-media" >/dev/null
"$build/bin/events_bench" "$@" "$build/bench-media/bench720p.mp4" "$build/bench-out/events"
