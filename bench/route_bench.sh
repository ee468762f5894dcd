#!/usr/bin/env bash
# Routing speed, side by side on the same base: Velkor routes a *.MSG base of
# netmails to a few hundred destinations into an outbound; Debian's CrashMail
# packs the same base in place (../shared/peers/crashmail-export.sh); and the
# floor (route_floor.cpp, built here) lists the directory once, takes the
# messages in number order, reads each once, appends it to its destination's
# file and unlinks it. All three delete what they route: Velkor with
# KillRoutedMessage: Always, CrashMail with ALLOWKILLSENT (the messages carry
# KillSent). VELKOR_SYNC is Velkor with SyncOutbound (sources deleted in
# batches, each after one sync of the outbound), so that its cost stands
# beside the default (the ratio VELKOR/VELKOR_SYNC).
#
# Usage: bench/route_bench.sh [VELKOR_BINARY]
# Environment: COUNTS (default "2000 20000 200000"), DESTS (default 300),
#              PROGRAMS (default "floor velkor velkor_sync crashmail"),
#              MEDIA (default "tmpfs disk": where the bases lie; tmpfs is a
#              file system mounted for this run in a private mount namespace,
#              so that the times are the programs' own work and no disk's),
#              REPEAT (default 1: runs of each program per count, taken in
#              turn, floor, Velkor, CrashMail, floor, ...; with more than one
#              a BEST and a MEDIAN line per program follow, and the ratios),
#              VELKOR_NOJOURNAL (a binary built with
#              -DVELKOR_BENCH_WITHOUT_ROUTE_JOURNAL=ON, run as the program
#              velkor_nojournal: the journal's cost is VELKOR/VELKOR_NOJOURNAL),
#              STRACE_COUNT (default 2000; 0 for none: one more untimed run
#              of the floor and Velkor under strace -c -f, whose system calls
#              are printed per message),
#              SCRATCH (default a new /tmp directory, removed afterwards).
# Times are wall-clock seconds of the routing program alone (base written
# and synced before each one); CPU time and peak memory (maximum resident
# set) are shown too, since the machine may be shared.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
velkor=$(realpath "${1:-$here/../build/src/app/velkor}")
peers=$(realpath "$here/../../shared/peers")
counts=${COUNTS:-2000 20000 200000}
dests=${DESTS:-300}
programs=${PROGRAMS:-floor velkor velkor_sync crashmail}
media=${MEDIA:-tmpfs disk}
repeat=${REPEAT:-1}
strace_count=${STRACE_COUNT:-2000}
nojournal=${VELKOR_NOJOURNAL:+$(realpath "$VELKOR_NOJOURNAL")}
[ -x "$velkor" ] || { echo "no Velkor binary at $velkor (build target velkor)" >&2; exit 2; }
export COUNTS="$counts" DESTS="$dests" PROGRAMS="$programs" REPEAT="$repeat" STRACE_COUNT="$strace_count"
export VELKOR_NOJOURNAL="$nojournal"

# ------------------------------------------------------------------ media
# Without a medium of its own the script runs itself once per medium: for
# tmpfs inside "unshare -m" with a tmpfs mounted over a fresh scratch
# directory (the mount goes with the namespace when the run ends).
if [ -z "${BENCH_MEDIUM:-}" ]; then
  for m in $media; do
    case "$m" in
      disk)
        BENCH_MEDIUM=disk "$0" "$velkor" ;;
      tmpfs)
        dir=$(mktemp -d /tmp/velkor-bench-tmpfs.XXXXXX)
        if unshare -m --propagation private true 2> /dev/null; then
          BENCH_MEDIUM=tmpfs SCRATCH="$dir" unshare -m --propagation private \
            bash -c 'mount -t tmpfs -o size=8g velkor-bench "$SCRATCH" && exec "$@"' \
            bench "$0" "$velkor" ||
            echo "TMPFS skipped: the tmpfs could not be mounted in a private namespace"
        else
          echo "TMPFS skipped: unshare -m is not permitted here (needs root or user namespaces)"
        fi
        rmdir "$dir" 2> /dev/null || true ;;
      *) echo "unknown medium $m (tmpfs or disk)" >&2; exit 2 ;;
    esac
  done
  exit 0
fi

medium=$BENCH_MEDIUM
scratch=${SCRATCH:-$(mktemp -d /tmp/velkor-bench.XXXXXX)}
floor=$scratch/route_floor
c++ -O2 -std=c++17 -o "$floor" "$here/route_floor.cpp"

