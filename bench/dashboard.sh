#!/usr/bin/env bash
# The dashboard over a large folder of reports: generates REPORTS reports (default 100,000,
# about 100 MB) from INSTALLATIONS installations over 90 days, then times `tessivane-server
# dashboard` on the release build and reads its peak memory, against reading every file once
# with cat in the same run (the least any reader must do). Goals: under 10 s, under 200 MB.
# Usage: bench/dashboard.sh [REPORTS] [INSTALLATIONS] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/lib.sh"
bench_need dashboard python3 /usr/bin/time
reports=${1:-100000}
installations=${2:-10000}
runs=${3:-3}
bench_binaries "$here"

work=$(mktemp -d /tmp/tessivane-dashboard-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/bench/dashboard/make_reports.py" "$work/reports" --reports "$reports" \
  --installations "$installations" --days 90
echo "bench/dashboard: $(find "$work/reports" -type f | wc -l) files," \
  "$(du -sm --apparent-size "$work/reports" | cut -f1) MB"

best_tool= best_cat= rss=0
for ((i = 1; i <= runs; i++)); do
  # cat reads the files as the dashboard does; both after the same warm-up of the page cache.
  t_cat=$( { /usr/bin/time -f %e sh -c "find '$work/reports' -type f -exec cat {} + >/dev/null" ; } 2>&1 | tail -1)
  out=$( { /usr/bin/time -f '%e %M' "$bin/tessivane-server" dashboard --reports "$work/reports" \
    --out "$work/page.html" >/dev/null 2>"$work/skipped"; } 2>&1 | tail -1)
  t_tool=${out% *}
  kb=${out#* }
  echo "run $i: dashboard ${t_tool} s, peak ${kb} kB; cat ${t_cat} s"
  best_tool=$(awk -v a="$t_tool" -v b="${best_tool:-$t_tool}" 'BEGIN { print (a < b ? a : b) }')
  best_cat=$(awk -v a="$t_cat" -v b="${best_cat:-$t_cat}" 'BEGIN { print (a < b ? a : b) }')
  ((kb > rss)) && rss=$kb
done
echo "bench/dashboard: best ${best_tool} s (goal < 10 s), cat ${best_cat} s," \
  "ratio $(awk -v a="$best_tool" -v b="$best_cat" 'BEGIN { printf "%.2f", a / (b + 0.01) }');" \
  "peak $((rss / 1024)) MB (goal < 200 MB); page $(du -k "$work/page.html" | cut -f1) kB;" \
  "$(wc -l <"$work/skipped") files skipped"
