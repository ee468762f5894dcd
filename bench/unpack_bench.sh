#!/usr/bin/env bash
# Outbound unpack and packet-base speed, beside routing the same messages
# from a *.MSG base:
#   ROUTE   Velkor routes COUNT netmails from *.MSG to DESTS destinations;
#   UNPACK  "-u" takes that outbound back into a *.MSG TempMail base;
#   REROUTE "-u" and a rule that routes the TempMail base again;
#   PKTBASE a "##" packet directory of the same packets, a rule deleting
#           every tenth message (subjects ending in 0).
#
# Usage: bench/unpack_bench.sh [VELKOR_BINARY]
# Environment: COUNTS (default "2000 20000 200000"), DESTS (default 300),
#              SCRATCH (default a new /tmp directory, removed afterwards).
# Times are wall-clock seconds with Velkor's CPU time (user + system).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
velkor=$(realpath "${1:-$here/../build/src/app/velkor}")
counts=${COUNTS:-2000 20000 200000}
dests=${DESTS:-300}
scratch=${SCRATCH:-$(mktemp -d /tmp/velkor-unpack-bench.XXXXXX)}
[ -x "$velkor" ] || { echo "no Velkor binary at $velkor (build target velkor)" >&2; exit 2; }

timed() {  # LABEL COUNT DIR -- ARGS...: runs Velkor in DIR and prints one line
  local label=$1 n=$2 d=$3 times
  shift 4
  TIMEFORMAT='%R %U %S'
  times=$( { time (cd "$d" && "$velkor" "$@" > /dev/null) ; } 2>&1 )
  echo "$times" | awk -v l="$label" -v n="$n" \
    '{ printf "%-8s %7d messages %8.3f s (%.0f msg/s, CPU %.3f s)\n", l, n, $1, n / $1, $2 + $3 }'
}

config() {  # DIR EXTRA
  cat > "$1/velkor.cfg" <<CFG
Address: 2:5020/1
LogFile: "velkor.log"
LogLevel: 1
Outbound: "outbound"
KillRoutedMessage: Always
$2
CFG
}

route_rule='ScanDir: "netmail"
Mask: * * * * * *
Action: Route Normal %'

run() {  # COUNT
  local n=$1 d=$scratch/$1
  rm -rf "$d" && mkdir -p "$d"
  "$here/make_netmail.py" "$d/netmail" "$n" "$dests"
  config "$d" "$route_rule"
  timed ROUTE "$n" "$d" -- -c velkor.cfg
  # A copy of the outbound as a packet directory, for the packet base.
  mkdir -p "$d/inbound"
  local i=0 f
  for f in $(find "$d/outbound" -name '*.out' | sort); do
    i=$((i + 1))
    cp "$f" "$d/inbound/$(printf '%08x' "$i").pkt"
  done
  cp -r "$d/outbound" "$d/outbound.keep"

  mkdir -p "$d/temp"
  config "$d" 'TempMail: "temp"'
  timed UNPACK "$n" "$d" -- -c velkor.cfg -u
  echo "         $(find "$d/temp" -name '*.msg' | wc -l) messages unpacked, $(find "$d/outbound" -name '*.out' | wc -l) packets left"

  rm -rf "$d/outbound" "$d/temp" && mv "$d/outbound.keep" "$d/outbound" && mkdir -p "$d/temp"
  config "$d" 'TempMail: "temp"
ScanDir: "temp"
Mask: * * * * * *
Action: Route Normal %'
  timed REROUTE "$n" "$d" -- -c velkor.cfg -u
  echo "         $(find "$d/outbound" -name '*.out' | wc -l) packets, $(find "$d/temp" -name '*.msg' | wc -l) messages left in TempMail"

  config "$d" 'ScanDir: "##inbound"
Mask: * * * * "Benchmark *0" *
Action: Delete'
  timed PKTBASE "$n" "$d" -- -c velkor.cfg
  echo "         $(find "$d/inbound" -name '*.pkt' | wc -l) packets, $(cat "$d"/inbound/*.pkt | grep -c -a -o 'Benchmark [0-9]*0\b' || true) tenth messages left"
}

echo "SCRATCH $scratch"
for n in $counts; do run "$n"; done
[ -n "${SCRATCH:-}" ] || rm -rf "$scratch"
