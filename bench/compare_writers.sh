#!/usr/bin/env bash
# Routes the same benchmark base with two Velkor binaries (say, the writer of
# the main branch and a new one) and compares the outbounds byte by byte:
# the same files with the same bytes, except the run's own time (the date
# and time in each packet header, the time in our Via lines).
#
# Usage: bench/compare_writers.sh OLD_BINARY NEW_BINARY [COUNT [DESTS]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$(realpath "$1") new=$(realpath "$2")
count=${3:-20000} dests=${4:-300}
scratch=$(mktemp -d /tmp/velkor-compare.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

for which in old new; do
  d=$scratch/$which
  mkdir -p "$d"
  "$here/make_netmail.py" "$d/netmail" "$count" "$dests"
  cp "$here/route_velkor.cfg" "$d/velkor.cfg"
  binary=$old
  [ "$which" = new ] && binary=$new
  (cd "$d" && TZ=UTC "$binary" -c velkor.cfg > /dev/null)
done

python3 - "$scratch/old/outbound" "$scratch/new/outbound" <<'PY'
import os, re, sys
def tree(root):
    out = {}
    for d, _, files in os.walk(root):
        for f in files:
            p = os.path.join(d, f)
            b = open(p, "rb").read()
            if p.endswith("ut") and len(b) >= 58:
                b = b[:4] + b"\0" * 12 + b[16:]          # header date and time
            b = re.sub(rb"(\x01Via [^\r]* 3\.01/W32 )[^\r]*", rb"\1-", b)
            out[os.path.relpath(p, root)] = b
    return out
a, b = tree(sys.argv[1]), tree(sys.argv[2])
if a.keys() != b.keys():
    print("DIFFERENT files:", sorted(set(a) ^ set(b))[:10]); sys.exit(1)
diff = [k for k in a if a[k] != b[k]]
if diff:
    print("DIFFERENT bytes in %d of %d files, e.g. %s" % (len(diff), len(a), diff[0])); sys.exit(1)
print("SAME %d files, %d bytes" % (len(a), sum(len(v) for v in a.values())))
PY
