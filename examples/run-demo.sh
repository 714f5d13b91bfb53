#!/bin/sh
# The main job on the sample node: the users listed, a month of mail traffic
# measured into per-user counter files, the month's US dollar rate stored, the
# month priced as text lines, then the README's monthly run: the customers not
# closed priced into table `statistic` and charged, their counter files put
# aside; two payments booked into the users' accounts; then the customer pages
# of two users served by lighttpd through webtally, and one of them rendered
# by a headless browser.
#
# Everything happens in a temporary folder: a copy of examples/node as the
# home directory, the stand-in database server on its own UNIX socket, a
# mailer that keeps each mail as a file, and the main configuration, which the
# programs see through an overlay over /etc in a private mount namespace. The
# pages and the screenshot are kept in BUILD/demo.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
bin=$root/$build/bin
work=$(mktemp -d /tmp/korvix-demo.XXXXXX)
server=
web=

# Stops a background server by its process id (none when empty).
stop() {
  if [ -n "$1" ]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}

# Stops lighttpd. The demo's job is with-etc, which ends, and removes its
# overlay, once the server has ended; only a server that never wrote its
# process id is stopped through the job.
stopweb() {
  [ -n "$web" ] || return 0
  if [ -s "$work/web/lighttpd.pid" ]; then
    kill "$(cat "$work/web/lighttpd.pid")" 2>/dev/null || true
  else
    kill "$web" 2>/dev/null || true
  fi
  wait "$web" 2>/dev/null || true
  web=
}

cleanup() {
  stopweb
  stop "$server"
  server=
  rm -rf "$work"
}
# Also when the output is cut short (a pager or head closing the pipe).
trap cleanup EXIT
trap 'cleanup; exit 1' INT TERM HUP PIPE

home=$work/home
cp -a "$root/examples/node" "$home"
mkdir -p "$home/locks" "$work/db" "$work/mail" "$work/etc/upper" "$work/etc/work"


# The sample node's main configuration, with the demo's own paths after it:
# the later line of a key counts.
{
  cat "$root/examples/node/korvix-1.3.conf"
  echo "home-dir $home"
  echo "sql-socket $work/db.sock"
  echo "bin-dir $bin"
  echo "mailer $root/platform/mailcapture/capture-mail $work/mail -f%s"
} > "$work/etc/upper/korvix-1.3.conf"

# Runs a program of the system with the demo's configuration.
run() {
  "$root/scripts/with-etc" "$work/etc/upper" "$work/etc/work" "$@"
}

