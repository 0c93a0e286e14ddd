#!/usr/bin/env bash
# Block-level updates against the plain download and against rsync's delta transfer, all in one
# run, on loopback.
#
# Cases (delta/make_data.py makes the files, old and new):
#   scattered  a random file of BENCH_MIB MiB (64) with 64 scattered 4 KB changes and 1 KB
#              inserted near its start;
#   unchanged  the same content republished with a new date;
#   fresh      a new file that shares nothing with the installed one;
#   sqlite     an SQLite database of BENCH_DB_MB MB (50) with 1 % of its rows updated;
#   large      the scattered change in a file of BENCH_LARGE_MIB MiB (256): memory only.
# Each case is published twice as module "Bench" of one file: with chunk lists (delta) and with
# --no-delta (plain), served by nginx with the shipped tessivane-tree.conf, reached directly and
# through bench/latency/delay_proxy.py for each line of BENCH_DELAYS ("0 20 20@12800"): a one-way
# delay in ms with loopback's bandwidth, or with @ a line of that many KB/s each way that all
# connections share (12800: an office's 100 Mbit/s). For
# each, the installed old file is put back and `Tessivane task` (release build, ParallelDownloads
# 4) updates it, alternately from either tree, RUNS times; rsync --no-whole-file fetches the same
# change from an rsync daemon through the same relay. Prints the bytes moved (every byte nginx
# sent and received for the update, the report left out; rsync's own count of both directions),
# the median wall times and ratios, and our peak memory (maximum resident set size).
#
# Goals, reported and not asserted: scattered moves at most 5 % of the file and at most twice
# what rsync moves; unchanged moves nothing but the lists; fresh at most 2 % more than plain; on
# loopback delta at most 1.2 x the plain time; at 20 ms at least 3 x faster than plain; memory
# under 64 MB whatever the file's size.
#
# Usage: bench/delta.sh [runs]      (default 3; builds build/release with `cmake --preset release`)
# Environment: BENCH_MIB, BENCH_DB_MB, BENCH_LARGE_MIB (0: no large case), BENCH_DELAYS,
#              BENCH_CASES (default "scattered unchanged fresh sqlite large"),
#              BENCH_BIN (a folder with Tessivane and tessivane-server instead of the release
#              build), BENCH_TMP (parent of the temporary folder, default $TMPDIR or /tmp).
set -euo pipefail
shopt -s inherit_errexit
runs=${1:-3}
mib=${BENCH_MIB:-64}
db_mb=${BENCH_DB_MB:-50}
large_mib=${BENCH_LARGE_MIB:-256}
read -r -a delays <<<"${BENCH_DELAYS:-0 20 20@12800}"
read -r -a cases <<<"${BENCH_CASES:-scattered unchanged fresh sqlite large}"
repo=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/lib.sh
source "$repo/bench/lib.sh"
bench_need delta python3 nginx rsync /usr/bin/time
bench_binaries "$repo"

bench_workdir delta

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mb() { calc "$1 / 1000000"; }
label() { # delay[@KB/s]
  if [[ $1 == *@* ]]; then
    printf '%s ms, %.0f Mbit/s line' "${1%@*}" "$(calc "${1#*@} * 8 * 1024 / 1000000")"
  else
    printf '%s ms' "$1"
  fi
}

# Starts a process in the background; waits until `probe` succeeds.
start() { # probe command...
  local probe=$1
  shift
  "$@" >"$work/start.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    eval "$probe" && return
    sleep 0.1
  done
  echo "bench/delta: $* did not start:" >&2
  cat "$work/start.out" >&2
  exit 1
}

# --- The files, the trees and their servers ---------------------------------------------------
data=$work/data trees=$work/trees
mkdir -p "$data" "$trees" "$work/rsync"
make() { python3 "$repo/bench/delta/make_data.py" "$@"; }
file_of() { case $1 in sqlite) echo baza.db ;; *) echo dane.bin ;; esac; }
echo "bench/delta: making the files in $work" >&2
for c in "${cases[@]}"; do
  case $c in
    scattered) make scattered "$data/scattered.old" "$data/scattered.new" "$mib" ;;
    unchanged) ;; # scattered.new, dated anew
    fresh) make fresh "$data/fresh.new" "$mib" ;;
    sqlite) make sqlite "$data/sqlite.old" "$data/sqlite.new" "$db_mb" 1 ;;
    large) ((large_mib > 0)) && make scattered "$data/large.old" "$data/large.new" "$large_mib" ;;
  esac
done
old_of() { case $1 in unchanged | fresh) echo "$data/scattered.new" ;; *) echo "$data/$1.old" ;; esac; }
new_of() { case $1 in unchanged) echo "$data/scattered.new" ;; *) echo "$data/$1.new" ;; esac; }

