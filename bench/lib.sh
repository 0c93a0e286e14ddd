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