db=$work/db/vovuvuza.db
"$bin/dbserver" -D "$work/db" --init vovuvuza
"$bin/dbserver" -D "$work/db" -s "$work/db.sock" -l "$work/statements.log" &
server=$!
i=0
while [ ! -S "$work/db.sock" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done

echo "== rollcall (every user of the base)"
run "$bin/rollcall"
echo "== rollcall -o -p (the directories of the users not closed)"
run "$bin/rollcall" -o -p | sed "s|^$home/||"
echo

# The node's jobs are those of examples/korvix.cron, run by scripts/cron-job
# with the demo's paths: the daily one on the sample traffic.
jobs=$root/examples/korvix.cron
# The traffic is taken as that of the 15th of the month of .month, the
# month priced below.
month=$(cat "$home/.month")
echo "== the daily job of examples/korvix.cron for ${month}15, T=traffic (mail traffic into each user's counter file mail.st):"
"$root/scripts/cron-job" "$jobs" | sed -n "1s/\$/ ${month}15/; 1s/^/    /p"
run env T="$home/traffic" PATH="$bin:$root/jobs:$PATH" "$root/scripts/cron-job" "$jobs" 1 "${month}15"
(cd "$home" && ls traffic*)
for f in "$home"/userbase/*/*/mail.st "$home"/userbase/*/*/*/mail.st; do
  [ -f "$f" ] || continue
  echo "-- ${f#$home/}"
  cat "$f"
done
echo

year=$(echo "$month" | cut -c1-4)
month=$(echo "$month" | cut -c5-6)
echo "== fxpost USD 92.5 1 $month $year (the dollar's rate from the first of the month)"
run "$bin/fxpost" USD 92.5 1 "$month" "$year" 2>&1 | iconv -f KOI8-R -t UTF-8
sqlite3 -header -column "$db" 'SELECT id, date, name, rate FROM rates ORDER BY id'
echo

# Text mode writes no rows of table statistic: what the month will cost.
echo "== tallymill -u USER -o - for each user of rollcall -o (text mode, month from .month: $(cat "$home/.month"))"
for u in $(run "$bin/rollcall" -o); do
  run "$bin/tallymill" -u "$u" -o -
done | iconv -f KOI8-R -t UTF-8
echo

# The monthly job, as by hand for the month of .month, with the programs of
# the build first on its PATH. It dates the charges the first of the next
# month, and the customer pages below are of its fifth.
echo "== the monthly job of examples/korvix.cron for $year$month (put the counter files aside, price, charge):"
"$root/scripts/cron-job" "$jobs" | sed -n "2s/\$/ $year$month/; 2s/^/    /p"
run env T="$home/traffic" PATH="$bin:$root/jobs:$PATH" "$root/scripts/cron-job" "$jobs" 2 "$year$month"
echo "-- kate's status file: $(cat "$home/userbase/k/kate/status")"
echo "-- so kate is neither priced nor charged:" \
  "$(sqlite3 "$db" "SELECT COUNT(*) FROM statistic WHERE user='kate'") rows in statistic," \
  "$(sqlite3 "$db" "SELECT COUNT(*) FROM accounts WHERE user='kate'") entries in accounts"
echo "-- the month's counter files, put aside:"
for f in "$home"/userbase/*/*/*.st-* "$home"/userbase/*/*/*/*.st-*; do
  [ -f "$f" ] || continue
  echo "${f#$home/}"
done
echo
echo "== rows of table statistic"
sqlite3 -header -column "$db" \
  'SELECT id, user, date, name, "group", lang, amount, sname, sum FROM statistic ORDER BY id'
echo
echo "== service groups and descriptions"
sqlite3 -header -column "$db" 'SELECT id, lang, name, descr FROM sgroups ORDER BY id'
sqlite3 -header -column "$db" 'SELECT id, lang, name, descr FROM snames ORDER BY id' | iconv -f KOI8-R -t UTF-8
echo

# anton shares alice's account: his entries go there, naming him.
next=$(date -u -d "$year-$month-01 +1 month" +%Y.%m)
echo "== ledgerctl -T $next.2 -u john income 4200 payment v (a payment, then the VAT in it taken out)"
run "$bin/ledgerctl" -T "$next.2" -u john income 4200 payment v
echo "== ledgerctl -T $next.2 -u anton income 3000 payment"
run "$bin/ledgerctl" -T "$next.2" -u anton income 3000 payment
echo "== ledgerctl -T $next.2 -u USER statistic $year$month once more for each user of rollcall -o (no month is charged twice)"
for u in $(run "$bin/rollcall" -o); do
  run "$bin/ledgerctl" -T "$next.2" -u "$u" statistic "$year$month" 2>&1
done | iconv -f KOI8-R -t UTF-8
echo "== rows of table accounts"
sqlite3 -header -column "$db" 'SELECT id, user, date, sum, cmt, flag FROM accounts ORDER BY id' |
  iconv -f KOI8-R -t UTF-8
echo

# The customer pages: lighttpd on a free port of the loopback with the
# node's snippet examples/korvix-lighttpd.conf, its webtally and password file
# those of the demo: webtally as a CGI behind basic authentication (alice
# reads Russian, john English).
mkdir -p "$work/web/htdocs"
printf 'alice:%s\njohn:%s\n' "$(openssl passwd -apr1 wonderland)" "$(openssl passwd -apr1 smith)" > "$work/web/htpasswd"
sed -e "s|/usr/local/libexec/korvix/webtally|$bin/webtally|" -e "s|/etc/lighttpd/korvix.htpasswd|$work/web/htpasswd|" \
  "$root/examples/korvix-lighttpd.conf" > "$work/web/korvix.conf"
report=$next.5
pages=$root/$build/demo
rm -rf "$pages"
mkdir -p "$pages"
port=
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat > "$work/web/lighttpd.conf" <<CONF
server.modules = ("mod_alias")
server.document-root = "$work/web/htdocs"
server.bind = "127.0.0.1"
server.port = $port
server.errorlog = "$work/web/error.log"
server.breakagelog = "$work/web/cgi.log"
server.pid-file = "$work/web/lighttpd.pid"
include "$work/web/korvix.conf"
CONF
  rm -f "$work/web/lighttpd.pid"
  run /usr/sbin/lighttpd -D -f "$work/web/lighttpd.conf" &
  web=$!
  i=0
  while ! curl -s -o /dev/null "http://127.0.0.1:$port/" && [ $i -lt 100 ]; do
    kill -0 "$web" 2>/dev/null || break
    sleep 0.05
    i=$((i + 1))
  done
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  stopweb
done
[ -n "$web" ] || { echo "lighttpd did not start:" >&2; cat "$work/web/error.log" >&2; exit 1; }

echo "== customer pages of $report (lighttpd on 127.0.0.1:$port)"
for login in alice:wonderland john:smith; do
  user=${login%%:*}
  for what in total account statistic; do
    curl -s -f -u "$login" -o "$pages/$user-$what.html" \
      "http://127.0.0.1:$port/stat?what=$what&date=$report"
    echo "$pages/$user-$what.html"
  done
done
echo "-- alice's total page, as text"
sed -e '1,/<\/HEAD>/d' -e 's/<[^>]*>//g' -e 's/&nbsp;/ /g' -e '/^[[:space:]]*$/d' "$pages/alice-total.html" |
  iconv -f KOI8-R -t UTF-8
echo

# One page rendered by headless Chromium from the server, with a profile,
# home and temporary folder of its own in the demo's folder.
echo "== alice's statistic page rendered by headless Chromium"
mkdir -p "$work/chromium/profile" "$work/chromium/home" "$work/chromium/tmp"
HOME=$work/chromium/home XDG_CONFIG_HOME=$work/chromium/home XDG_CACHE_HOME=$work/chromium/home \
  TMPDIR=$work/chromium/tmp timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic \
  --no-first-run --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/chromium/profile" --window-size=1000,1100 --screenshot="$pages/alice-statistic.png" \
  "http://alice:wonderland@127.0.0.1:$port/stat?what=statistic&date=$report" \
  > "$work/chromium/log" 2>&1 || { cat "$work/chromium/log" >&2; exit 1; }
echo "$pages/alice-statistic.png"
stopweb
echo

echo "== Logfile"
iconv -f KOI8-R -t UTF-8 "$home/Logfile" 2>/dev/null || true
echo
echo "== mail to the administrator"
for m in "$work"/mail/*; do
  [ -f "$m" ] || continue
  echo "-- $(basename "$m")"
  iconv -f KOI8-R -t UTF-8 "$m"
done
