#!/usr/bin/env bash
# Renders a local HTML page in headless Chromium and prints the DOM as the
# browser built it (--dump-dom), for the tests of the pages Velkor writes.
# Installs Debian's chromium when it is missing. Exit 3 (and one line on the
# error stream) when no browser can be had on this machine.
#   scripts/browser.sh PAGE.html
set -euo pipefail
page=$(realpath "$1")
if ! command -v chromium >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  { $SUDO apt-get install -y --no-install-recommends chromium ||
    { $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends chromium; }; } \
    >/dev/null 2>&1 || true
fi
if ! command -v chromium >/dev/null 2>&1; then
  echo "browser.sh: chromium cannot be installed here" >&2
  exit 3
fi
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-background-networking \
  --disable-component-update --disable-sync --no-first-run --user-data-dir="$profile" \
  --dump-dom "file://$page"
