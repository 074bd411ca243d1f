#!/usr/bin/env bash
# What the writers pay, build by build: CPU (user + system) of
# `bulk-import-iocs` of 200,000 mixed lines into a fresh database, of
# `retain` deleting 2,000 items with 30 indicator rows each, and of the
# sqlite3 shell (another program) inserting the indicator rows of that
# import into a fresh database each build set up. Every build runs once per
# round, rounds alternate the builds in the same minutes, and the median of
# the rounds is printed with its ratio to the first build; the machine's
# load is printed before and after. Then bench/ingest_bench.sh runs the
# builds (CPU per article of `ingest`).
#
#   bench/writer_costs.sh BUILD_DIR [BUILD_DIR...]
#
# ZELVO_BENCH_ROUNDS (default 3) sets the rounds, ZELVO_BENCH_LINES the
# import's lines; ZELVO_BENCH_NO_INGEST=1 leaves the ingest out.
set -euo pipefail

if (($# < 1)); then
  echo "usage: $0 BUILD_DIR [BUILD_DIR...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
command -v sqlite3 >/dev/null || { echo "the sqlite3 shell is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "${ZELVO_BENCH_ROUNDS:-3}" "${ZELVO_BENCH_LINES:-200000}" "$@" <<'PY'
import os, random, resource, shutil, sqlite3, statistics, subprocess, sys
work, rounds, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
builds = [os.path.abspath(b) for b in sys.argv[4:]]
random.seed(7)

def value(i):
    kind = i % 8
    if kind == 0:
        return "%d.%d.%d.%d" % (random.choice((23, 45, 91, 185)), random.randrange(256),
                                random.randrange(256), random.randrange(1, 255))
    if kind == 1:
        return "host-%06x.%s" % (random.getrandbits(24), random.choice(("com", "net", "xyz")))
    if kind == 2:
        return "http://drop-%05x.example/p/%d" % (random.getrandbits(20), i)
    if kind == 3:
        digest = "%032x" % random.getrandbits(128)
        return digest.upper() if i % 3 == 0 else digest
    if kind == 4:
        digest = "%064x" % random.getrandbits(256)
        return digest.upper() if i % 5 == 0 else digest
    if kind == 5:
        return "CVE-20%02d-%d" % (random.randrange(15, 25), random.randrange(1000, 60000))
    if kind == 6:
        return "2001:db8:%x::%x" % (random.getrandbits(16), random.getrandbits(16))
    return "user%d@mail-%04x.example" % (i, random.getrandbits(16))

import_file = os.path.join(work, "iocs.txt")
with open(import_file, "w") as out:
    for i in range(lines):
        out.write(value(i) + "\n")

def cpu_of(args, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(args), result.stdout.decode(errors="replace")[-2000:]))
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

def fresh(build, name):
    db = os.path.join(work, name)
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    subprocess.run([os.path.join(build, "bin", "zelvo-ti"), "--db", db, "stats"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return db

def import_cost(build, n):
    db = fresh(build, "import%d.db" % n)
    return cpu_of([os.path.join(build, "bin", "zelvo-ti"), "--db", db, "bulk-import-iocs",
                   import_file], work), db

def shell_cost(build, n, source):
    db = fresh(build, "shell%d.db" % n)
    sql = ("ATTACH '%s' AS src; BEGIN; INSERT INTO items SELECT * FROM src.items;"
           "INSERT INTO iocs SELECT * FROM src.iocs; COMMIT;" % source)
    return cpu_of(["sqlite3", db, sql], work)

def retain_cost(build, n):
    db = fresh(build, "retain%d.db" % n)
    con = sqlite3.connect(db)
    con.execute("BEGIN")
    for item in range(1, 2001):
        con.execute("INSERT INTO items(id, source, source_url, item_url, published_at) "
                    "VALUES (?, 's', 's', ?, '2001-01-01T00:00:00Z')",
                    (item, "https://old.example/%d" % item))
        for k in range(30):
            v = value(item * 30 + k)
            con.execute("INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at) "
                        "VALUES (?, ?, ?, '2001-01-01T00:00:00Z')",
                        (item, ("ip", "domain", "url", "md5", "sha256", "cve", "ip", "email")[
                            (item * 30 + k) % 8], v))
    con.execute("COMMIT")
    con.close()
    return cpu_of([os.path.join(build, "bin", "zelvo-ti"), "--db", db, "retain"], work)

print("load before:", open("/proc/loadavg").read().strip())
figures = {b: {"bulk-import-iocs": [], "retain": [], "sqlite3 shell": []} for b in builds}
for r in range(rounds):
    for n, build in enumerate(builds):
        cost, imported = import_cost(build, n)
        figures[build]["bulk-import-iocs"].append(cost)
        figures[build]["sqlite3 shell"].append(shell_cost(build, n, imported))
        figures[build]["retain"].append(retain_cost(build, n))
print("load after: ", open("/proc/loadavg").read().strip())
print("%-48s %-18s %10s %8s" % ("build", "writer", "cpu_s", "ratio"))
for writer in ("bulk-import-iocs", "retain", "sqlite3 shell"):
    first = statistics.median(figures[builds[0]][writer])
    for build in builds:
        cost = statistics.median(figures[build][writer])
        print("%-48s %-18s %10.3f %8.2f" % (build[-48:], writer, cost, cost / first))
PY

if [[ -z ${ZELVO_BENCH_NO_INGEST:-} ]]; then
  "$root/bench/ingest_bench.sh" "$@"
fi
