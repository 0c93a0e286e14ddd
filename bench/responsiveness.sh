#!/usr/bin/env bash
# How long the wizard's window goes without a turn of its event loop while a large download runs,
# and how soon "Wyjście" ends the program in the middle of one.
#
# Publishes one module ("Bench") of one random file of 200 MB, signed (every byte hashed as it
# arrives), serves it with `tessivane-server serve` on 127.0.0.1 and runs the wizard (release
# build) on a virtual display of its own (Xvfb), driven by xdotool:
#   gaps: with TESSIVANE_LOOP_PROBE set, the window notes the longest time between two ticks of a
#         5 ms timer for each status line it shows. Enter compares; while the results wait, two
#         `sha256sum` of the 200 MB file load the machine as the download will (the baseline: the
#         window with nothing to do on a machine as busy); Enter downloads and installs, Enter
#         ends.
#   exit: the same download through a relay of 20 MB/s (latency/delay_proxy.py, so that it is
#         still under way), "Wyjście" pressed and the question answered "Tak"; the time from the
#         key to the end of the process.
# Prints each run's figures (with the 99th percentile of the gaps) and, for the worst of RUNS runs,
# the longest gap while waiting, while downloading and while installing, the ratio
# download/waiting, and the exit times. What the machine's own load costs the window shows in the
# baseline. Goals, reported and not asserted: the longest gap during the download at most 50 ms;
# the exit within 1 s.
#
# Usage: bench/responsiveness.sh [runs]   (default 3; builds build/release with `cmake --preset release`)
# Environment: BENCH_BIN (a folder with Tessivane and tessivane-server instead of the release build),
#              BENCH_TMP (parent of the temporary folder, default $TMPDIR or /tmp).
set -euo pipefail
shopt -s inherit_errexit
runs=${1:-3}
repo=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/lib.sh
source "$repo/bench/lib.sh"
bench_need responsiveness Xvfb xdotool python3
bench_binaries "$repo"

bench_workdir responsiveness
fail() {
  echo "bench/responsiveness: $*" >&2
  exit 1
}

# --- The release, its server, the updater and a display --------------------------------------
echo "bench/responsiveness: making the release (1 x 200 MB) in $work" >&2
mkdir -p "$work/release" "$work/tree/Tessivane" "$work/reports"
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/release/big.bin"
touch -d "2026-01-10 12:00" "$work/release/big.bin"
"$bin/tessivane-server" keygen --secret-key "$work/maker.key" --public-key "$work/maker.pub" \
  >/dev/null
"$bin/tessivane-server" publish --root "$work/tree" --module Bench --version 1.00 \
  --from "$work/release" --pack none --secret-key "$work/maker.key" >/dev/null
printf '1.00\r\n0\r\n' >"$work/tree/Tessivane/Update.ver"

"$bin/tessivane-server" serve --root "$work/tree" --listen 127.0.0.1:0 --reports "$work/reports" \
  >"$work/serve.out" 2>"$work/serve.log" &
pids+=($!)
port=
for _ in $(seq 1 100); do
  port=$(sed -n '1s|^listening on http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' "$work/serve.out" 2>/dev/null ||
    true)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || fail "the server did not start"

relay_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 "$repo/bench/latency/delay_proxy.py" "$relay_port" "$port" 0 20480 >"$work/relay.out" &
pids+=($!)
for _ in $(seq 1 100); do
  grep -q ready "$work/relay.out" && break
  sleep 0.1
done
grep -q ready "$work/relay.out" || fail "the relay did not start"

target=$work/installed
mkdir -m 700 "$work/temp" "$work/registry"
# The updater once straight to the server, once through the relay.
install_updater() { # folder server-port
  mkdir -p "$1"
  cp "$bin/Tessivane" "$1/"
  printf '[Main]\r\nIniVer=2\r\nUpdateServer=3\r\nUpdateServerHTTP=127.0.0.1:%s\r\nLogServer=127.0.0.1:%s\r\nUserID=1234/56\r\nUpdatePublicKey=%s\r\n[0]\r\nID=Bench\r\nActualization=1\r\nProgramDirectory=%s/\r\n' \
    "$2" "$port" "$(sed -n 2p "$work/maker.pub")" "$target" >"$1/Tessivane.ini"
}
install_updater "$work/app" "$port"
install_updater "$work/app-relayed" "$relay_port"

Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

