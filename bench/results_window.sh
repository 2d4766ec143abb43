#!/usr/bin/env bash
# Results view in the real window over 10,000 exact-duplicate groups (20,000 drawn photos): the time
# from the Results click to the first card and to the first thumbnails, and the render time of a
# scroll step. Needs the test build in build/ (scripts/build); run by scripts/bench.
source "$(dirname "$0")/../e2e/lib/harness.sh"
groups="${MQ_BENCH_GROUPS:-10000}"
python3 "$root/bench/lib/exact_groups.py" "$scratch/photos" "$groups"
"$root/build/mq-cmd" scan_folders "{\"folders\":[\"$scratch/photos\"]}" 2>/dev/null
"$root/build/mq-cmd" compute_hashes '{"similarityNeeded":false,"scanType":"system_scan","scanMode":"exact"}' 2>/dev/null
MQ_BENCH_GROUPS="$groups" run_driver_test "$root/bench/results_window.py"
