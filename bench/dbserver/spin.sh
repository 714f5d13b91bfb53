#!/bin/sh
# Benchmark of the wait before sleeping (the server for a client's next
# request, the client library for its answer), by hand:
#
#   bench/dbserver/spin.sh [build-dir] [users] [rounds]   (defaults: build, 1000, 5)
#
# `tallymill -a' over a node of `users' users (ten services each, as
# bench/tallymill/run.sh makes it) against the stand-in database server,
# with the client and the server on one CPU (both pinned to the same one)
# and on two (both pinned to the same two), each placement run three ways:
#
#   wait     MSQL_SPIN=50 for both: the wait of 50 microseconds, even on one CPU
#   none     MSQL_SPIN=0 for both: no wait, every read sleeps at once
#   chosen   MSQL_SPIN unset: the programs' own choice (no wait on one CPU)
#
# Every run starts from a new database made by `dbserver --init' in memory
# (BENCH_TMPDIR, else /dev/shm when writable, else /tmp); the runs take
# turns, `rounds' of each, their wall times are measured by benchtime, and
# the medians are printed with their ratio to `none' on the same placement.
# The CPUs are the first two of BENCH_CPUS (default: the first two this
# process may use). Nothing is left running; the folder is removed on exit.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build}
users=${2:-1000}
rounds=${3:-5}
case $build in
  /*) bin=$build/bin ;;
  *) bin=$root/$build/bin ;;
esac
for p in tallymill dbserver benchnode benchreplay benchtime; do
  [ -x "$bin/$p" ] || { echo "spin.sh: $bin/$p is missing; build first" >&2; exit 1; }
done
. "$root/bench/common.sh"
command -v taskset >/dev/null || { echo "spin.sh: taskset is needed" >&2; exit 1; }
cpus=${BENCH_CPUS:-$(taskset -pc $$ | sed 's/.*: //')}
# The first two CPUs of a list such as "0-7" or "2,5,6".
set -- $(echo "$cpus" | tr ',' '\n' | awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | head -n 2)
[ $# -eq 2 ] || { echo "spin.sh: two CPUs are needed, BENCH_CPUS has $cpus" >&2; exit 1; }
cpu_a=$1 cpu_b=$2

bench_work spin-bench
bench_node "$work" "$users"
echo "INSERT INTO rates (id,date,name,rate) VALUES (1,20240301,'USD',92.5)" > "$work/setup.sql"

# Wall seconds of one tallymill run: $1 placement (one or two), $2 way.
run() {
  if [ "$1" = one ]; then place=$cpu_a; else place=$cpu_a,$cpu_b; fi
  case $2 in
    wait) spin=50 ;;
    none) spin=0 ;;
    *) spin= ;;
  esac
  rm -rf "$work/data"
  mkdir "$work/data"
  "$bin/dbserver" -D "$work/data" --init bench
  if [ -n "$spin" ]; then export MSQL_SPIN=$spin; else unset MSQL_SPIN; fi
  taskset -c "$place" "$bin/dbserver" -D "$work/data" -s "$work/db.sock" >"$work/server.out" 2>&1 &
  server=$!
  i=0
  while [ ! -S "$work/db.sock" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
  [ -S "$work/db.sock" ] || { echo "spin.sh: the database server did not start" >&2; exit 1; }
  "$bin/benchreplay" "$work/db.sock" bench "$work/setup.sql" >/dev/null
  if ! taskset -c "$place" "$root/scripts/with-etc" "$work/etc/upper" "$work/etc/work" \
      "$bin/benchtime" "$work/time" "$bin/tallymill" -a >"$work/tallymill.out" 2>&1; then
    echo "spin.sh: tallymill failed:" >&2
    cat "$work/tallymill.out" >&2
    exit 1
  fi
  unset MSQL_SPIN
  stop_server
  awk '{ for (i = 1; i < NF; i++) if ($i == "seconds") print $(i + 1) }' "$work/time"
}

echo "== tallymill -a over $users users: the wait before sleeping (CPUs $cpu_a and $cpu_b, medians of $rounds)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-7s %10s %10s\n' placement way seconds "/ none"
for placement in one two; do
  for way in wait none chosen; do : > "$work/$placement.$way"; done
  r=0
  while [ $r -lt "$rounds" ]; do
    # The order turns each round, so that no way always runs first.
    case $((r % 3)) in
      0) ways="wait none chosen" ;;
      1) ways="none chosen wait" ;;
      *) ways="chosen wait none" ;;
    esac
    for way in $ways; do run $placement $way >> "$work/$placement.$way"; done
    r=$((r + 1))
  done
  none=$(median < "$work/$placement.none")
  for way in wait none chosen; do
    awk -v p="$placement CPU" -v w=$way -v s="$(median < "$work/$placement.$way")" -v n="$none" 'BEGIN {
      printf "%-10s %-7s %10.3f %10.2f\n", p, w, s, s / n }'
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
