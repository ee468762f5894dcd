#!/usr/bin/env bash
# Routing from Squish and JAM netmail areas, side by side with CrashMail
# exporting the same messages from its own JAM netmail area, and with
# Velkor routing them from a *.MSG base:
#   MSG     Velkor routes COUNT netmails from a *.MSG base (as route_bench.sh);
#   JAM     Velkor routes them from the JAM area CrashMail tossed them into;
#   SQUISH  Velkor routes them from a Squish area (Velkor's Copy fills it);
#   CRASHMAIL  CrashMail exports them from the same tossed JAM area;
#   CM-MSG  CrashMail exports them from a *.MSG area (route_bench.sh's run),
#           the stand-in when CrashMail cannot read its JAM area: Debian's
#           crashmail 1.7 on this machine fails to read every message of a
#           JAM netmail area it tossed itself ("Failed to read message #1").
# The JAM area is filled by CrashMail tossing one packet of the messages
# (Velkor packs it, not timed). The tossed messages are stored Sent and not
# Local, and an export takes only local netmail not yet sent: Local and
# KillSent are set and Sent cleared in every stored header before the runs
# (CrashMail deletes what it exports with ALLOWKILLSENT, as Velkor does). Every program deletes what it
# routes (Velkor with KillRoutedMessage: Always).
#
# Usage: bench/area_route_bench.sh [VELKOR_BINARY]
# Environment: COUNTS (default "2000 20000"), DESTS (default 300), REPEAT
#              (default 1: turns of MSG, JAM, SQUISH, CRASHMAIL per count;
#              the best of each and the ratios follow), SCRATCH (default a
#              new /tmp directory, removed afterwards; put it on a tmpfs to
#              leave the disk out).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
velkor=$(realpath "${1:-$here/../build/src/app/velkor}")
peers=$(realpath "$here/../../shared/peers")
counts=${COUNTS:-2000 20000}
dests=${DESTS:-300}
repeat=${REPEAT:-1}
scratch=${SCRATCH:-$(mktemp -d /tmp/velkor-area-route-bench.XXXXXX)}
mkdir -p "$scratch"  # a SCRATCH given may not exist yet
[ -x "$velkor" ] || { echo "no Velkor binary at $velkor (build target velkor)" >&2; exit 2; }
PEER_NAME=area-route-bench
# shellcheck source=/dev/null
. "$peers/lib.sh"
peer_ensure_pkgs crashmail > /dev/null

velkor_config() {  # DIR RULE-BODY
  printf 'Address: 2:5020/1\nLogFile: "velkor.log"\nLogLevel: 1\nOutbound: "outbound"\nKillRoutedMessage: Always\nCreateMissingBase\n%s\n' \
    "$2" > "$1/velkor.cfg"
}

# Runs COMMAND... in DIR and prints "wall cpu".
measured() {  # DIR COMMAND...
  local d=$1 f=$scratch/time.out
  shift
  (cd "$d" && /usr/bin/time -o "$f" -f '%e %U %S' "$@" > /dev/null 2>&1) || true
  tail -n 1 "$f" | awk '{ printf "%.3f %.3f", $1, $2 + $3 }'
}

# Sets Local and KillSent and clears Sent in every live header of a JAM area.
mark_local() {  # AREA-PATH
  python3 - "$1" <<'PY'
import struct, sys
path = sys.argv[1]
with open(path + ".jdx", "rb") as f:
    idx = f.read()
with open(path + ".jhr", "r+b") as jhr:
    for k in range(0, len(idx) - len(idx) % 8, 8):
        (ofs,) = struct.unpack_from("<I", idx, k + 4)
        if ofs == 0xFFFFFFFF:
            continue
        jhr.seek(ofs + 52)
        (attr,) = struct.unpack("<I", jhr.read(4))
        jhr.seek(ofs + 52)
        jhr.write(struct.pack("<I", (attr | 0x01 | 0x20) & ~0x10))
PY
}

