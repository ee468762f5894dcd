#!/usr/bin/env bash
# Routing speed: Velkor routes a *.MSG base of netmails to a few hundred
# destinations into an outbound, and Debian's CrashMail packs a copy of the
# same base (../shared/peers/crashmail-export.sh), side by side.
#
# Usage: bench/route_bench.sh [VELKOR_BINARY]
# Environment: COUNTS (Velkor runs, default "2000 20000 200000"),
#              CRASHMAIL_COUNT (default 20000), DESTS (default 300),
#              KILL (KillRoutedMessage: Always (default), Never or Flag),
#              SCRATCH (default a new /tmp directory, removed afterwards).
# Velkor deletes each routed message (KillRoutedMessage: Always); CrashMail
# marks it Sent instead. Times are wall-clock seconds; Velkor's CPU time
# (user + system) is shown too, since the machine may be shared.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
velkor=$(realpath "${1:-$here/../build/src/app/velkor}")
peers=$here/../../shared/peers
counts=${COUNTS:-2000 20000 200000}
cm_count=${CRASHMAIL_COUNT:-20000}
dests=${DESTS:-300}
kill=${KILL:-Always}
scratch=${SCRATCH:-$(mktemp -d /tmp/velkor-bench.XXXXXX)}
[ -x "$velkor" ] || { echo "no Velkor binary at $velkor (build target velkor)" >&2; exit 2; }

run_velkor() {  # COUNT
  local n=$1 d=$scratch/velkor-$1
  rm -rf "$d" && mkdir -p "$d"
  "$here/make_netmail.py" "$d/netmail" "$n" "$dests"
  cat > "$d/velkor.cfg" <<CFG
Address: 2:5020/1
LogFile: "velkor.log"
LogLevel: 1
Outbound: "outbound"
KillRoutedMessage: $kill
ScanDir: "netmail"
Mask: * * * * * *
Action: Route Normal %
CFG
  local times
  TIMEFORMAT='%R %U %S'
  times=$( { time (cd "$d" && "$velkor" -c velkor.cfg > /dev/null) ; } 2>&1 )
  local left packets
  left=$(find "$d/netmail" -name '*.msg' | wc -l)
  packets=$(find "$d/outbound" -type f -name '*.out' | wc -l)
  echo "$times" | awk -v n="$n" -v l="$left" -v p="$packets" \
    '{ printf "VELKOR %d messages %.3f s (%.0f msg/s, CPU %.3f s), %d packets, %d left\n", n, $1, n / $1, $2 + $3, p, l }'
}

run_crashmail() {  # COUNT
  local n=$1 d=$scratch/crashmail-$1
  rm -rf "$d" && mkdir -p "$d"
  "$here/make_netmail.py" "$d/netmail" "$n" "$dests"
  local out
  out=$("$peers/crashmail-export.sh" --scratch "$d/cm" "$d/netmail" "$d/outbound" 2>"$d/cm.err" |
        grep -E '^(ELAPSED|RESULT) ' || true)
  local packets
  packets=$(find "$d/outbound" -type f -name '*.out' 2>/dev/null | wc -l)
  echo "CRASHMAIL $n messages $(echo "$out" | awk '$1=="ELAPSED"{print $2}') s, $packets packets, $(echo "$out" | awk '$1=="RESULT"{print $2}')"
}

echo "SCRATCH $scratch"
for n in $counts; do
  run_velkor "$n"
  [ "$n" = "$cm_count" ] && run_crashmail "$n"
done
case " $counts " in *" $cm_count "*) ;; *) run_crashmail "$cm_count" ;; esac
[ -n "${SCRATCH:-}" ] || rm -rf "$scratch"
