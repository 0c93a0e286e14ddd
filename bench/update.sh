#!/usr/bin/env bash
# End-to-end unattended update against a curl-and-unzip baseline, measured in the same run.
#
# Publishes one module ("Bench") of 2,000 files of 16 KB in 20 folders (500 of them compressible
# text, packed by `tessivane-server publish --pack auto`; 1,500 random, sent plain) and one random
# file of 200 MB, signed (manifest and modules list), serves it with `tessivane-server serve` on
# 127.0.0.1, then times, alternately:
#   ours:     `Tessivane task` (release build) installing the module into an empty folder, with
#             every file verified (UpdatePublicKey set: the signatures checked, each download's
#             SHA-256 computed as it is written); BENCH_UNSIGNED=1 publishes and runs without;
#   baseline: one `curl` process fetching the same server files one after another over one
#             keep-alive connection (a -K config of url/output pairs), then `unzip` of the packed
#             files into place (one unzip per folder, which unpacks each archive beside itself).
# Prints both times (best of RUNS), the ratio ours/baseline, the median of the per-run ratios and
# our peak memory (maximum resident set size from /usr/bin/time -v). Goals, reported and not
# asserted: ratio within 1.1, peak memory under 64 MB. The updater flushes a module's files to the disk before they replace the installed
# ones (one sync per module), the baseline does not; a second baseline figure adds a flush
# (`sync -d` of each file) for comparison. All data lives
# in a temporary folder removed at exit.
#
# Usage: bench/update.sh [runs]       (default 3; builds build/release with `cmake --preset release`)
# Environment: BENCH_TMP (parent of the temporary folder, default $TMPDIR or /tmp),
#              BENCH_UNSIGNED=1 (an unsigned tree, no verification),
#              BENCH_BIN (a folder with Tessivane and tessivane-server instead of the release build).
set -euo pipefail
shopt -s inherit_errexit
runs=${1:-3}
repo=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=bench/lib.sh
source "$repo/bench/lib.sh"
bench_need update curl unzip /usr/bin/time
bench_binaries "$repo"

