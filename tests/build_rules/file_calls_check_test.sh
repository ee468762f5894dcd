#!/usr/bin/env bash
# file_calls_check.sh against a small source tree (fixtures/file_calls/src):
# the calls of its platform directory and the near misses of rules/ pass;
# every direct call of outbound/ is reported with its line, except the one
# exempt with a reason; an exemption without a reason, or of a call that is
# gone, fails too.
set -uo pipefail
here=$(dirname "$0")
check=$here/file_calls_check.sh
fixtures=$here/fixtures/file_calls
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Only the platform and the near misses: passes.
clean=$(mktemp -d)
trap 'rm -rf "$clean"' EXIT
cp -r "$fixtures/src/platform" "$fixtures/src/rules" "$clean/"
out=$("$check" "$clean" 2>&1) || fail "the platform and the near misses were refused: $out"

if out=$("$check" "$fixtures/src" "$fixtures/exempt.txt" 2>&1); then
  fail "direct calls were accepted: $out"
fi
expected=(
  "FAIL: outbound/direct_calls.cpp:14 calls stat directly"
  "FAIL: outbound/direct_calls.cpp:18 calls remove directly"
  "FAIL: outbound/direct_calls.cpp:21 calls fopen directly"
  "FAIL: outbound/direct_calls.cpp:25 calls std::filesystem directly"
  "FAIL: outbound/direct_calls.cpp:27 calls std::ofstream directly"
  "FAIL: outbound/direct_calls.cpp:31 calls fstat directly"
)
for line in "${expected[@]}"; do
  [[ $out == *"$line"* ]] || fail "not reported: $line"
done
reported=$(grep -c '^FAIL: ' <<<"$out")
[ "$reported" -eq ${#expected[@]} ] || fail "$reported faults reported, ${#expected[@]} expected: $out"
[[ $out != *unlink* ]] || fail "the exempt call was reported: $out"

# Without the list the exempt call counts too.
out=$("$check" "$fixtures/src" 2>&1)
[[ $out == *"FAIL: outbound/direct_calls.cpp:34 calls unlink directly"* ]] ||
  fail "a call was exempt without a list: $out"

if out=$("$check" "$clean" "$fixtures/faulty_exempt.txt" 2>&1); then
  fail "a faulty exemption list was accepted: $out"
fi
for line in "FAIL: outbound/direct_calls.cpp | unlink: exempt without a reason" \
            "FAIL: rules/through_platform.cpp | rename is exempt, but no such call is left"; do
  [[ $out == *"$line"* ]] || fail "not reported: $line"
done

[ $failed -eq 0 ] && echo "file calls check: all cases passed"
exit $failed