# The base of count messages, the packet of them for the toss and the
# tossed JAM area, made once per count in $scratch/base-N.
prepare() {  # COUNT
  local n=$1 b=$scratch/base-$1
  rm -rf "$b" && mkdir -p "$b"
  "$here/make_netmail.py" "$b/netmail" "$n" "$dests"
  cp -r "$b/netmail" "$b/netmail.keep"
  velkor_config "$b" 'ScanDir: "netmail"
Mask: * * * * * *
Action: Route Normal 2:5020/2'
  (cd "$b" && "$velkor" -c velkor.cfg > /dev/null)
  rm -rf "$b/netmail" && mv "$b/netmail.keep" "$b/netmail"
  local pkt
  pkt=$(find "$b/outbound" -name '*.out' | head -1)
  "$peers/crashmail-toss.sh" --scratch "$b/toss" --aka 2:5020/2 --netmail-format JAM "$pkt" \
    > "$b/toss.out" 2> "$b/toss.err" || true
  local area=$b/toss/areas/netmail
  [ -f "$area.jhr" ] || { echo "the toss made no JAM area (see $b/toss.err)" >&2; exit 1; }
  mark_local "$area"
  echo "TOSSED $n messages: $(grep '^AREA NETMAIL' "$b/toss.out")"
  # The Squish area, by Velkor's Copy (not timed).
  velkor_config "$b" 'ScanDir: "netmail"
Mask: * * * * * *
Action: Copy "$squish/netmail"'
  sed -i '/KillRoutedMessage/d' "$b/velkor.cfg"
  (cd "$b" && "$velkor" -c velkor.cfg > /dev/null)
  rm -rf "$b/outbound"
}

line() {  # LABEL COUNT "wall cpu" REST
  echo "$3" | awk -v l="$1" -v n="$2" -v r="$4" \
    '{ printf "%-9s %7d messages %8.3f s (%.1f us/msg, CPU %.3f s)%s\n", l, n, $1, $1 * 1e6 / n, $2, r }'
}

left_in_jam() {  # AREA-PATH: live records
  python3 - "$1" <<'PY'
import struct, sys
idx = open(sys.argv[1] + ".jdx", "rb").read()
print(sum(1 for k in range(0, len(idx) - len(idx) % 8, 8)
          if struct.unpack_from("<I", idx, k + 4)[0] != 0xFFFFFFFF))
PY
}

run_msg() {  # COUNT
  local n=$1 b=$scratch/base-$1 d=$scratch/run-msg
  rm -rf "$d" && mkdir -p "$d" && cp -r "$b/netmail" "$d/netmail" && sync
  velkor_config "$d" 'ScanDir: "netmail"
Mask: * * * * * *
Action: Route Normal %'
  line MSG "$n" "$(measured "$d" "$velkor" -c velkor.cfg)" \
    ", $(find "$d/outbound" -name '*.out' | wc -l) packets, $(find "$d/netmail" -name '*.msg' | wc -l) left"
}

run_jam() {  # COUNT
  local n=$1 b=$scratch/base-$1 d=$scratch/run-jam
  rm -rf "$d" && mkdir -p "$d/jam"
  cp "$b/toss/areas/netmail".j* "$d/jam/" && sync
  velkor_config "$d" 'ScanDir: "@jam/netmail"
Mask: * * * * * *
Action: Route Normal %'
  line JAM "$n" "$(measured "$d" "$velkor" -c velkor.cfg)" \
    ", $(find "$d/outbound" -name '*.out' | wc -l) packets, $(left_in_jam "$d/jam/netmail") left"
}

run_squish() {  # COUNT
  local n=$1 b=$scratch/base-$1 d=$scratch/run-squish
  rm -rf "$d" && mkdir -p "$d/squish"
  cp "$b/squish"/netmail.* "$d/squish/" && sync
  velkor_config "$d" 'ScanDir: "$squish/netmail"
Mask: * * * * * *
Action: Route Normal %'
  line SQUISH "$n" "$(measured "$d" "$velkor" -c velkor.cfg)" \
    ", $(find "$d/outbound" -name '*.out' | wc -l) packets"
}