for c in "${cases[@]}"; do
  [[ $c == large && $large_mib -eq 0 ]] && continue
  for kind in delta plain; do
    release=$work/release-$c
    mkdir -p "$release" "$trees/$c-$kind/Tessivane"
    cp "$(new_of "$c")" "$release/$(file_of "$c")"
    touch -d "2026-02-01 12:00" "$release/$(file_of "$c")"
    extra=()
    [[ $kind == plain ]] && extra=(--no-delta)
    "$bin/tessivane-server" publish --root "$trees/$c-$kind" --module Bench --version 2.00 \
      --from "$release" "${extra[@]}" >"$work/publish.out"
    printf '1.00\r\n0\r\n' >"$trees/$c-$kind/Tessivane/Update.ver"
    rm -rf "$release"
  done
  cp "$(new_of "$c")" "$work/rsync/$c"
done

nginx_port=$(free_port)
mkdir -p "$work/nginx/temp"
{
  [[ $(id -u) -eq 0 ]] && echo "user root root;"
  cat <<EOF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  log_format bytes '\$request_length \$bytes_sent "\$request"';
  access_log $work/nginx/bytes.log bytes;
  client_body_temp_path $work/nginx/temp/body;
  proxy_temp_path $work/nginx/temp/proxy;
  fastcgi_temp_path $work/nginx/temp/fastcgi;
  uwsgi_temp_path $work/nginx/temp/uwsgi;
  scgi_temp_path $work/nginx/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nginx_port;
    root $trees;
    include $repo/tools/server/deploy/nginx/tessivane-tree.conf;
  }
}
EOF
} >"$work/nginx/nginx.conf"
start "(exec 3<>/dev/tcp/127.0.0.1/$nginx_port) 2>/dev/null" \
  "$(command -v nginx)" -c "$work/nginx/nginx.conf" -p "$work/nginx"

rsync_port=$(free_port)
printf 'use chroot = no\npid file = %s/rsyncd.pid\n[bench]\n  path = %s/rsync\n  read only = yes\n' \
  "$work" "$work" >"$work/rsyncd.conf"
start "(exec 3<>/dev/tcp/127.0.0.1/$rsync_port) 2>/dev/null" \
  rsync --daemon --no-detach --address=127.0.0.1 --port="$rsync_port" --config="$work/rsyncd.conf"

declare -A relay_web relay_rsync
for d in "${delays[@]}"; do
  for target in web rsync; do
    port=$(free_port)
    [[ $target == web ]] && to=$nginx_port || to=$rsync_port
    line=()
    [[ $d == *@* ]] && line=("${d#*@}" line)
    start "(exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null" \
      python3 "$repo/bench/latency/delay_proxy.py" "$port" "$to" "${d%@*}" "${line[@]}"
    [[ $target == web ]] && relay_web[$d]=$port || relay_rsync[$d]=$port
  done
done

# --- One update of each kind -------------------------------------------------------------------
app=$work/app target=$work/installed
mkdir -p "$app"
mkdir -m 700 "$work/temp" "$work/registry"
cp "$bin/Tessivane" "$app/"

# The installed old file, dated before the release.
install_old() { # case
  rm -rf "$target" && mkdir -p "$target"
  cp "$(old_of "$1")" "$target/$(file_of "$1")"
  touch -d "2026-01-01 12:00" "$target/$(file_of "$1")"
  sync
}

# The new file installed already: an update that only reads the lists.
install_new() { # case
  rm -rf "$target" && mkdir -p "$target"
  cp "$(new_of "$1")" "$target/$(file_of "$1")"
  touch -d "2026-02-01 12:00" "$target/$(file_of "$1")"
}

# Prints: seconds bytes peak-kB
run_ours() { # case kind port
  local c=$1 kind=$2 port=$3 t0 t1 status=0 before
  printf '[Main]\r\nIniVer=2\r\nUpdateServer=3\r\nUpdateServerHTTP=127.0.0.1:%s/%s-%s\r\nLogServer=127.0.0.1:%s\r\nUserID=1234/56\r\nParallelDownloads=4\r\n[0]\r\nID=Bench\r\nActualization=1\r\nProgramDirectory=%s/\r\n' \
    "$port" "$c" "$kind" "$port" "$target" >"$app/Tessivane.ini"
  before=$(wc -l <"$work/nginx/bytes.log")
  t0=$(now)
  env -u DISPLAY -u WAYLAND_DISPLAY -u TMPDIR TEMP="$work/temp" \
    TESSIVANE_REGISTRY_ROOT="$work/registry" \
    /usr/bin/time -v -o "$work/time.txt" "$app/Tessivane" task </dev/null >/dev/null 2>&1 || status=$?
  t1=$(now)
  if ((status != 0)); then
    echo "bench/delta: Tessivane task failed ($status); log:" >&2
    tail -n 5 "$app/Tessivane.log" >&2
    exit 1
  fi
  cmp -s "$(new_of "$c")" "$target/$(file_of "$c")" || {
    echo "bench/delta: the installed $c file differs from the release" >&2
    exit 1
  }
  echo "$(calc "$t1 - $t0") $(tail -n +"$((before + 1))" "$work/nginx/bytes.log" |
    awk '!/log\.php/ { n += $1 + $2 } END { print n + 0 }') $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")"
}

