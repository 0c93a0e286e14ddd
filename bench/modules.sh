#!/usr/bin/env bash
# An unattended run against a server whose modules list names very many modules the
# installation does not know (an unsigned list of 100,000 by default), against the same run with
# a list of the one configured module, measured in the same run.
#
# Publishes one module (Vantora, one file) with `tessivane-server publish`, installs it with a
# first run, then times `Tessivane task` (release build) alternately with the list as published
# (baseline) and with N unknown modules appended; both runs find Vantora up to date. Prints both
# times (best of RUNS), the difference, the ratio and the log lines the new modules cost. Goal,
# reported and not asserted: 100,000 modules in under 2 s.
#
# Usage: bench/modules.sh [modules] [runs]   (default 100000 3; builds build/release)
# Environment: BENCH_TMP (parent of the temporary folder), BENCH_BIN (a folder with Tessivane
#              and tessivane-server instead of the release build).
set -euo pipefail
shopt -s inherit_errexit
count=${1:-100000}
runs=${2:-3}
repo=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/lib.sh
source "$repo/bench/lib.sh"
bench_binaries "$repo"

bench_workdir modules

tree=$work/tree
mkdir -p "$work/release" "$tree/Tessivane" "$work/reports"
printf 'Vantora\n' >"$work/release/readme.txt"
"$bin/tessivane-server" publish --root "$tree" --module Vantora --version 1.00 \
  --from "$work/release" >/dev/null
printf '1.00\r\n0\r\n' >"$tree/Tessivane/Update.ver"
list=$tree/Tessivane/ModulesList.tsm
cp "$list" "$work/list-one"
cp "$list" "$work/list-many"
awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++)
  printf "Modul%06d;/Tessivane/Modul%06d/index.tsd;/Tessivane/Modul%06d/files/;m.exe\r\n", i, i, i }' \
  >>"$work/list-many"

bench_serve modules "$tree" "$work/reports"

app=$work/app
mkdir -p "$app" "$work/installed"
mkdir -m 700 "$work/temp" "$work/registry"
cp "$bin/Tessivane" "$app/"
printf '[Main]\r\nIniVer=2\r\nUpdateServer=3\r\nUpdateServerHTTP=127.0.0.1:%s\r\nLogServer=127.0.0.1:%s\r\nLogging=no\r\n[0]\r\nID=Vantora\r\nActualization=1\r\nProgramDirectory=%s/\r\n' \
  "$port" "$port" "$work/installed" >"$app/Tessivane.ini"


run() { # list-file; prints seconds
  cp "$1" "$list"
  local t0 t1 status=0
  t0=$(now)
  env -u DISPLAY -u WAYLAND_DISPLAY -u TMPDIR TEMP="$work/temp" \
    TESSIVANE_REGISTRY_ROOT="$work/registry" "$app/Tessivane" task </dev/null >/dev/null 2>&1 ||
    status=$?
  t1=$(now)
  if ((status != 0)); then
    echo "bench/modules: Tessivane task failed ($status); log:" >&2
    tail -n 5 "$app/Tessivane.log" >&2
    exit 1
  fi
  calc "$t1 - $t0"
}

run "$work/list-one" >/dev/null # installs Vantora
best_one= best_many=
for r in $(seq 1 "$runs"); do
  one=$(run "$work/list-one")
  : >"$app/Tessivane.log"
  many=$(run "$work/list-many")
  lines=$(grep -c 'Ostrzeżenie: Now' "$app/Tessivane.log" || true)
  printf 'run %d: one module %.3f s, %d unknown modules %.3f s\n' "$r" "$one" "$count" "$many" >&2
  if [[ -z $best_one ]] || (($(calc "$one < $best_one"))); then best_one=$one; fi
  if [[ -z $best_many ]] || (($(calc "$many < $best_many"))); then best_many=$many; fi
done

printf 'unattended run, modules list of 1 and of 1 + %d modules (unsigned), best of %d:\n' \
  "$count" "$runs"
printf '  1 module            %7.3f s\n' "$best_one"
printf '  %-19s %7.3f s   (goal for 100,000: under 2 s)\n' "1 + $count" "$best_many"
printf '  difference          %7.3f s\n' "$(calc "$best_many - $best_one")"
printf '  ratio many/one      %7.2f\n' "$(calc "$best_many / $best_one")"
printf '  log lines about the new modules: %d\n' "$lines"
