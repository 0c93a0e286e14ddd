#!/usr/bin/env bash
# Fetching over HTTP on loopback: many small files and one large file through our HTTP client
# (bench_transfer: one client, one kept-alive connection, progress events on) against one curl
# process fetching the same URLs one after another on its reused connection, both from the same
# tessivane-server in the same run. Rounds alternate which side goes first; the table gives the
# medians, the ratio ours/curl per size class and the peak memory of each side.
#
# Usage: bench/transfer.sh [build-dir] [rounds] [small-files] [small-kb] [large-mb]
# Defaults: build/bench-release, 3 rounds, 2000 files of 16 KB, one file of 200 MB. The data
# lives in a temporary folder under $TMPDIR (default /tmp), removed at the end; TMPDIR=/dev/shm
# keeps the disk out of the figures.
set -euo pipefail
build=${1:-build/bench-release}
rounds=${2:-3}
small_count=${3:-2000}
small_kb=${4:-16}
large_mb=${5:-200}
here=$(cd "$(dirname "$0")/.." && pwd)

for tool in curl /usr/bin/time cmp; do
    command -v "$tool" >/dev/null || { echo "transfer.sh: $tool is missing (scripts/deps)" >&2; exit 2; }
done

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSIVANE_GUI=OFF >/dev/null
cmake --build "$build" -j2 --target bench_transfer tessivane-server >/dev/null
bench="$build/bin/bench_transfer"
server="$build/bin/tessivane-server"

work=$(mktemp -d "${TMPDIR:-/tmp}/tsv-bench-transfer.XXXXXX")
server_pid=
cleanup() {
    if [[ -n $server_pid ]]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The served tree: random bytes, so that nothing on the way can shrink them.
echo "making $small_count files of $small_kb KB and one of $large_mb MB in $work..." >&2
mkdir -p "$work/root/small" "$work/root/large" "$work/out"
head -c $((small_count * small_kb * 1024)) /dev/urandom |
    (cd "$work/root/small" && split -b $((small_kb * 1024)) -a 6 -d - s)
head -c $((large_mb * 1024 * 1024)) /dev/urandom >"$work/root/large/large.bin"

mkfifo "$work/server.fifo"
"$server" serve --root "$work/root" --listen 127.0.0.1:0 >"$work/server.fifo" 2>/dev/null &
server_pid=$!
exec 3<"$work/server.fifo"
read -r -t 10 first_line <&3 || { echo "transfer.sh: the server did not start" >&2; exit 2; }
port=${first_line##*:}
port=${port%/}
address="127.0.0.1:$port"

# Per class: a list for bench_transfer (path, tab, size) and a curl config of url/output pairs.
make_inputs() { # class folder
    local class=$1 folder=$2 name size
    : >"$work/$class.list"
    : >"$work/$class.curl"
    for file in "$work/root/$folder"/*; do
        name=${file##*/}
        size=$(stat -c %s "$file")
        printf '/%s/%s\t%s\n' "$folder" "$name" "$size" >>"$work/$class.list"
        printf 'url = "http://%s/%s/%s"\noutput = "%s/out/%s"\n' \
            "$address" "$folder" "$name" "$work" "$name" >>"$work/$class.curl"
    done
}
make_inputs small small
make_inputs large large

now() { echo "$EPOCHREALTIME"; }

# Runs one side on one class with an empty output folder; sets s (seconds), k (peak KB) and c
# (connections opened). Runs in this shell, so that a failed fetch ends the script.
run_side() { # side class
    local side=$1 class=$2 t0 t1 connections
    rm -rf "$work/out"
    mkdir "$work/out"
    t0=$(now)
    if [[ $side == curl ]]; then
        # Sequential (no -Z), one process, so one connection carries on as long as the server
        # keeps it open.
        /usr/bin/time -f %M -o "$work/rss" \
            curl --silent --show-error --fail --write-out '%{num_connects}\n' \
            --config "$work/$class.curl" >"$work/side.out"
        t1=$(now)
        connections=$(awk '{ n += $1 } END { print n }' "$work/side.out")
    else
        /usr/bin/time -f %M -o "$work/rss" \
            "$bench" "$address" "$work/$class.list" "$work/out" >"$work/side.out"
        t1=$(now)
        connections=$(sed -n 's/.*connections=\([0-9]*\).*/\1/p' "$work/side.out")
    fi
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    k=$(tail -n1 "$work/rss")
    c=$connections
}

verify() { # side class folder
    if ! diff -rq "$work/root/$3" "$work/out" >/dev/null; then
        echo "transfer.sh: $1 fetched different files for $2" >&2
        exit 1
    fi
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A times rss conns
for ((r = 1; r <= rounds; r++)); do
    if ((r % 2)); then order=(curl ours); else order=(ours curl); fi
    for class in small large; do
        for side in "${order[@]}"; do
            run_side "$side" "$class"
            ((r == 1)) && verify "$side" "$class" "$class"
            times[$side.$class]+="$s "
            rss[$side.$class]+="$k "
            conns[$side.$class]=$c
            echo "round $r $class $side: $s s, peak $((k / 1024)) MB, $c connections" >&2
        done
    done
done

echo
printf 'HTTP on loopback, tessivane-server, median of %d rounds (alternating order)\n' "$rounds"
printf '%-18s %10s %10s %10s %14s %14s %12s\n' class "curl s" "ours s" ours/curl \
    "ours peak MB" "curl peak MB" connections
for class in small large; do
    if [[ $class == small ]]; then label="$small_count x $small_kb KB"; else label="1 x $large_mb MB"; fi
    # shellcheck disable=SC2086
    c=$(median ${times[curl.$class]})
    # shellcheck disable=SC2086
    o=$(median ${times[ours.$class]})
    # shellcheck disable=SC2086
    ok=$(printf '%s\n' ${rss[ours.$class]} | sort -g | tail -n1)
    # shellcheck disable=SC2086
    ck=$(printf '%s\n' ${rss[curl.$class]} | sort -g | tail -n1)
    awk -v l="$label" -v c="$c" -v o="$o" -v ok="$ok" -v ck="$ck" \
        -v cc="${conns[curl.$class]}" -v oc="${conns[ours.$class]}" \
        'BEGIN { printf "%-18s %10.3f %10.3f %10.2f %14.1f %14.1f %12s\n",
                 l, c, o, o / c, ok / 1024, ck / 1024, oc "/" cc }'
done
echo "goals: ours/curl at most 1.20 for both classes; ours under 64 MB peak for the large file"
echo "connections: opened by ours/curl in the last round; more than 1 means the server closed"
echo "kept-alive connections, which costs both sides alike"
