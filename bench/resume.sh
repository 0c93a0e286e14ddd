#!/usr/bin/env bash
# Downloads that break off: bytes moved by the updater against `curl -C -` restarted by hand.
#
# Publishes one module ("Bench") of one random file of 200 MB, signed, serves it with
# `tessivane-server serve` on 127.0.0.1 behind a relay (bench/resume/cut_relay.py) that counts
# every byte the server sends and breaks connections at given marks, then measures:
#   cuts:   the connection cut at 30% and again at 80% of the file.
#           ours:     one `Tessivane task`, which goes on from its bytes within the run;
#           baseline: `curl -o` and then `curl -C - -o` started again by hand after each break,
#                     until the file is whole.
#   killed: `Tessivane task` killed (SIGKILL) once 50% of the file is in its staged copy, then run
#           again through a fresh relay: the second run's bytes; the baseline is the file's size
#           less what the first run wrote (what `curl -C -` would still fetch).
# Prints the bytes each moved as a multiple of the file's size. Goals, reported and not asserted:
# 1.05 or less with the cuts, 0.55 or less for the run after the kill. All data lives in a
# temporary folder removed at exit.
#
# Usage: bench/resume.sh          (builds build/release with `cmake --preset release`)
# Environment: BENCH_TMP (parent of the temporary folder, default $TMPDIR or /tmp),
#              BENCH_BIN (a folder with Tessivane and tessivane-server instead of the release build).
set -euo pipefail
shopt -s inherit_errexit
repo=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/lib.sh
source "$repo/bench/lib.sh"
bench_need resume curl python3
bench_binaries "$repo"

bench_workdir resume

stop() { # pid
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# --- The release and its server ---------------------------------------------------------------
size=$((200 * 1024 * 1024))
release=$work/release
mkdir -p "$release"
echo "bench/resume: making the release (1 x 200 MB) in $work" >&2
head -c "$size" /dev/urandom >"$release/big.bin"
touch -d "2026-01-10 12:00" "$release/big.bin"
tree=$work/tree
mkdir -p "$tree/Tessivane" "$work/reports"
"$bin/tessivane-server" keygen --secret-key "$work/maker.key" --public-key "$work/maker.pub" \
  >/dev/null
"$bin/tessivane-server" publish --root "$tree" --module Bench --version 1.00 --from "$release" \
  --secret-key "$work/maker.key" >/dev/null
printf '1.00\r\n0\r\n' >"$tree/Tessivane/Update.ver"
bench_serve resume "$tree" "$work/reports"
server_port=$port

relay() { # stats-file relay-options...; sets relay_port and relay_pid
  local stats=$1
  shift
  bench_start resume "$stats.out" python3 "$repo/bench/resume/cut_relay.py" 0 "$server_port" "$stats" "$@"
  relay_port=${ready_line#ready }
  relay_pid=$started
}
moved() { cat "$1"; }

app=$work/app
target=$work/installed
mkdir -p "$app"
mkdir -m 700 "$work/temp" "$work/registry"
cp "$bin/Tessivane" "$app/"
# The report goes straight to the server: only the update's own bytes pass the relay.
configure() { # port
  printf '[Main]\r\nIniVer=2\r\nUpdateServer=3\r\nUpdateServerHTTP=127.0.0.1:%s\r\nLogServer=127.0.0.1:%s\r\nUserID=1234/56\r\nUpdatePublicKey=%s\r\n[0]\r\nID=Bench\r\nActualization=1\r\nProgramDirectory=%s/\r\n' \
    "$1" "$server_port" "$(sed -n 2p "$work/maker.pub")" "$target" >"$app/Tessivane.ini"
}
tessivane() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u TMPDIR TEMP="$work/temp" \
    TESSIVANE_REGISTRY_ROOT="$work/registry" "$app/Tessivane" task </dev/null >/dev/null 2>&1
}
check_whole() { # file
  cmp -s "$release/big.bin" "$1" || {
    echo "bench/resume: $1 differs from the release" >&2
    tail -n 5 "$app/Tessivane.log" >&2
    exit 1
  }
}

# --- Cut at 30% and 80% -----------------------------------------------------------------------
cuts=(--cut $((size * 3 / 10)) --cut $((size * 8 / 10)))
relay "$work/ours-cuts" "${cuts[@]}"
configure "$relay_port"
rm -rf "$target" "$work/registry"/* && mkdir -p "$target"
tessivane || {
  echo "bench/resume: Tessivane task failed; log:" >&2
  tail -n 5 "$app/Tessivane.log" >&2
  exit 1
}
check_whole "$target/big.bin"
ours_cuts=$(moved "$work/ours-cuts")
stop "$relay_pid"

relay "$work/curl-cuts" "${cuts[@]}"
url="http://127.0.0.1:$relay_port/Tessivane/Bench/files/big.bin"
curl_runs=1
curl --silent --fail -o "$work/curl.bin" "$url" || {
  until curl --silent --fail -C - -o "$work/curl.bin" "$url"; do
    curl_runs=$((curl_runs + 1))
    ((curl_runs < 10)) || exit 1
  done
  curl_runs=$((curl_runs + 1))
}
check_whole "$work/curl.bin"
curl_cuts=$(moved "$work/curl-cuts")
stop "$relay_pid"

# --- Killed at 50%, then run again ------------------------------------------------------------
rm -rf "$target" "$work/registry"/* && mkdir -p "$target"
relay "$work/ours-first" --hold $((size / 2))
configure "$relay_port"
tessivane &
run_pid=$!
for _ in $(seq 1 600); do
  [[ -e $work/ours-first.held ]] && break
  sleep 0.1
done
# Killed once the held bytes are in the staged copy (less the reply's header).
copy=
for _ in $(seq 1 600); do
  copy=$(find "$target" -name '.big.bin.tsv-??????' -size +$((size / 2 / 1024 - 64))k | head -n 1)
  [[ -n $copy ]] && break
  sleep 0.1
done
kill -KILL "$run_pid" 2>/dev/null || true
wait "$run_pid" 2>/dev/null || true
[[ -n $copy ]] || {
  echo "bench/resume: the first run never wrote half the file" >&2
  exit 1
}
kept=$(stat -c %s "$copy")
stop "$relay_pid"

relay "$work/ours-second"
configure "$relay_port"
tessivane || {
  echo "bench/resume: the run after the kill failed; log:" >&2
  tail -n 5 "$app/Tessivane.log" >&2
  exit 1
}
check_whole "$target/big.bin"
ours_second=$(moved "$work/ours-second")
stop "$relay_pid"

printf 'a 200 MB file over loopback, signed (every byte hashed), bytes the server sent:\n'
printf '  cut at 30%% and 80%%:  Tessivane task %.3f x the file, curl -C - %.3f x (%d starts by hand)   (goal: 1.05 or less)\n' \
  "$(calc "$ours_cuts / $size")" "$(calc "$curl_cuts / $size")" "$curl_runs"
printf '  killed at 50%%:       the next Tessivane task %.3f x the file (%.3f x kept by the killed run; curl -C - would fetch %.3f x)   (goal: 0.55 or less)\n' \
  "$(calc "$ours_second / $size")" "$(calc "$kept / $size")" "$(calc "($size - $kept) / $size")"
