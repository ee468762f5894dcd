#!/usr/bin/env bash
# Builds the Debian package with CPack and checks its name, its control fields
# and its file list, then unpacks it and runs the packaged program.
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb="$work/velkor_${version}_amd64.deb"
[ -f "$deb" ] || { echo "no package $deb; made: $(ls "$work")" >&2; exit 1; }

fail=0
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velkor ] || { echo "Package: $(field Package)" >&2; fail=1; }
[ "$(field Architecture)" = amd64 ] || { echo "Architecture: $(field Architecture)" >&2; fail=1; }
case "$(field Depends)" in
  *libc6*) ;;
  *) echo "Depends lacks libc6: $(field Depends)" >&2; fail=1 ;;
esac

files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in ./usr/bin/velkor \
         ./usr/share/man/man1/velkor.1 \
         ./usr/share/man/man5/velkor.cfg.5 \
         ./usr/share/doc/velkor/configuration.md \
         ./usr/share/doc/velkor/examples/velkor.cfg.sample \
         ./usr/share/doc/velkor/examples/velkor.service \
         ./usr/share/doc/velkor/examples/velkor.timer; do
  grep -qxF "$f" <<<"$files" || { echo "package lacks $f" >&2; fail=1; }
done
# Nothing outside /usr: no configuration or state is put in place by the package.
if grep -v '^\./usr' <<<"$files" | grep -qv '^\./$'; then
  echo "package installs outside /usr:" >&2
  grep -v '^\./usr' <<<"$files" | grep -v '^\./$' >&2
  fail=1
fi

dpkg-deb -x "$deb" "$work/root"
usage=$("$work/root/usr/bin/velkor" -h 2>&1 || true)
case "$usage" in
  *"To select configuration file"*) ;;
  *) echo "packaged velkor -h did not print the usage text: $usage" >&2; fail=1 ;;
esac
exit $fail
