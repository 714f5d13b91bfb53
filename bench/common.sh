# Shell functions that the benchmarks share, sourced by their scripts:
#   . "$root/bench/common.sh"

# The folder for a benchmark's files: BENCH_TMPDIR, else /dev/shm when it is
# a writable directory (files in memory), else TMPDIR or /tmp.
bench_base() {
  if [ -n "${BENCH_TMPDIR:-}" ]; then
    echo "$BENCH_TMPDIR"
  elif [ -d /dev/shm ] && [ -w /dev/shm ]; then
    echo /dev/shm
  else
    echo "${TMPDIR:-/tmp}"
  fi
}

# Stops the database server whose process is $server, when one runs, and
# waits for it.
stop_server() {
  if [ -n "${server:-}" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
}

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
