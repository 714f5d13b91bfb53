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

# Makes the benchmark's folder $work (NAME.XXXXXX in bench_base), removed
# with the database server stopped when the script ends.
bench_work() {
  work=$(mktemp -d "$(bench_base)/$1.XXXXXX")
  server=
  trap 'stop_server; rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
}

# A node of USERS users with ten services each in DIR (made by benchnode):
# DIR/home, DIR/mail for its mails, and its main configuration in
# DIR/etc/upper, for scripts/with-etc, naming the database server on
# DIR/db.sock and its database bench. Needs $bin and $root.
bench_node() {
  mkdir -p "$1/mail" "$1/etc/upper" "$1/etc/work"
  "$bin/benchnode" "$1/home" "$2"
  cat > "$1/etc/upper/korvix-1.3.conf" <<CONF
home-dir $1/home
domain @node.example
sql-socket $1/db.sock
sql-database bench
mailer $root/platform/mailcapture/capture-mail $1/mail -f%s
language en
taxes 0.2
currency-precision 0.01
CONF
}