fresh_base() {  # DIR COUNT
  rm -rf "$1" && mkdir -p "$1"
  "$here/make_netmail.py" "$1/netmail" "$2" "$dests"
  sync
}

# Runs COMMAND... and prints "wall cpu peak_kB".
measured() {
  local f=$scratch/time.out
  /usr/bin/time -o "$f" -f '%e %U %S %M' "$@" > /dev/null 2>&1 || true
  tail -n 1 "$f" | awk '{ printf "%.3f %.3f %d", $1, $2 + $3, $4 }'
}

# One result line: PROGRAM COUNT WALL CPU PEAK_kB REST
line() {
  awk -v p="$1" -v m="$medium" -v n="$2" -v w="$3" -v c="$4" -v k="$5" -v r="$6" 'BEGIN {
    printf "%s %s %d messages %.3f s (%.1f us/msg, CPU %.3f s, peak %.1f MB)%s\n",
      p, m, n, w, w * 1e6 / n, c, k / 1024, r }'
}

run_floor() {  # COUNT
  local n=$1 d=$scratch/floor-$1
  fresh_base "$d" "$n"
  mkdir -p "$d/outbound"
  local t left
  t=$(measured "$floor" "$d/netmail" "$d/outbound")
  left=$(find "$d/netmail" -name '*.msg' | wc -l)
  # shellcheck disable=SC2086
  line FLOOR "$n" $t ", $left left"
}

run_velkor() {  # COUNT [LABEL SWITCH]: SWITCH, a flag statement, goes before the rules
  local n=$1 label=${2:-VELKOR} switch=${3:-}
  local d=$scratch/${label,,}-$1
  fresh_base "$d" "$n"
  cp "$here/route_velkor.cfg" "$d/velkor.cfg"
  [ -z "$switch" ] || sed -i "/^ScanDir:/i $switch" "$d/velkor.cfg"
  local t left packets
  t=$(cd "$d" && measured "$velkor" -c velkor.cfg)
  left=$(find "$d/netmail" -name '*.msg' | wc -l)
  packets=$(find "$d/outbound" -type f -name '*.out' | wc -l)
  # shellcheck disable=SC2086
  line "$label" "$n" $t ", $packets packets, $left left"
}

run_velkor_sync() {  # COUNT
  run_velkor "$1" VELKOR_SYNC SyncOutbound
}

# Velkor built without the route journal (VELKOR_NOJOURNAL names the binary):
# the ratio VELKOR/VELKOR_NOJOURNAL is what the journal costs.
run_velkor_nojournal() {  # COUNT
  [ -x "${nojournal:-}" ] || { echo "VELKOR_NOJOURNAL names no binary" >&2; return; }
  local with=$velkor
  velkor=$nojournal
  run_velkor "$1" VELKOR_NOJOURNAL
  velkor=$with
}

run_crashmail() {  # COUNT
  local n=$1 d=$scratch/crashmail-$1
  fresh_base "$d" "$n"
  # CrashMail packs its netmail area in place, as the other two do; it never
  # exports 1.msg (the area's high-water mark), so that one is renumbered to
  # the end first.
  mv "$d/netmail/1.msg" "$d/netmail/$((n + 1)).msg"
  sync
  # CrashMail's own CPU time: the peer script finds it through PATH, here
  # under /usr/bin/time.
  mkdir -p "$scratch/cmbin"
  printf '#!/bin/sh\nexec /usr/bin/time -o "$CM_TIME" -f "%%e %%U %%S" %s "$@"\n' \
    "$(command -v crashmail || echo /usr/bin/crashmail)" > "$scratch/cmbin/crashmail"
  chmod +x "$scratch/cmbin/crashmail"
  local out
  out=$(PATH="$scratch/cmbin:$PATH" CM_TIME="$d/cm.time" \
        "$peers/crashmail-export.sh" --scratch "$d/cm" --in-place --extra ALLOWKILLSENT \
          "$d/netmail" "$d/outbound" 2>"$d/cm.err" | grep -E '^(ELAPSED|RESULT) ' || true)
  local packets left elapsed result cpu
  packets=$(find "$d/outbound" -type f -name '*.out' 2>/dev/null | wc -l)
  left=$(find "$d/netmail" -name '*.msg' 2>/dev/null | wc -l)
  elapsed=$(echo "$out" | awk '$1=="ELAPSED"{print $2}')
  result=$(echo "$out" | awk '$1=="RESULT"{print $2}')
  cpu=$(tail -n 1 "$d/cm.time" 2> /dev/null | awk '{ printf "%.3f", $2 + $3 }')
  awk -v m="$medium" -v n="$n" -v w="${elapsed:-0}" -v c="${cpu:-0}" -v r=", $packets packets, $left left, $result" \
    'BEGIN { printf "CRASHMAIL %s %d messages %.3f s (%.1f us/msg, CPU %.3f s)%s\n", m, n, w, w * 1e6 / n, c, r }'
}