work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/tessivane-bench.XXXXXX")
server_pid=
cleanup() {
  if [[ -n $server_pid ]]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM

# --- The release ------------------------------------------------------------------------------
echo "bench/update: making the release (2,000 x 16 KB + 200 MB) in $work" >&2
release=$work/release
for d in $(seq -w 0 19); do mkdir -p "$release/d$d"; done
python3 - "$release" <<'EOF'
import os, sys
root = sys.argv[1]
for i in range(2000):
    path = os.path.join(root, "d%02d" % (i % 20), "f%04d.dat" % i)
    if i % 4 == 0:  # compressible: packs well
        line = ("%04d;record of the benchmark release;" % i).encode()
        data = (line * (16384 // len(line) + 1))[:16384]
    else:
        data = os.urandom(16384)
    with open(path, "wb") as f:
        f.write(data)
EOF
head -c $((200 * 1024 * 1024)) /dev/urandom >"$release/big.bin"
touch -d "2026-01-10 12:00" "$release"/d*/* "$release/big.bin"

tree=$work/tree
mkdir -p "$tree/Tessivane" "$work/reports"
signing=() key_line=
if [[ ${BENCH_UNSIGNED:-0} != 1 ]]; then
  "$bin/tessivane-server" keygen --secret-key "$work/maker.key" --public-key "$work/maker.pub" \
    >/dev/null
  signing=(--secret-key "$work/maker.key")
  key_line="UpdatePublicKey=$(sed -n 2p "$work/maker.pub")"
fi
"$bin/tessivane-server" publish --root "$tree" --module Bench --version 1.00 --from "$release" \
  --pack auto "${signing[@]}" >/dev/null
# The server offers the running updater's own version: no self-update.
printf '1.00\r\n0\r\n' >"$tree/Tessivane/Update.ver"
files=$tree/Tessivane/Bench/files
packed=$(find "$files" -name '*.zip' | wc -l)
plain=$(find "$files" -type f ! -name '*.zip' | wc -l)
echo "bench/update: published $plain plain and $packed packed files" >&2

"$bin/tessivane-server" serve --root "$tree" --listen 127.0.0.1:0 --reports "$work/reports" \
  >"$work/serve.out" 2>/dev/null &
server_pid=$!
port=
for _ in $(seq 1 100); do
  # (The server's shell may not have made the file yet.)
  port=$(sed -n '1s|^listening on http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' "$work/serve.out" 2>/dev/null ||
    true)
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || {
  echo "bench/update: the server did not start" >&2
  exit 1
}

# --- Ours --------------------------------------------------------------------------------------
app=$work/app
target=$work/installed
mkdir -p "$app"
mkdir -m 700 "$work/temp" "$work/registry"
cp "$bin/Tessivane" "$app/"
printf '[Main]\r\nIniVer=2\r\nUpdateServer=3\r\nUpdateServerHTTP=127.0.0.1:%s\r\nLogServer=127.0.0.1:%s\r\nUserID=1234/56\r\n%s\r\n[0]\r\nID=Bench\r\nActualization=1\r\nProgramDirectory=%s/\r\n' \
  "$port" "$port" "$key_line" "$target" >"$app/Tessivane.ini"

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }

run_ours() { # prints: seconds peak-kB
  rm -rf "$target" && mkdir -p "$target"
  sync
  local t0 t1 status=0
  t0=$(now)
  env -u DISPLAY -u WAYLAND_DISPLAY -u TMPDIR TEMP="$work/temp" \
    TESSIVANE_REGISTRY_ROOT="$work/registry" \
    /usr/bin/time -v -o "$work/time.txt" "$app/Tessivane" task </dev/null >/dev/null 2>&1 || status=$?
  t1=$(now)
  if ((status != 0)); then
    echo "bench/update: Tessivane task failed ($status); log:" >&2
    tail -n 5 "$app/Tessivane.log" >&2
    exit 1
  fi
  echo "$(calc "$t1 - $t0") $(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")"
}

# --- Baseline ----------------------------------------------------------------------------------
base=$work/baseline
config=$work/curl.cfg
zipdirs=$work/zipdirs.txt
: >"$config"
while IFS= read -r rel; do
  printf 'url = "http://127.0.0.1:%s/Tessivane/Bench/files/%s"\noutput = "%s/%s"\n' \
    "$port" "$rel" "$base" "$rel" >>"$config"
done < <(cd "$files" && find . -type f -printf '%P\n' | sort)
# Packed files are fetched beside their place, unpacked into place, then removed.
(cd "$files" && find . -type f -name '*.zip' -printf '%h\n' | sort -u) >"$zipdirs"

run_baseline() { # prints: seconds, seconds-with-every-file-flushed
  rm -rf "$base" && mkdir -p "$base"
  sync
  local t0 t1 t2 dir
  t0=$(now)
  curl --silent --show-error --fail --create-dirs -K "$config"
  # One unzip per folder: it takes a pattern of archives and unpacks each beside itself.
  while IFS= read -r dir; do
    # (It tells the count of archives on stderr even when quiet.)
    (cd "$base/$dir" && unzip -qq -o '*.zip' >/dev/null 2>"$work/unzip.err" && rm -f -- ./*.zip) ||
      { cat "$work/unzip.err" >&2; exit 1; }
  done <"$zipdirs"
  t1=$(now)
  # For comparison only: the updater's files reach the disk before they count as installed;
  # this is what flushing costs the baseline.
  find "$base" -type f -print0 | xargs -0 sync -d --
  t2=$(now)
  echo "$(calc "$t1 - $t0") $(calc "$t2 - $t0")"
}

# Both must install the same files.
check_same() { # dir
  diff -r "$release" "$1" >/dev/null || {
    echo "bench/update: $1 differs from the release" >&2
    exit 1
  }
}

best_ours= best_base= best_flushed= peak=0 ratios=()
for r in $(seq 1 "$runs"); do
  baseline=$(run_baseline)
  read -r b bf <<<"$baseline"
  check_same "$base"
  ours=$(run_ours)
  read -r o kb <<<"$ours"
  check_same "$target"
  printf 'run %d: ours %.2f s (peak %d KB), baseline %.2f s (%.2f s with every file flushed)\n' \
    "$r" "$o" "$kb" "$b" "$bf" >&2
  if [[ -z $best_ours ]] || (($(calc "$o < $best_ours"))); then best_ours=$o; fi
  if [[ -z $best_base ]] || (($(calc "$b < $best_base"))); then best_base=$b; fi
  if [[ -z $best_flushed ]] || (($(calc "$bf < $best_flushed"))); then best_flushed=$bf; fi
  if ((kb > peak)); then peak=$kb; fi
  ratios+=("$(calc "$o / $b")")
done
# Ours and the baseline alternate, so each run's ratio saw the same state of the machine; the
# median of those ratios is the figure least moved by a busy neighbour.
median_ratio=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')

printf 'update of 2,000 x 16 KB (%d packed) + 1 x 200 MB over loopback, %s, best of %d:\n' \
  "$packed" "$([[ -n $key_line ]] && echo "every file verified" || echo "unsigned")" "$runs"
printf '  Tessivane task      %6.2f s\n' "$best_ours"
printf '  curl + unzip        %6.2f s\n' "$best_base"
printf '  ratio ours/baseline %6.2f   (of the best times; goal: 1.10 or less)\n' "$(calc "$best_ours / $best_base")"
printf '  median of the per-run ratios %.2f\n' "$median_ratio"
printf '  for comparison: curl + unzip + flush of every file %.2f s, ratio %.2f\n' \
  "$best_flushed" "$(calc "$best_ours / $best_flushed")"
printf '  peak memory (ours)  %6.1f MB (goal: under 64 MB)\n' "$(calc "$peak / 1024")"
