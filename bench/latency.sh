#!/usr/bin/env bash
# The update over a slow line: `Tessivane task` against sequential curl and `curl --parallel
# --parallel-max 4` fetching the same files, through a relay of our own (latency/delay_proxy.py)
# that delays every read by a fixed one-way time in both directions, on loopback.
#
# Publishes one module ("Bench") of FILES plain files of 16 KB (unsigned, nothing packed), serves
# it with `tessivane-server serve` on 127.0.0.1 and, for each one-way delay in DELAYS, times
# alternately:
#   ours:        `Tessivane task` (release build) installing the module into an empty folder (its
#                own round trips for the modules list and the index included);
#   sequential:  one `curl` process fetching the files one after another over one connection;
#   parallel:    one `curl --parallel --parallel-max 4` process fetching the same files.
# Prints the median of RUNS for each and the ratios. Goals at 20 ms, reported and not asserted:
# ours at most 1.1x curl --parallel, and at least 3x faster than sequential curl.
#
# Usage: bench/latency.sh [runs]      (default 3; builds build/release with `cmake --preset release`)
# Environment: BENCH_FILES (default 500), BENCH_DELAYS (one-way ms, default "0 20"),
#              BENCH_BIN (a folder with Tessivane and tessivane-server instead of the release build),
#              BENCH_TMP (parent of the temporary folder, default $TMPDIR or /tmp).
set -euo pipefail
shopt -s inherit_errexit
runs=${1:-3}
count=${BENCH_FILES:-500}
read -r -a delays <<<"${BENCH_DELAYS:-0 20}"
repo=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/lib.sh
source "$repo/bench/lib.sh"
bench_need latency curl python3
bench_binaries "$repo"

bench_workdir latency

# --- The release and its server ---------------------------------------------------------------
release=$work/release
for d in $(seq -w 0 9); do mkdir -p "$release/d$d"; done
for i in $(seq 0 $((count - 1))); do
  head -c 16384 /dev/urandom >"$release/d$((i % 10))/f$(printf %04d "$i").dat"
done
touch -d "2026-01-10 12:00" "$release"/d*/*
tree=$work/tree
mkdir -p "$tree/Tessivane" "$work/reports"
"$bin/tessivane-server" publish --root "$tree" --module Bench --version 1.00 --from "$release" \
  >/dev/null
printf '1.00\r\n0\r\n' >"$tree/Tessivane/Update.ver"

bench_serve latency "$tree" "$work/reports"
server_port=$port

app=$work/app
target=$work/installed
mkdir -p "$app"
mkdir -m 700 "$work/temp" "$work/registry"
cp "$bin/Tessivane" "$app/"

run_ours() { # port
  printf '[Main]\r\nIniVer=2\r\nUpdateServer=3\r\nUpdateServerHTTP=127.0.0.1:%s\r\nLogServer=127.0.0.1:%s\r\nUserID=1234/56\r\n[0]\r\nID=Bench\r\nActualization=1\r\nProgramDirectory=%s/\r\n' \
    "$1" "$1" "$target" >"$app/Tessivane.ini"
  rm -rf "$target" && mkdir -p "$target"
  local t0 t1 status=0
  t0=$(now)
  env -u DISPLAY -u WAYLAND_DISPLAY -u TMPDIR TEMP="$work/temp" \
    TESSIVANE_REGISTRY_ROOT="$work/registry" "$app/Tessivane" task </dev/null >/dev/null 2>&1 ||
    status=$?
  t1=$(now)
  if ((status != 0)); then
    echo "bench/latency: Tessivane task failed ($status); log:" >&2
    tail -n 5 "$app/Tessivane.log" >&2
    exit 1
  fi
  diff -r "$release" "$target" >/dev/null || {
    echo "bench/latency: the installed files differ from the release" >&2
    exit 1
  }
  calc "$t1 - $t0"
}

run_curl() { # port extra-options...
  local port=$1 base=$work/curl t0 t1
  shift
  rm -rf "$base" && mkdir -p "$base"
  (cd "$release" && find . -type f -printf '%P\n' | sort) | while IFS= read -r rel; do
    printf 'url = "http://127.0.0.1:%s/Tessivane/Bench/files/%s"\noutput = "%s/%s"\n' \
      "$port" "$rel" "$base" "$rel"
  done >"$work/curl.cfg"
  t0=$(now)
  curl --silent --no-progress-meter --show-error --fail --create-dirs "$@" -K "$work/curl.cfg"
  t1=$(now)
  diff -r "$release" "$base" >/dev/null || {
    echo "bench/latency: curl's files differ from the release" >&2
    exit 1
  }
  calc "$t1 - $t0"
}

printf 'update of %d x 16 KB through a delaying relay on loopback, median of %d:\n' "$count" "$runs"
for delay in "${delays[@]}"; do
  proxy_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  bench_start latency "$work/proxy-$delay.out" python3 "$repo/bench/latency/delay_proxy.py" "$proxy_port" \
    "$server_port" "$delay"
  ours=() seq=() par=()
  for r in $(seq 1 "$runs"); do
    o=$(run_ours "$proxy_port")
    s=$(run_curl "$proxy_port")
    p=$(run_curl "$proxy_port" --parallel --parallel-max 4)
    printf '  %d ms run %d: ours %.2f s, curl %.2f s, curl --parallel %.2f s\n' \
      "$delay" "$r" "$o" "$s" "$p" >&2
    ours+=("$o") seq+=("$s") par+=("$p")
  done
  mo=$(median "${ours[@]}") ms=$(median "${seq[@]}") mp=$(median "${par[@]}")
  printf '  %2d ms one-way: Tessivane task %6.2f s, curl %6.2f s, curl --parallel-max 4 %6.2f s; ours/parallel %.2f (goal at 20 ms: 1.10 or less), sequential/ours %.1f (goal: 3 or more)\n' \
    "$delay" "$mo" "$ms" "$mp" "$(calc "$mo / $mp")" "$(calc "$ms / $mo")"
done