# System calls per message of one untimed run under strace (the floor and
# Velkor), the calls made at least once per ten messages each by name.
syscalls() {  # PROGRAM COUNT
  local p=$1 n=$2 d=$scratch/strace-$1 s
  fresh_base "$d" "$n"
  mkdir -p "$d/outbound"
  cp "$here/route_velkor.cfg" "$d/velkor.cfg"
  s=$d/strace.out
  if [ "$p" = floor ]; then
    (cd "$d" && strace -f -c -o "$s" "$floor" netmail outbound > /dev/null 2>&1) || true
  else
    (cd "$d" && strace -f -c -o "$s" "$velkor" -c velkor.cfg > /dev/null 2>&1) || true
  fi
  awk -v p="${p^^}" -v m="$medium" -v n="$n" '
    $1 ~ /^[0-9.]+$/ && NF >= 5 {
      name = $NF; calls = (NF == 6 ? $4 : $4)
      if (name == "total") { total = calls; next }
      if (calls >= n / 10) list = list sprintf(" %s %.2f,", name, calls / n)
    }
    END { sub(/,$/, "", list)
          printf "SYSCALLS %s %s %d messages %.1f per message:%s\n", p, m, n, total / n, list }' "$s"
  rm -rf "$d"
}

# Best and median wall time of each program's runs at one count, from the
# lines in FILE; then, since the runs go in turns, Velkor's best against
# each other program's best, and the median over the turns of Velkor's time
# divided by the other program's time in the same turn.
summary() {  # FILE COUNT
  local p
  for p in $programs; do
    grep -E "^${p^^} $medium $2 " "$1" | awk '{ print $5 }' | sort -n |
      awk -v p="${p^^}" -v m="$medium" -v n="$2" '
        { t[NR] = $1 }
        END { if (NR) printf "BEST %s %s %d messages %.3f s (%.1f us/msg), median %.3f s of %d runs\n",
                p, m, n, t[1], t[1] * 1e6 / n,
                (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2), NR }'
  done
  # CPU time (user and system), the steadier figure on a shared machine.
  for p in $programs; do
    [ "$p" != velkor ] && [[ " $programs " == *" velkor "* ]] || continue
    paste <(grep -E "^VELKOR $medium $2 " "$1" | sed 's/.*CPU \([0-9.]*\) s.*/\1/') \
          <(grep -E "^${p^^} $medium $2 " "$1" | sed 's/.*CPU \([0-9.]*\) s.*/\1/') |
      awk -v p="${p^^}" -v m="$medium" -v n="$2" '
        $2 > 0 { if (!seen++ || $1 < bv) bv = $1; if (seen == 1 || $2 < bo) bo = $2 }
        END { if (seen && bo > 0) printf "RATIO-CPU VELKOR/%s %s %d messages %.2f best to best (CPU %.3f s against %.3f s, %.1f against %.1f us/msg)\n",
                p, m, n, bv / bo, bv, bo, bv * 1e6 / n, bo * 1e6 / n }'
  done
  for p in $programs; do
    [ "$p" != velkor ] && [[ " $programs " == *" velkor "* ]] || continue
    paste <(grep -E "^VELKOR $medium $2 " "$1" | awk '{ print $5 }') \
          <(grep -E "^${p^^} $medium $2 " "$1" | awk '{ print $5 }') |
      awk '$2 > 0 { print $1, $2, $1 / $2 }' | sort -n -k3 |
      awk -v p="${p^^}" -v m="$medium" -v n="$2" '
        { if (NR == 1 || $1 < bv) bv = $1; if (NR == 1 || $2 < bo) bo = $2; r[NR] = $3 }
        END { if (NR) printf "RATIO VELKOR/%s %s %d messages %.2f best to best, %.2f in a turn (median of %d, %.2f to %.2f)\n",
                p, m, n, bv / bo, (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2), NR, r[1], r[NR] }'
  done
}

