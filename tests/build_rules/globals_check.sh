#!/usr/bin/env bash
# Compares the mutable globals of static libraries with a checked-in list.
#
#   globals_check.sh LIST ARCHIVE...
#
# A global is a data object of a writable section (.data, .bss, thread-local)
# as nm lists it: namespace-scope variables and function-local statics,
# whatever their linkage. Constants stay out (.rodata, .data.rel.ro), and so
# do what the compiler adds (type information, vtables, guard variables) and
# the statics of the standard library's templates. So do the registration
# tokens "kRunState" (const bool kRunState = RegisterRunState(...)): written
# once by the registration itself, they are constants an optimised build
# drops and an unoptimised one keeps in .bss. Each global is named
# "LIBRARY/OBJECT | SYMBOL", LIBRARY being the archive's name without
# "libvelkor_". A line of LIST is
#   LIBRARY/OBJECT | SYMBOL | registered
#   LIBRARY/OBJECT | SYMBOL | registered in LIBRARY/OBJECT
#   LIBRARY/OBJECT | SYMBOL | exempt: REASON
# "registered" claims that the object (or the one named) calls
# RegisterRunState, which is checked. The check fails on a global missing
# from LIST, a line no global answers, a registration claimed by an object
# that registers nothing, and an exempt line without its reason.
set -uo pipefail
list=$1
shift

# The LIBRARY of an archive: its name without "lib", "velkor_" and ".a".
library_of() {
  local lib
  lib=$(basename "$1" .a)
  lib=${lib#lib}
  echo "${lib#velkor_}"
}

# "LIBRARY/OBJECT|SYMBOL" of every global, sorted.
dump_globals() {
  local archive lib
  for archive in "$@"; do
    lib=$(library_of "$archive")
    nm -f sysv -C --defined-only "$archive" 2>/dev/null | awk -v lib="$lib" '
      /^Symbols from / {
        object = $0
        sub(/^Symbols from [^[]*\[/, "", object)
        sub(/\]:$/, "", object)
        sub(/\.(cpp|cc|c)\.o$/, "", object)
        sub(/\.o$/, "", object)
        next
      }
      index($0, "|") == 0 { next }
      {
        n = split($0, f, "|")
        section = f[n]; type = f[n - 3]; class = f[n - 4]
        name = f[1]
        for (i = 2; i <= n - 6; i++) name = name "|" f[i]
        gsub(/^ +| +$/, "", name); gsub(/ /, "", class); gsub(/ /, "", type)
        if (type != "OBJECT" && type != "TLS") next
        if (class !~ /^[bBdDuV]$/) next
        if (section ~ /^\.rodata/ || section ~ /^\.data\.rel\.ro/) next
        if (name ~ /^(typeinfo|vtable|VTT|construction vtable|guard variable) / ||
            name ~ /^(std|__gnu_cxx|__cxxabiv1)::/ || name ~ /^DW\.ref\./ ||
            name ~ /^(__asan|___asan|__odr_asan|__sancov|__ubsan)/ || name ~ /^\.L/ ||
            name ~ /(^|::)kRunState$/)
          next
        print lib "/" object "|" name
      }'
  done | sort -u
}

# "LIBRARY/OBJECT" of every object that calls (or defines) RegisterRunState.
dump_registering() {
  local archive lib
  for archive in "$@"; do
    lib=$(library_of "$archive")
    nm -A -C "$archive" 2>/dev/null |
      awk -v lib="$lib" '/ [TU] RegisterRunState\(/ {
        split($0, f, ":"); object = f[2]
        sub(/\.(cpp|cc|c)\.o$/, "", object); sub(/\.o$/, "", object)
        print lib "/" object
      }'
  done | sort -u
}

trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf '%s' "$s"
}

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

declare -A listed=()
declare -A claim=()
while IFS= read -r line || [ -n "$line" ]; do
  [[ -z ${line//[[:space:]]/} || $line == \#* ]] && continue
  object=$(trim "${line%%|*}")
  rest=${line#*|}
  symbol=$(trim "${rest%|*}")
  verdict=$(trim "${rest##*|}")
  if [[ $rest != *"|"* || -z $object || -z $symbol ]]; then
    fail "$list: not OBJECT | SYMBOL | VERDICT: $line"
    continue
  fi
  case $verdict in
    registered | "registered in "?*) ;;
    exempt:*)
      [ -n "$(trim "${verdict#exempt:}")" ] || fail "$object | $symbol: exempt without a reason"
      ;;
    *) fail "$object | $symbol: '$verdict' is neither registered nor exempt: REASON" ;;
  esac
  listed["$object|$symbol"]=1
  claim["$object|$symbol"]=$verdict
done <"$list"

declare -A registering=()
while IFS= read -r object; do
  registering["$object"]=1
done < <(dump_registering "$@")

declare -A found=()
while IFS= read -r global; do
  found["$global"]=1
  object=${global%%|*}
  symbol=${global#*|}
  if [ -z "${listed[$global]:-}" ]; then
    fail "$object | $symbol is a global that is neither registered nor exempt: register its" \
      "reset next to it (RegisterRunState) or say why it needs none, in $list"
    continue
  fi
  verdict=${claim[$global]}
  if [[ $verdict == registered* ]]; then
    by=$object
    [[ $verdict == "registered in "* ]] && by=$(trim "${verdict#registered in }")
    [ -n "${registering[$by]:-}" ] ||
      fail "$object | $symbol is listed as registered, but $by registers nothing"
  fi
done < <(dump_globals "$@")

for key in "${!listed[@]}"; do
  [ -n "${found[$key]:-}" ] || fail "${key%%|*} | ${key#*|} is listed but no longer defined"
done

[ $failed -eq 0 ] && echo "globals check: ${#found[@]} globals, each registered or exempt"
exit $failed
