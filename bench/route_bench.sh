#!/usr/bin/env bash
# Routing speed, side by side on the same base: Velkor routes a *.MSG base of
# netmails to a few hundred destinations into an outbound; Debian's CrashMail
# packs the same base in place (../shared/peers/crashmail-export.sh); and the
# floor (route_floor.cpp, built here) reads each message once, appends it to
# its destination's file and unlinks it. All three delete what they route:
# Velkor with KillRoutedMessage: Always, CrashMail with ALLOWKILLSENT (the
# messages carry KillSent).
#
# Usage: bench/route_bench.sh [VELKOR_BINARY]
# Environment: COUNTS (default "2000 20000 200000"), DESTS (default 300),
#              PROGRAMS (default "floor velkor crashmail"),
#              REPEAT (default 1: runs of each program per count, taken in
#              turn, floor, Velkor, CrashMail, floor, ...; with more than one
#              a MEDIAN line per program and count follows),
#              SCRATCH (default a new /tmp directory, removed afterwards).
# Times are wall-clock seconds of the routing program alone (base written
# and caches settled before each one); Velkor's CPU time is shown too,
# since the machine may be shared.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
velkor=$(realpath "${1:-$here/../build/src/app/velkor}")
peers=$here/../../shared/peers
counts=${COUNTS:-2000 20000 200000}
dests=${DESTS:-300}
programs=${PROGRAMS:-floor velkor crashmail}
scratch=${SCRATCH:-$(mktemp -d /tmp/velkor-bench.XXXXXX)}
[ -x "$velkor" ] || { echo "no Velkor binary at $velkor (build target velkor)" >&2; exit 2; }

floor=$scratch/route_floor
c++ -O2 -std=c++17 -o "$floor" "$here/route_floor.cpp"

fresh_base() {  # DIR COUNT
  rm -rf "$1" && mkdir -p "$1"
  "$here/make_netmail.py" "$1/netmail" "$2" "$dests"
  sync
}

seconds() {  # COMMAND... ; prints "wall user+sys"
  local t
  TIMEFORMAT='%R %U %S'
  t=$( { time "$@" > /dev/null 2>&1 ; } 2>&1 )
  echo "$t" | awk '{ printf "%.3f %.3f", $1, $2 + $3 }'
}

run_floor() {  # COUNT
  local n=$1 d=$scratch/floor-$1
  fresh_base "$d" "$n"
  mkdir -p "$d/outbound"
  local t
  t=$(seconds "$floor" "$d/netmail" "$d/outbound")
  local left
  left=$(find "$d/netmail" -name '*.msg' | wc -l)
  echo "$t" | awk -v n="$n" -v l="$left" \
    '{ printf "FLOOR %d messages %.3f s (CPU %.3f s), %d left\n", n, $1, $2, l }'
}

run_velkor() {  # COUNT
  local n=$1 d=$scratch/velkor-$1
  fresh_base "$d" "$n"
  cp "$here/route_velkor.cfg" "$d/velkor.cfg"
  local t
  t=$(cd "$d" && seconds "$velkor" -c velkor.cfg)
  local left packets
  left=$(find "$d/netmail" -name '*.msg' | wc -l)
  packets=$(find "$d/outbound" -type f -name '*.out' | wc -l)
  echo "$t" | awk -v n="$n" -v l="$left" -v p="$packets" \
    '{ printf "VELKOR %d messages %.3f s (%.0f msg/s, CPU %.3f s), %d packets, %d left\n", n, $1, n / $1, $2, p, l }'
}

run_crashmail() {  # COUNT
  local n=$1 d=$scratch/crashmail-$1
  fresh_base "$d" "$n"
  # CrashMail packs its netmail area in place, as the other two do; it never
  # exports 1.msg (the area's high-water mark), so that one is renumbered to
  # the end first.
  mv "$d/netmail/1.msg" "$d/netmail/$((n + 1)).msg"
  sync
  local out
  out=$("$peers/crashmail-export.sh" --scratch "$d/cm" --in-place --extra ALLOWKILLSENT \
          "$d/netmail" "$d/outbound" 2>"$d/cm.err" | grep -E '^(ELAPSED|RESULT) ' || true)
  local packets left
  packets=$(find "$d/outbound" -type f -name '*.out' 2>/dev/null | wc -l)
  left=$(find "$d/netmail" -name '*.msg' 2>/dev/null | wc -l)
  echo "CRASHMAIL $n messages $(echo "$out" | awk '$1=="ELAPSED"{print $2}') s, $packets packets, $left left, $(echo "$out" | awk '$1=="RESULT"{print $2}')"
}

repeat=${REPEAT:-1}

# The median wall time of each program's runs at one count, from the lines
# in FILE; then, since the runs go in turns, the median over the turns of
# Velkor's time divided by each other program's time in the same turn (the
# disk of a shared machine drifts less within a turn than across turns).
medians() {  # FILE COUNT
  for p in $programs; do
    grep -E "^${p^^} $2 " "$1" | awk '{ print $4 }' | sort -n |
      awk -v p="${p^^}" -v n="$2" \
        '{ t[NR] = $1 } END { if (NR) printf "MEDIAN %s %d messages %.3f s of %d runs\n", p, n, (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2), NR }'
  done
  for p in $programs; do
    [ "$p" != velkor ] && [[ " $programs " == *" velkor "* ]] || continue
    paste <(grep -E "^VELKOR $2 " "$1" | awk '{ print $4 }') \
          <(grep -E "^${p^^} $2 " "$1" | awk '{ print $4 }') |
      awk '$2 > 0 { print $1 / $2 }' | sort -n |
      awk -v p="${p^^}" -v n="$2" \
        '{ r[NR] = $1 } END { if (NR) printf "RATIO VELKOR/%s %d messages %.2f (median of %d turns, %.2f to %.2f)\n", p, n, (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2), NR, r[1], r[NR] }'
  done
}

echo "SCRATCH $scratch"
results=$scratch/results
: > "$results"
for n in $counts; do
  for ((r = 1; r <= repeat; r++)); do
    for p in $programs; do
      "run_$p" "$n" | tee -a "$results"
      rm -rf "${scratch:?}/$p-$n"
    done
  done
  [ "$repeat" -le 1 ] || medians "$results" "$n"
done
[ -n "${SCRATCH:-}" ] || rm -rf "$scratch"
