#!/usr/bin/env bash
# Builds Velkor and runs it on the bundled example node (examples/node):
# a fresh copy of the node is made under build/example-node, Velkor scans its
# netmail, matches the rules and routes into the outbound, and the script
# shows what it did.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build velkor

node=build/example-node
rm -rf "$node"
cp -r examples/node "$node"
cd "$node"
../src/app/velkor -c velkor.cfg || status=$?
echo
echo "== exit status: ${status:-0}"
if [ -d outbound ]; then
  echo "== outbound:"
  find outbound* -type f | sort
fi
if [ -f velkor.log ]; then
  echo "== log (velkor.log):"
  cat velkor.log
fi
