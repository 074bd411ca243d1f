#!/usr/bin/env bash
# The whole `ingest` run as a user meets it: 8 feeds of 250 entries each,
# whose article pages (5-20 KB of report prose with indicators) nginx serves
# on 127.0.0.1, ingested at concurrency 8 into a fresh database. Prints, for
# every build given, articles stored per second of wall time, CPU ms (user +
# system) per article, peak resident memory, and the items and indicators
# stored.
#
#   bench/ingest_bench.sh BUILD_DIR [BUILD_DIR...]
#
# Several builds (the commit before a change and after it) run one after the
# other against the same pages, in one call, so they share the machine's load,
# which is printed first. nginx runs as this user's own process with its own
# configuration and pid file in a temporary folder, and is stopped on exit;
# the script installs it first when missing (scripts/install-deps.sh --bench).
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2
  exit 2
fi
# ZELVO_BENCH_FEEDS and ZELVO_BENCH_ENTRIES change the counts, and
# ZELVO_BENCH_PAGE_BYTES gives every page that size (one feed of one 17 MiB
# page: the cost of a huge page); ZELVO_BENCH_SHOW=1 prints each run's output,
# and ZELVO_BENCH_WRAP puts a command before the program (a profiler, say).
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --bench
feeds=${ZELVO_BENCH_FEEDS:-8}
entries=${ZELVO_BENCH_ENTRIES:-250}
page_bytes=${ZELVO_BENCH_PAGE_BYTES:-0}
nginx=/usr/sbin/nginx

work=$(mktemp -d)
cleanup() {
  if [[ -s $work/nginx.pid ]]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"

# The site: feeds/N.xml (RSS 2.0) and the article pages they link.
python3 - "$work/site" "$base" "$feeds" "$entries" "$page_bytes" <<'PY'
import os, random, sys
from email.utils import format_datetime
from datetime import datetime, timedelta, timezone
site, base, feeds, entries = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
page_bytes = int(sys.argv[5])
random.seed(41)
words = ("the attackers used a new loader to deliver payloads from servers hosted in several "
         "regions and the campaign targets finance sector analysts observed beaconing over "
         "encrypted traffic while operators rotated domains every week malware dropped decoy "
         "documents persistence registry stealer").split()
def indicator():
    kind = random.randrange(5)
    if kind == 0:
        return "%d.%d.%d.%d" % (random.choice((23, 45, 91, 104, 185)), random.randrange(256),
                                random.randrange(256), random.randrange(1, 255))
    if kind == 1:
        return "%s-%04x.%s" % (random.choice(words), random.randrange(65536),
                               random.choice(("com", "net", "info", "xyz")))
    if kind == 2:
        return "%064x" % random.getrandbits(256)
    if kind == 3:
        return "%032x" % random.getrandbits(128)
    return "CVE-20%02d-%d" % (random.randrange(15, 25), random.randrange(1000, 40000))
def page(title, size):
    body, length = [], 0
    while length < size:
        sentence = " ".join(random.choice(words) for _ in range(random.randrange(12, 30)))
        body.append("<p>%s %s, then %s.</p>\n" % (sentence.capitalize(), indicator(),
                                                 " ".join(random.sample(words, 6))))
        length += len(body[-1])
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>"
            "<script>var cfg = {a: 1};</script></head><body><nav><a href=\"/\">Home</a></nav>"
            "<article><h1>%s</h1>\n%s</article><footer>Privacy</footer></body></html>"
            % (title, title, "".join(body)))
now = datetime.now(timezone.utc)
os.makedirs(os.path.join(site, "feeds"))
for f in range(feeds):
    os.makedirs(os.path.join(site, "a", str(f)))
    items = []
    for e in range(entries):
        title = "Report %d-%d: %s" % (f, e, " ".join(random.sample(words, 5)))
        with open(os.path.join(site, "a", str(f), "%d.html" % e), "w") as out:
            out.write(page(title, page_bytes or random.randrange(5 << 10, 20 << 10)))
        items.append("<item><title>%s</title><link>%s/a/%d/%d.html</link><guid>%s/a/%d/%d</guid>"
                     "<pubDate>%s</pubDate><description>%s</description></item>"
                     % (title, base, f, e, base, f, e,
                        format_datetime(now - timedelta(minutes=f * entries + e)),
                        " ".join(random.sample(words, 12))))
    with open(os.path.join(site, "feeds", "%d.xml" % f), "w") as out:
        out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
                  "<title>Feed %d</title><link>%s</link>%s</channel></rss>"
                  % (f, base, "".join(items)))
PY

mkdir -p "$work/logs"
cat >"$work/nginx.conf" <<EOF
user $(id -un);
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 512; }
http {
  access_log off;
  client_body_temp_path $work/logs/body;
  proxy_temp_path $work/logs/proxy;
  fastcgi_temp_path $work/logs/fastcgi;
  uwsgi_temp_path $work/logs/uwsgi;
  scgi_temp_path $work/logs/scgi;
  types { text/html html; application/rss+xml xml; }
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port;
    root $work/site;
  }
}
EOF
"$nginx" -p "$work" -c "$work/nginx.conf" -e "$work/logs/error.log"
for try in $(seq 50); do
  curl -sf -o /dev/null "$base/feeds/0.xml" && break
  ((try < 50)) || { echo "nginx does not serve the feeds" >&2; exit 1; }
  sleep 0.1
done

echo "load: $(uptime)"
printf '%-40s %10s %12s %10s %8s %10s\n' build articles/s cpu_ms/art peak_MB items iocs
n=0
for build in "$@"; do
  n=$((n + 1))
  # The program reads config/ beside itself first: each build runs from a
  # folder of its own, with the shipped phrase map and the served feeds.
  run=$work/run$n
  mkdir -p "$run/config"
  cp "$build/bin/zelvo-ti" "$run/"
  cp "$build/bin/config/attack_map.yaml" "$run/config/"
  {
    echo "feeds:"
    for ((f = 0; f < feeds; ++f)); do echo "  - $base/feeds/$f.xml"; done
  } >"$run/feeds.yaml"
  python3 - "$run" "$build" <<'PY'
import os, resource, sqlite3, subprocess, sys, time
run, build = sys.argv[1], sys.argv[2]
db = os.path.join(run, "bench.db")
start = time.monotonic()
wrap = os.environ.get("ZELVO_BENCH_WRAP", "").split()
result = subprocess.run(wrap + [os.path.join(run, "zelvo-ti"), "--db", db, "ingest", "--feeds", "feeds.yaml",
                         "--concurrency", "8"],
                        cwd=run, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
if result.returncode != 0 or os.environ.get("ZELVO_BENCH_SHOW"):
    sys.stderr.write(result.stdout.decode(errors="replace")[-4000:])
if result.returncode != 0:
    sys.exit("zelvo-ti ingest failed with status %d" % result.returncode)
con = sqlite3.connect(db)
items = con.execute("SELECT count(*) FROM items").fetchone()[0]
iocs = con.execute("SELECT count(*) FROM iocs").fetchone()[0]
bare = con.execute("SELECT count(*) FROM items WHERE id NOT IN (SELECT item_id FROM iocs)").fetchone()[0]
cpu = usage.ru_utime + usage.ru_stime
print("%-40s %10.1f %12.2f %10.1f %8d %10d" % (build, items / wall, 1000 * cpu / max(items, 1),
                                                 usage.ru_maxrss / 1024, items, iocs))
if bare:
    print("  %d items stored without indicators" % bare)
PY
done