# The goals, from the BEST and RATIO lines: on tmpfs Velkor within 1.25x the
# floor and at most 0.40x CrashMail at 20,000 and 200,000; its time per
# message flat (the slowest count's at most 1.25x the fastest's, 2,000 left
# out when larger counts ran, since start-up weighs there); peak memory at
# most 64 MB.
goals() {  # SUMMARY-FILE RESULTS-FILE
  awk -v m="$medium" '
    function verdict(ok) { return ok ? "met" : "NOT met" }
    $1 == "RATIO" && $2 == "VELKOR/FLOOR" && $3 == m && ($4 == 20000 || $4 == 200000) {
      printf "GOAL %s %d Velkor/floor %.2f (best to best), goal at most 1.25: %s\n", m, $4, $6, m == "tmpfs" ? verdict($6 <= 1.25) : "disk, shown beside" }
    $1 == "RATIO" && $2 == "VELKOR/CRASHMAIL" && $3 == m && ($4 == 20000 || $4 == 200000) {
      printf "GOAL %s %d Velkor/CrashMail %.2f (best to best), goal at most 0.40: %s\n", m, $4, $6, m == "tmpfs" ? verdict($6 <= 0.40) : "disk, shown beside" }
    $1 == "RATIO-CPU" && $2 == "VELKOR/FLOOR" && $3 == m && ($4 == 20000 || $4 == 200000) {
      printf "GOAL %s %d Velkor/floor in CPU time %.2f, goal at most 1.25: %s\n", m, $4, $6, m == "tmpfs" ? verdict($6 <= 1.25) : "disk, shown beside" }
    $1 == "RATIO-CPU" && $2 == "VELKOR/CRASHMAIL" && $3 == m && ($4 == 20000 || $4 == 200000) {
      printf "GOAL %s %d Velkor/CrashMail in CPU time %.2f, goal at most 0.40: %s\n", m, $4, $6, m == "tmpfs" ? verdict($6 <= 0.40) : "disk, shown beside" }
    $1 == "BEST" && $2 == "VELKOR" && $3 == m { us[$4] = $8; sub(/^\(/, "", us[$4]) }
    END {
      n = 0; lo = 0; hi = 0; text = ""
      for (c in us) counts[++n] = c + 0
      for (i = 1; i <= n; i++) {
        if (n > 1 && counts[i] == 2000) continue
        v = us[counts[i]] + 0
        if (lo == 0 || v < lo) lo = v
        if (v > hi) hi = v
      }
      for (c in us) text = text sprintf(" %d: %.1f us,", c, us[c])
      sub(/,$/, "", text)
      if (lo > 0)
        printf "GOAL %s per-message time flat:%s; slowest/fastest %.2f, goal at most 1.25: %s\n", m, text, hi / lo, verdict(hi / lo <= 1.25)
    }' "$1"
  grep -E "^VELKOR $medium " "$2" | awk -v m="$medium" '
    { mb = $0; sub(/.*peak /, "", mb); sub(/ MB.*/, "", mb); n = $3
      if (!(n in peak) || mb + 0 > peak[n]) peak[n] = mb + 0 }
    END { for (n in peak) if (n + 0 == 200000)
            printf "GOAL %s 200000 Velkor peak memory %.1f MB, goal at most 64 MB: %s\n", m, peak[n], peak[n] <= 64 ? "met" : "NOT met" }'
}

echo "SCRATCH $medium $scratch"
echo "LOAD $medium $(uptime | sed 's/.*load average: //')"
results=$scratch/results
summaries=$scratch/summaries
: > "$results"
: > "$summaries"
for n in $counts; do
  for ((r = 1; r <= repeat; r++)); do
    for p in $programs; do
      "run_$p" "$n" | tee -a "$results"
      rm -rf "${scratch:?}/$p-$n"
    done
  done
  summary "$results" "$n" | tee -a "$summaries"
done
if [ "$strace_count" -gt 0 ] && command -v strace > /dev/null; then
  for p in floor velkor; do
    [[ " $programs " == *" $p "* ]] && syscalls "$p" "$strace_count"
  done
fi
goals "$summaries" "$results"
echo "LOAD $medium $(uptime | sed 's/.*load average: //')"
[ -n "${SCRATCH:-}" ] || rm -rf "$scratch"
