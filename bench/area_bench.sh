#!/usr/bin/env bash
# Squish and JAM speed, side by side in one run:
#  - write COUNT netmails into a JAM area with Velkor (Copy from a *.MSG
#    base) and toss the same messages into a JAM area with CrashMail;
#  - scan a Squish and a JAM area of each of SCAN_COUNTS messages with a
#    rule that matches nothing (cost per message should stay flat).
#
# Usage: bench/area_bench.sh [VELKOR_BINARY]
# Environment: COUNT (default 20000), SCAN_COUNTS (default "10000 100000"),
#              SCRATCH (default a new /tmp directory, removed afterwards).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
velkor=$(realpath "${1:-$here/../build/src/app/velkor}")
peers=$here/../../shared/peers
count=${COUNT:-20000}
scan_counts=${SCAN_COUNTS:-10000 100000}
scratch=${SCRATCH:-$(mktemp -d /tmp/velkor-area-bench.XXXXXX)}
[ -x "$velkor" ] || { echo "no Velkor binary at $velkor" >&2; exit 2; }
TIMEFORMAT='%R'

velkor_run() {  # DIR CONFIG-BODY -> seconds
  printf 'Address: 2:5020/1\nLogFile: "velkor.log"\nLogLevel: 1\nCreateMissingBase\n%s\n' "$2" \
    > "$1/velkor.cfg"
  { time (cd "$1" && "$velkor" -c velkor.cfg > /dev/null) ; } 2>&1
}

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

# Scanning: areas of N messages, a rule that matches nothing.
for n in $scan_counts; do
  s=$scratch/scan-$n && mkdir -p "$s"
  "$here/make_netmail.py" "$s/netmail" "$n" 300
  velkor_run "$s" 'ScanDir: "netmail"
Mask: * * * * * *
Action: Copy "$area/squish"
Action: Copy "@area/jam"' > /dev/null
  for base in '$area/squish' '@area/jam'; do
    t=$(velkor_run "$s" "ScanDir: \"$base\"
Mask: \"nobody at all\" * * * * *
Action: Delete")
    echo "VELKOR scan $base $n messages: $t s"
  done
done
[ -n "${SCRATCH:-}" ] || rm -rf "$scratch"
