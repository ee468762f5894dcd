#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that every file a sysop
# needs is where the usual places are, and that the installed program runs.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
for f in bin/velkor \
         share/man/man1/velkor.1.gz \
         share/man/man5/velkor.cfg.5.gz \
         share/doc/velkor/README.md \
         share/doc/velkor/copyright \
         share/doc/velkor/changelog.gz \
         share/doc/velkor/configuration.md \
         share/doc/velkor/examples/velkor.cfg.sample \
         share/doc/velkor/examples/velkor.crontab \
         share/doc/velkor/examples/velkor.service \
         share/doc/velkor/examples/velkor.timer \
         share/doc/velkor/examples/velkor.logrotate \
         share/doc/velkor/examples/node/velkor.cfg \
         share/doc/velkor/examples/etc/velkor/links.cfg \
         share/doc/velkor/examples/etc/velkor/traffic.tpl \
         share/doc/velkor/examples/etc/velkor/pong.tpl \
         share/doc/velkor/examples/etc/velkor/unlisted.tpl \
         share/doc/velkor/examples/etc/velkor/list.tpl \
         share/doc/velkor/examples/etc/velkor/request.tpl \
         share/doc/velkor/examples/etc/velkor/koi2alt.map; do
  if [ ! -f "$prefix/$f" ]; then
    echo "missing after install: $f" >&2
    fail=1
  fi
done
[ -x "$prefix/bin/velkor" ] || { echo "bin/velkor is not executable" >&2; fail=1; }

# The installed README names only files that are installed beside it.
doc="$prefix/share/doc/velkor"
for f in $(grep -o 'examples/[A-Za-z0-9_./-]*' "$doc/README.md" | sed 's/[.]*$//' | sort -u); do
  [ -e "$doc/$f" ] || { echo "the installed README names $f, which is not installed" >&2; fail=1; }
done
if grep -qE 'scripts/|tests/|\.ci/|\.\./shared' "$doc/README.md"; then
  echo "the installed README points into the source tree" >&2
  fail=1
fi

# The system's own files (/etc, /lib/systemd) come only with the package.
for f in etc lib; do
  [ ! -e "$prefix/$f" ] || { echo "plain install wrote $f/ into the prefix" >&2; fail=1; }
done

# The manual pages must be valid roff that man can format.
for page in share/man/man1/velkor.1.gz share/man/man5/velkor.cfg.5.gz; do
  if command -v groff >/dev/null 2>&1; then
    out=$(zcat "$prefix/$page" | groff -man -Tutf8 -ww -z 2>&1) || true
    if [ -n "$out" ]; then
      echo "groff warnings in $page:" >&2
      echo "$out" >&2
      fail=1
    fi
  fi
done

# The installed program runs: the usage text names the configuration option.
usage=$("$prefix/bin/velkor" -h 2>&1 || true)
case "$usage" in
  *"To select configuration file"*) ;;
  *) echo "installed velkor -h did not print the usage text: $usage" >&2; fail=1 ;;
esac
exit $fail
