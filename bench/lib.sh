# Shared by the benchmark scripts: sourced, never run.

# Stops with a line naming the missing tool.
bench_need() { # name tool...
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || {
      echo "bench/$name: $tool is missing (scripts/deps installs it)" >&2
      exit 1
    }
  done
}

# Sets bin to the folder with Tessivane and tessivane-server: BENCH_BIN, else the release build
# (made or brought up to date here).
bench_binaries() { # repo
  if [[ -n ${BENCH_BIN:-} ]]; then
    bin=$BENCH_BIN
  else
    (cd "$1" && cmake --preset release >/dev/null &&
      cmake --build --preset release -j2 --target Tessivane tessivane-server >/dev/null)
    bin=$1/build/release/bin
  fi
}

# Makes the benchmark's own temporary folder `work` (under BENCH_TMP, else TMPDIR, else /tmp).
# It goes at the end, and with it every process whose pid the script adds to `pids`.
bench_workdir() { # name
  work=$(mktemp -d "${BENCH_TMP:-${TMPDIR:-/tmp}}/tessivane-$1.XXXXXX")
  pids=()
  trap bench_cleanup EXIT
  trap "exit 130" INT TERM
}
bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}

# Starts a process that prints a line once it is ready (within 10 s); sets `ready_line` and
# `started` (its pid, also in `pids`).
bench_start() { # name output-file command...
  local name=$1 out=$2
  shift 2
  "$@" >"$out" 2>/dev/null &
  started=$!
  pids+=("$started")
  ready_line=
  for _ in $(seq 1 100); do
    ready_line=$(head -n 1 "$out" 2>/dev/null || true)
    [[ -n $ready_line ]] && return
    sleep 0.1
  done
  echo "bench/$name: $* did not start" >&2
  exit 1
}

# `tessivane-server serve` of `tree` on a free loopback port, its reports into `reports`; sets
# `port`. Its output goes to $work/serve.out.
bench_serve() { # name tree reports
  bench_start "$1" "$work/serve.out" "$bin/tessivane-server" serve --root "$2" \
    --listen 127.0.0.1:0 --reports "$3"
  port=$(sed -n 's|^listening on http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' <<<"$ready_line")
}

now() { date +%s.%N; }
calc() { awk "BEGIN { print $* }"; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
