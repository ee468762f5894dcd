#!/usr/bin/env bash
# Installs what building and testing need, only what is missing (apt-get).
# The FTN peers (binkd, crashmail, ...) are installed by their own scripts
# under ../shared/peers when the interoperability tests first call them.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have_cmd cmake || need+=(cmake)
have_cmd ninja || need+=(ninja-build)
have_cmd g++ || need+=(g++)
have_cmd python3 || need+=(python3)
have_cmd unshare || need+=(util-linux)
have_cmd ip || need+=(iproute2)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_pkg libgmock-dev || need+=(libgmock-dev)
# The Debian package test: lintian, systemd-analyze for the unit's exposure,
# fakeroot for a scratch install without root, readelf for the stripped
# binary.
have_cmd lintian || need+=(lintian)
have_cmd systemd-analyze || need+=(systemd)
have_cmd fakeroot || need+=(fakeroot)
have_cmd readelf || need+=(binutils)
have_cmd gzip || need+=(gzip)
# The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
have_cmd clang++ || need+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
  need+=(libclang-rt-dev)
# The traffic page ("velkor -S DAYS --html FILE") is opened in a real
# headless browser by its end-to-end test.
have_cmd chromium || need+=(chromium)

if [ ${#need[@]} -gt 0 ]; then
  echo "## installing: ${need[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y --no-install-recommends "${need[@]}" ||
    { $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends "${need[@]}"; }
fi