run_crashmail() {  # COUNT
  local n=$1 b=$scratch/base-$1 d=$scratch/run-crashmail
  rm -rf "$d" && mkdir -p "$d/jam"
  cp "$b/toss/areas/netmail".j* "$d/jam/"
  peer_cm_prefs "$d/crashmail.prefs" "$d" 2:5020/1 "$d/outbound" ALLOWKILLSENT
  {
    echo "NETMAIL \"NETMAIL\" 2:5020/1 JAM \"$d/jam/netmail\""
    echo "AREA \"BAD\" 2:5020/1 MSG \"$d/bad\""
    echo 'ROUTE "*:*/*.*" "*:*/*.*" 2:5020/1'
  } >> "$d/crashmail.prefs"
  mkdir -p "$d/bad"
  sync
  local t failed
  t=$(measured "$d" crashmail SETTINGS "$d/crashmail.prefs" SCAN)
  failed=$(grep -c 'Failed to read message' "$d/crashmail.log" || true)
  line CRASHMAIL "$n" "$t" \
    ", $(find "$d/outbound" -name '*.out' 2> /dev/null | wc -l) packets, $(left_in_jam "$d/jam/netmail") left, $failed unreadable"
}

# The stand-in where CrashMail cannot read the JAM area: CrashMail exporting
# the same messages from a *.MSG netmail area (as in route_bench.sh).
run_crashmail_msg() {  # COUNT
  local n=$1 b=$scratch/base-$1 d=$scratch/run-crashmail-msg
  rm -rf "$d" && mkdir -p "$d" && cp -r "$b/netmail" "$d/netmail"
  mv "$d/netmail/1.msg" "$d/netmail/$((n + 1)).msg"  # CrashMail never exports 1.msg
  sync
  local out
  out=$("$peers/crashmail-export.sh" --scratch "$d/cm" --in-place --extra ALLOWKILLSENT \
          "$d/netmail" "$d/outbound" 2> "$d/cm.err" | grep -E '^(ELAPSED|RESULT) ' || true)
  echo "$out" | awk -v n="$n" -v p="$(find "$d/outbound" -name '*.out' | wc -l)" \
    -v l="$(find "$d/netmail" -name '*.msg' | wc -l)" '
      $1 == "ELAPSED" { t = $2 } $1 == "RESULT" { r = $2 }
      END { printf "%-9s %7d messages %8.3f s (%.1f us/msg), %d packets, %d left, %s\n", "CM-MSG", n, t, t * 1e6 / n, p, l, r }'
}

# Best of each, then the goals: JAM and Squish at most 0.5x CrashMail and
# within 1.3x of the *.MSG time per message.
summary() {  # RESULTS COUNT
  awk -v n="$2" '$2 == n { t = $4 + 0; if (!($1 in best) || t < best[$1]) best[$1] = t; runs[$1]++ }
    $1 == "CRASHMAIL" && $2 == n && $0 ~ / 0 left,/ { jam_ok = 1 }
    END {
      for (p in best) printf "BEST %s %d messages %.3f s (%.1f us/msg) of %d runs\n", p, n, best[p], best[p] * 1e6 / n, runs[p]
      # CrashMail counts only when it exported from its JAM area; else its
      # *.MSG export stands in, and the line says so.
      peer = jam_ok ? "CRASHMAIL" : "CM-MSG"
      what = jam_ok ? "CrashMail (JAM)" : "CrashMail (its *.MSG export: it read none of its JAM area)"
      if ((peer in best) && best[peer] > 0)
        for (p in best) if (p == "JAM" || p == "SQUISH")
          printf "GOAL %d %s/%s %.2f, goal at most 0.50: %s\n", n, p, what, best[p] / best[peer], best[p] / best[peer] <= 0.5 ? "met" : "NOT met"
      if (("MSG" in best) && best["MSG"] > 0)
        for (p in best) if (p == "JAM" || p == "SQUISH")
          printf "GOAL %d %s/*.MSG per message %.2f, goal at most 1.30: %s\n", n, p, best[p] / best["MSG"], best[p] / best["MSG"] <= 1.3 ? "met" : "NOT met"
    }' "$1"
}

echo "SCRATCH $scratch"
echo "LOAD $(uptime | sed 's/.*load average: //')"
results=$scratch/results
: > "$results"
for n in $counts; do
  prepare "$n"
  for ((r = 1; r <= repeat; r++)); do
    for p in msg jam squish crashmail crashmail_msg; do "run_$p" "$n" | tee -a "$results"; done
  done
  summary "$results" "$n"
  rm -rf "${scratch:?}/base-$n" "$scratch"/run-*
done
echo "LOAD $(uptime | sed 's/.*load average: //')"
[ -n "${SCRATCH:-}" ] || rm -rf "$scratch"
