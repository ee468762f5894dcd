#!/usr/bin/env bash
# cmake/CheckIncludes.cmake refuses every include path with a ".." component,
# names each one with its line, and passes a library whose includes all name
# "<subsystem>/<file>.h".
set -uo pipefail
source_dir=$1
script=$source_dir/cmake/CheckIncludes.cmake
fixtures=$source_dir/tests/build_rules/fixtures
failed=0
fail() { echo "FAIL: $*"; failed=1; }

out=$(cmake -DDIR="$fixtures/clean" -P "$script" 2>&1) || fail "a clean library was refused: $out"

if out=$(cmake -DDIR="$fixtures/climbing" -P "$script" 2>&1); then
  fail "includes with .. were accepted"
fi
out=$(tr -s ' \n' ' ' <<<"$out")
for expected in 'reaches_up.cpp:3: "../outbound/unpack.h" leaves its library' \
                'reaches_up.cpp:4: "msgbase/../outbound/pkt.h" leaves its library' \
                'reaches_up.cpp:7: "./../rules/scan_dir.h" leaves its library'; do
  [[ $out == *"$expected"* ]] || fail "not reported: $expected"
done
for accepted in 'pkt_base.h"' 'file..name.h'; do
  [[ $out != *"$accepted leaves"* ]] || fail "refused a sound include: $accepted"
done

stamp=$(mktemp -u)
cmake -DDIR="$fixtures/clean" -DSTAMP="$stamp" -P "$script" >/dev/null 2>&1
[ -e "$stamp" ] || fail "no stamp after a clean check"
rm -f "$stamp"

[ $failed -eq 0 ] && echo "includes check: all cases passed"
exit $failed
