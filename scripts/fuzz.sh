#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, ASan + UBSan, in
# build-fuzz) and runs each for the given number of seconds.
#
#   scripts/fuzz.sh                 a smoke run: every target for 5 seconds
#   scripts/fuzz.sh 3600 config msg a long run of the named targets
#
# Targets: config msg nodelist template flow char_map packet squish jam.
# Each target starts from its seeds (tests/fuzz/seeds, the test fixtures and
# the real files under ../shared/data; the Squish and JAM areas there are
# packed into one input each, as tests/fuzz/area_input.h reads them) and keeps what it finds in
# build-fuzz/corpus/<target>, so long runs build on each other. A crash
# leaves its input in build-fuzz/artifacts/<target>/ and fails the script;
# rerun it with build-fuzz/tests/fuzz/fuzz_<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-5}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config msg nodelist template flow char_map packet squish jam)

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_FUZZ=ON \
  -DVELKOR_WERROR=ON -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
# The build's output is shown only when it fails.
if ! ninja -C build-fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" >build-fuzz/ninja.log 2>&1; then
  cat build-fuzz/ninja.log >&2
  echo "## fuzz build failed" >&2
  exit 1
fi

shared=$root/../shared/data/real
# Seeds of a target: its own, then files of the fixtures and shared data.
seed_sources() {
  echo "$root/tests/fuzz/seeds/$1"
  case $1 in
    config) echo "$root/examples/node/velkor.cfg" "$shared/configs" ;;
    msg) echo "$root/examples/node/netmail" ;;
    nodelist) echo "$shared/nodelists" "$shared/pointlists" ;;
    template) echo "$root/examples/node/templates" ;;
    flow) echo "$shared/bso" ;;
    packet) echo "$shared/packets" ;;
  esac
}

# The areas of a directory as area inputs in dir $3: each file but the last
# (of the extensions $2, in order) after its length; cut so that the input
# stays within 64 KiB with messages in every file (the index first, with
# 4 KiB of records).
pack_areas() {
  python3 - "$1" "$2" "$3" <<'PY'
import glob, os, struct, sys
src, exts, out = sys.argv[1], sys.argv[2].split(), sys.argv[3]
for first in glob.glob(os.path.join(src, "*")):
    stem, ext = os.path.splitext(first)
    if ext.lower() != exts[0]:
        continue
    parts = []
    for e in exts:
        found = [p for p in (stem + e, stem + e.upper()) if os.path.exists(p)]
        parts.append(open(found[0], "rb").read() if found else b"")
    caps = [4096, 45000]
    parts = [p[:caps[i]] if i < len(parts) - 1 else p for i, p in enumerate(parts)]
    packed = b"".join(struct.pack("<I", len(p)) + p for p in parts[:-1]) + parts[-1]
    packed = packed[:65536]
    open(os.path.join(out, os.path.basename(stem) + ".area"), "wb").write(packed)
PY
}

# The fuzzers run as an ordinary user when started as root, so that a
# configuration input cannot create files outside the world-writable places.
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

failed=()
for target in "${targets[@]}"; do
  binary=$root/build-fuzz/tests/fuzz/fuzz_$target
  [ -x "$binary" ] || { echo "## no fuzz target '$target'" >&2; exit 2; }
  corpus=$root/build-fuzz/corpus/$target
  artifacts=$root/build-fuzz/artifacts/$target
  seeds=$(mktemp -d)
  work=$(mktemp -d)
  mkdir -p "$corpus" "$artifacts"
  case $target in
    squish) pack_areas "$shared/squish" ".sqi .sqd" "$seeds" ;;
    jam) pack_areas "$shared/jam" ".jdx .jhr .jdt" "$seeds" ;;
  esac
  for source in $(seed_sources "$target"); do
    [ -e "$source" ] || continue
    find "$source" -maxdepth 1 -type f ! -name SOURCES.md -print0 |
      while IFS= read -r -d '' file; do
        head -c 65536 "$file" >"$seeds/$(basename "$file")"
      done
  done
  if [ ${#as_user[@]} -gt 0 ]; then
    chmod -R a+rwX "$corpus" "$artifacts" "$seeds" "$work"
    chmod a+x build-fuzz build-fuzz/tests build-fuzz/tests/fuzz
  fi
  echo "## fuzz $target for ${seconds}s" >&2
  if ! VELKOR_FUZZ_DIR=$work ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "${as_user[@]}" "$binary" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="$artifacts/" \
    "$corpus" "$seeds" >"build-fuzz/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "build-fuzz/$target.log" >&2
  fi
  rm -rf "$seeds" "$work"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "## fuzz targets failed: ${failed[*]} (inputs in build-fuzz/artifacts/)" >&2
  exit 1
fi
echo "## fuzz targets passed: ${targets[*]}" >&2
