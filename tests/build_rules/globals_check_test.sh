#!/usr/bin/env bash
# globals_check.sh against a fixture library (fixtures/globals): a complete
# list passes; a list that forgets a global, claims a registration an object
# does not make, names a global that is gone or exempts one without a reason
# fails, naming each fault and nothing else (the constant is never named).
set -uo pipefail
here=$(dirname "$0")
archive=$1
check=$here/globals_check.sh
lists=$here/fixtures/globals
failed=0
fail() { echo "FAIL: $*"; failed=1; }

out=$("$check" "$lists/complete.txt" "$archive" 2>&1) || fail "the complete list was refused: $out"

if out=$("$check" "$lists/faulty.txt" "$archive" 2>&1); then
  fail "the faulty list was accepted: $out"
fi
expected=(
  "FAIL: globals_fixture/registers | (anonymous namespace)::g_forgotten is a global that is neither registered nor exempt"
  "FAIL: globals_fixture/no_registration | g_claimed is listed as registered, but globals_fixture/no_registration registers nothing"
  "FAIL: globals_fixture/registers | g_gone is listed but no longer defined"
  "FAIL: globals_fixture/registers | Count(int)::calls: exempt without a reason"
)
for line in "${expected[@]}"; do
  [[ $out == *"$line"* ]] || fail "not reported: $line"
done
reported=$(grep -c '^FAIL: ' <<<"$out")
[ "$reported" -eq ${#expected[@]} ] || fail "$reported faults reported, ${#expected[@]} expected: $out"
[[ $out != *kNames* ]] || fail "a constant was taken for a global: $out"

[ $failed -eq 0 ] && echo "globals check: all cases passed"
exit $failed