requests() { grep -cF "$1" "$work/serve.log" || true; }
# Waits up to 120 s for a command to succeed.
wait_for() { # what command...
  local what=$1
  shift
  for _ in $(seq 1 1200); do
    "$@" && return 0
    sleep 0.1
  done
  fail "waited in vain for $what"
}
more_than() { (($(requests "$2") > $1)); }
window() { # title [except]: a visible window of that title, once it is there
  local id
  for _ in $(seq 1 300); do
    while read -r id; do
      [[ -n $id && $id != "${2:-}" ]] && {
        echo "$id"
        return 0
      }
    done < <(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true)
    sleep 0.1
  done
  fail "no window \"$1\""
}
press() { # window keys...
  xdotool windowfocus --sync "$1"
  shift
  xdotool key "$@"
}
updater=
start_updater() { # folder extra-environment...
  local folder=$1
  shift
  rm -rf "$target" && mkdir -p "$target"
  env TEMP="$work/temp" TESSIVANE_REGISTRY_ROOT="$work/registry" "$@" "$folder/Tessivane" \
    </dev/null >>"$work/updater.out" 2>&1 &
  updater=$!
}
ended() { ! kill -0 "$updater" 2>/dev/null; }
# The wizard's results, once compared (it opens without the prompt: the module names no program).
compare() {
  local main asked
  main=$(window Tessivane)
  asked=$(requests /Tessivane/Bench/index.tsd)
  press "$main" Return
  wait_for "the comparison" more_than "$asked" /Tessivane/Bench/index.tsd
  echo "$main"
}
# What the probe noted under a status line: longest gap, 99th percentile (ms), gaps over 50 ms.
gap() { # file status
  awk -F'\t' -v s="$2" '$5 == s { print $1, $2, $3; found = 1 } END { if (!found) print "nan nan nan" }' "$1"
}

worst_wait=0 worst_download=0 worst_install=0 exits=() lates=()
for r in $(seq 1 "$runs"); do
  # --- Gaps ------------------------------------------------------------------------------------
  probe=$work/probe-$r.txt
  start_updater "$work/app" TESSIVANE_LOOP_PROBE="$probe"
  main=$(compare)
  sha256sum "$work/release/big.bin" >/dev/null &
  sha256sum "$work/release/big.bin" >/dev/null
  wait $!
  reported=$(requests /Tessivane/log.php)
  downloads=$(requests /Tessivane/Bench/files/big.bin)
  press "$main" Return
  wait_for "the download" more_than "$downloads" /Tessivane/Bench/files/big.bin
  wait_for "the report" more_than "$reported" /Tessivane/log.php
  press "$main" Return
  wait_for "the end of the run" ended
  wait "$updater" || fail "the wizard failed ($(tail -n 3 "$work/updater.out"))"
  cmp -s "$work/release/big.bin" "$target/big.bin" || fail "the file was not installed"
  read -r waiting waiting99 _ <<<"$(gap "$probe" "Oczekiwanie na decyzję użytkownika...")"
  read -r download download99 late <<<"$(gap "$probe" "Trwa pobieranie składników...")"
  read -r install _ _ <<<"$(gap "$probe" "Trwa instalowanie składników...")"
  lates+=("$late")

  # --- Exit ------------------------------------------------------------------------------------
  start_updater "$work/app-relayed"
  main=$(compare)
  downloads=$(requests /Tessivane/Bench/files/big.bin)
  press "$main" Return
  wait_for "the download" more_than "$downloads" /Tessivane/Bench/files/big.bin
  press "$main" alt+w
  question=$(window Tessivane "$main")
  xdotool windowfocus --sync "$question"
  t0=$(now)
  xdotool key Return
  while ! ended; do sleep 0.01; done
  t1=$(now)
  wait "$updater" || true
  [[ ! -e $target/big.bin ]] || fail "the exit left the file installed"
  exit_ms=$(calc "($t1 - $t0) * 1000")
  exits+=("$exit_ms")

  printf 'run %d: longest gap waiting %s ms (99%%: %s), downloading %s ms (99%%: %s, %s over 50 ms), installing %s ms; exit %.0f ms\n' \
    "$r" "$waiting" "$waiting99" "$download" "$download99" "$late" "$install" "$exit_ms" >&2
  worst_wait=$(calc "($waiting > $worst_wait) ? $waiting : $worst_wait")
  worst_download=$(calc "($download > $worst_download) ? $download : $worst_download")
  worst_install=$(calc "($install > $worst_install) ? $install : $worst_install")
done
worst_exit=$(printf '%s\n' "${exits[@]}" | sort -g | tail -n 1)

printf 'the wizard'"'"'s event loop during an update of 1 x 200 MB over loopback (every byte verified), worst of %d:\n' "$runs"
printf '  longest gap, nothing to do on a machine as busy (baseline) %6.1f ms\n' "$worst_wait"
printf '  longest gap, downloading                                   %6.1f ms (goal: 50 ms or less; gaps over 50 ms per run: %s)\n' \
  "$worst_download" "${lates[*]}"
printf '  longest gap, installing                                    %6.1f ms\n' "$worst_install"
printf '  ratio downloading/baseline                                 %6.2f\n' "$(calc "$worst_download / $worst_wait")"
printf '  "Wyjście", "Tak" in the middle of the download to the end of the process: longest %.0f ms (goal: 1000 ms or less)\n' "$worst_exit"
