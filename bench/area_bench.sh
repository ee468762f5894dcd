#!/usr/bin/env bash
# Squish and JAM speed, side by side in one run:
#  - write COUNT netmails into a JAM area with Velkor (Copy from a *.MSG
#    base) and toss the same messages into a JAM area with CrashMail;
#  - scan a Squish and a JAM area of each of SCAN_COUNTS messages with a
#    rule that matches nothing (cost per message should stay flat), beside
#    Velkor routing the same number of messages from a *.MSG base: the goal
#    is a scan at most a tenth of that route.
#
# Usage: bench/area_bench.sh [VELKOR_BINARY]
# Environment: COUNT (default 20000), SCAN_COUNTS (default "10000 100000"),
#              REPEAT (default 1: runs of each scan and route, the best
#              taken), SCAN_ONLY (1: leave out the write and the toss),
#              SCRATCH (default a new /tmp directory, removed afterwards;
#              made when missing; /dev/shm/... leaves the disk out).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
velkor=$(realpath "${1:-$here/../build/src/app/velkor}")
peers=$here/../../shared/peers
count=${COUNT:-20000}
scan_counts=${SCAN_COUNTS:-10000 100000}
repeat=${REPEAT:-1}
scratch=${SCRATCH:-$(mktemp -d /tmp/velkor-area-bench.XXXXXX)}
mkdir -p "$scratch"
[ -x "$velkor" ] || { echo "no Velkor binary at $velkor" >&2; exit 2; }
TIMEFORMAT='%R'

velkor_run() {  # DIR CONFIG-BODY -> seconds
  printf 'Address: 2:5020/1\nLogFile: "velkor.log"\nLogLevel: 1\nCreateMissingBase\n%s\n' "$2" \
    > "$1/velkor.cfg"
  { time (cd "$1" && "$velkor" -c velkor.cfg > /dev/null) ; } 2>&1
}

# Runs Velkor in DIR with CONFIG-BODY and prints "wall cpu" (user and
# system time).
velkor_timed() {  # DIR CONFIG-BODY
  printf 'Address: 2:5020/1\nLogFile: "velkor.log"\nLogLevel: 1\nCreateMissingBase\n%s\n' "$2" \
    > "$1/velkor.cfg"
  (cd "$1" && /usr/bin/time -o "$scratch/time.out" -f '%e %U %S' "$velkor" -c velkor.cfg \
     > /dev/null 2>&1) || true
  tail -n 1 "$scratch/time.out" | awk '{ printf "%.3f %.3f", $1, $2 + $3 }'
}

# The best of REPEAT "wall cpu" lines on stdin: each figure's own best.
best_of() {
  awk 'NR == 1 || $1 < w { w = $1 } NR == 1 || $2 < c { c = $2 } END { printf "%.3f %.3f", w, c }'
}

echo "LOAD $(uptime | sed 's/.*load average: //')"

if [ "${SCAN_ONLY:-0}" != 1 ]; then
# Writing: Velkor copies COUNT *.MSG netmails into JAM.
d=$scratch/write && mkdir -p "$d"
"$here/make_netmail.py" "$d/netmail" "$count" 300
t=$(velkor_run "$d" 'ScanDir: "netmail"
Mask: * * * * * *
Action: Copy "@jam/netmail"')
echo "VELKOR JAM write $count messages: $t s"

# CrashMail tosses the same messages (packed by Velkor's own router into a
# packet first, not timed) into a JAM netmail area.
p=$scratch/pack && mkdir -p "$p"
"$here/make_netmail.py" "$p/netmail" "$count" 300
velkor_run "$p" 'Outbound: "outbound"
ScanDir: "netmail"
Mask: * * * * * *
Action: Route Normal 2:5020/2' > /dev/null
pkt=$(find "$p/outbound" -name '*.out' | head -1)
cp "$pkt" "$p/in.pkt"
t=$( { time "$peers/crashmail-toss.sh" --scratch "$p/toss" --aka 2:5020/2 --netmail-format JAM \
        "$p/in.pkt" > "$p/toss.out" 2> "$p/toss.err" ; } 2>&1 ) || true
echo "CRASHMAIL JAM toss $count messages: $t s ($(grep '^AREA NETMAIL' "$p/toss.out" || echo 'no area line'))"
fi

# Scanning: areas of N messages, a rule that matches nothing; routing the
# same N messages from a *.MSG base (a fresh copy for each run).
for n in $scan_counts; do
  s=$scratch/scan-$n && mkdir -p "$s"
  "$here/make_netmail.py" "$s/netmail" "$n" 300
  cp -r "$s/netmail" "$s/netmail.keep"
  velkor_run "$s" 'ScanDir: "netmail"
Mask: * * * * * *
Action: Copy "$area/squish"
Action: Copy "@area/jam"' > /dev/null
  route=$(for ((r = 1; r <= repeat; r++)); do
    rm -rf "$s/netmail" "$s/outbound" && cp -r "$s/netmail.keep" "$s/netmail"
    velkor_timed "$s" 'Outbound: "outbound"
KillRoutedMessage: Always
ScanDir: "netmail"
Mask: * * * * * *
Action: Route Normal %'
    echo
  done | best_of)
  echo "$route" | awk -v n="$n" '{ printf "VELKOR route *.MSG %d messages: %.3f s (CPU %.3f s)\n", n, $1, $2 }'
  for base in '$area/squish' '@area/jam'; do
    scan=$(for ((r = 1; r <= repeat; r++)); do
      velkor_timed "$s" "ScanDir: \"$base\"
Mask: \"nobody at all\" * * * * *
Action: Delete"
      echo
    done | best_of)
    echo "$scan $route" | awk -v b="$base" -v n="$n" '{
      printf "VELKOR scan %s %d messages: %.3f s (CPU %.3f s, %.2f us/msg)\n", b, n, $1, $2, $1 * 1e6 / n
      r = $3 > 0 ? $1 / $3 : 0; rc = $4 > 0 ? $2 / $4 : 0
      # The goal is set at 100,000 messages; below, start-up weighs.
      if (n >= 100000)
        printf "GOAL %d no-match scan %s/route %.3f (CPU %.3f), goal at most 0.10: %s\n", n, b, r, rc, r <= 0.10 ? "met" : "NOT met"
      else
        printf "RATIO %d no-match scan %s/route %.3f (CPU %.3f)\n", n, b, r, rc }'
  done
done
echo "LOAD $(uptime | sed 's/.*load average: //')"
[ -n "${SCRATCH:-}" ] || rm -rf "$scratch"