# Prints: seconds bytes
run_rsync() { # case port
  local c=$1 t0 t1 stats
  install_old "$c"
  t0=$(now)
  stats=$(rsync --no-whole-file --stats "rsync://127.0.0.1:$2/bench/$c" "$target/$(file_of "$c")")
  t1=$(now)
  cmp -s "$(new_of "$c")" "$target/$(file_of "$c")" || {
    echo "bench/delta: rsync's $c file differs from the release" >&2
    exit 1
  }
  echo "$(calc "$t1 - $t0") $(awk -F': ' '/^Total bytes (sent|received)/ { gsub(/,/, "", $2); n += $2 } END { print n }' <<<"$stats")"
}

# --- The runs ----------------------------------------------------------------------------------
for c in "${cases[@]}"; do
  [[ $c == large && $large_mib -eq 0 ]] && continue
  size=$(stat -c %s "$(new_of "$c")")
  case $c in
    scattered) what="$mib MiB, 64 x 4 KB changed and 1 KB inserted near the start" ;;
    unchanged) what="$mib MiB, the same bytes republished with a new date" ;;
    fresh) what="$mib MiB, nothing in common with the installed file" ;;
    sqlite) what="SQLite database of $(mb "$size") MB, 1 % of its rows updated" ;;
    large) what="$large_mib MiB, 64 x 4 KB changed and 1 KB inserted near the start" ;;
  esac
  printf '%s (%s):\n' "$c" "$what"
  install_new "$c"
  read -r _ idle _ <<<"$(run_ours "$c" delta "$nginx_port")"
  for d in "${delays[@]}"; do
    [[ $c == large && $d != "${delays[0]}" ]] && continue
    td=() tp=() tr=() peak=0
    for r in $(seq 1 "$runs"); do
      install_old "$c"
      read -r t bd kb <<<"$(run_ours "$c" delta "${relay_web[$d]}")"
      ((kb > peak)) && peak=$kb
      td+=("$t")
      [[ $c == large ]] && continue
      install_old "$c"
      read -r t bp _ <<<"$(run_ours "$c" plain "${relay_web[$d]}")"
      tp+=("$t")
      read -r t br <<<"$(run_rsync "$c" "${relay_rsync[$d]}")"
      tr+=("$t")
      printf '  %s run %d: delta %.2f s, plain %.2f s, rsync %.2f s\n' "$(label "$d")" "$r" \
        "${td[-1]}" "${tp[-1]}" "$t" >&2
    done
    md=$(median "${td[@]}")
    if [[ $c == large ]]; then
      printf '  %s: delta %.2f s, %.2f MB moved (%.2f %% of the file); peak memory %.1f MB (goal: under 64 MB)\n' \
        "$(label "$d")" "$md" "$(mb "$bd")" "$(calc "100 * $bd / $size")" "$(calc "$peak / 1024")"
      continue
    fi
    mp=$(median "${tp[@]}") mr=$(median "${tr[@]}")
    printf '  %s: delta %.2f s, plain %.2f s, rsync %.2f s; delta/plain %.2f, plain/delta %.1f; peak memory %.1f MB\n' \
      "$(label "$d")" "$md" "$mp" "$mr" "$(calc "$md / $mp")" "$(calc "$mp / $md")" "$(calc "$peak / 1024")"
  done
  [[ $c == large ]] && continue
  printf '  bytes: delta %.3f MB (%.2f %% of the file), plain %.3f MB, rsync %.3f MB; delta/rsync %.2f, delta/plain %.4f; the lists alone %.1f KB, so the file cost delta %.1f KB\n' \
    "$(mb "$bd")" "$(calc "100 * $bd / $size")" "$(mb "$bp")" "$(mb "$br")" "$(calc "$bd / $br")" \
    "$(calc "$bd / $bp")" "$(calc "$idle / 1000")" "$(calc "($bd - $idle) / 1000")"
done
printf 'goals: scattered at most 5 %% of the file and delta/rsync 2.0 or less; unchanged nothing but the lists; fresh delta/plain 1.02 or less; delta/plain 1.20 or less on loopback (0 ms); plain/delta 3 or more at 20 ms on a line of limited bandwidth; memory under 64 MB\n'
