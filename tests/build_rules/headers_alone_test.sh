#!/usr/bin/env bash
# Every header of every library under src/ has its generated one-line source,
# which the build compiles against that library's include directory alone
# (cmake/VelkorLibrary.cmake), and the object of it was built.
set -uo pipefail
source_dir=$1
build_dir=$2
failed=0
checked=0
declare -A compiled
while IFS= read -r object; do
  compiled[$object]=1
done < <(find "$build_dir/src" -path '*_headers.dir/headers_alone/*.h.cpp.o' -printf '%P\n')
while IFS= read -r relative; do
  dir=${relative%/*}
  file=${relative##*/}
  generated=$build_dir/src/$dir/headers_alone/$file.cpp
  line=
  [ -f "$generated" ] && read -r line <"$generated"
  if [ "$line" != "#include \"$relative\"" ]; then
    echo "FAIL: $relative has no one-line source $generated"
    failed=1
    continue
  fi
  found=0
  for object in "${!compiled[@]}"; do
    [[ $object == "$dir"/CMakeFiles/velkor_*_headers.dir/headers_alone/"$file".cpp.o ]] && found=1
  done
  if [ $found -eq 0 ]; then
    echo "FAIL: $relative was not compiled alone"
    failed=1
    continue
  fi
  checked=$((checked + 1))
done < <(cd "$source_dir/src" && find . -name '*.h' -printf '%P\n' | sort)
[ $checked -gt 0 ] || { echo "FAIL: no header found under $source_dir/src"; failed=1; }
[ $failed -eq 0 ] && echo "headers compiled alone: $checked"
exit $failed
