#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it as a Debian sysop meets
# it: control fields, file list, conffiles, a stripped binary, compressed
# manual pages, lintian, the systemd unit's exposure; then installs it into
# a scratch dpkg root (maintainer scripts included) and purges it again.
# A missing tool skips its own check with a line saying so.
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb="$work/velkor_${version}_amd64.deb"
[ -f "$deb" ] || { echo "no package $deb; made: $(ls "$work")" >&2; exit 1; }

fail=0
bad() { echo "$*" >&2; fail=1; }
skip() { echo "SKIP: $*" >&2; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velkor ] || bad "Package: $(field Package)"
[ "$(field Architecture)" = amd64 ] || bad "Architecture: $(field Architecture)"
case "$(field Depends)" in
  *libc6*) ;;
  *) bad "Depends lacks libc6: $(field Depends)" ;;
esac

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/velkor \
         ./usr/share/man/man1/velkor.1.gz \
         ./usr/share/man/man5/velkor.cfg.5.gz \
         ./usr/share/doc/velkor/copyright \
         ./usr/share/doc/velkor/changelog.gz \
         ./usr/share/doc/velkor/configuration.md \
         ./usr/share/doc/velkor/examples/velkor.cfg.sample \
         ./etc/velkor/velkor.cfg \
         ./etc/velkor/links.cfg \
         ./etc/velkor/traffic.tpl \
         ./etc/velkor/pong.tpl \
         ./etc/velkor/unlisted.tpl \
         ./etc/velkor/list.tpl \
         ./etc/velkor/request.tpl \
         ./etc/velkor/koi2alt.map \
         ./usr/share/doc/velkor/examples/etc/velkor/links.cfg \
         ./etc/logrotate.d/velkor \
         ./lib/systemd/system/velkor.service \
         ./lib/systemd/system/velkor.timer; do
  grep -qxF "$f" <<<"$files" || bad "package lacks $f"
done

dpkg-deb -e "$deb" "$work/control"
expected_conffiles=$(printf '%s\n' /etc/logrotate.d/velkor /etc/velkor/koi2alt.map \
  /etc/velkor/links.cfg /etc/velkor/list.tpl /etc/velkor/pong.tpl /etc/velkor/request.tpl \
  /etc/velkor/traffic.tpl /etc/velkor/unlisted.tpl /etc/velkor/velkor.cfg)
[ "$(sort "$work/control/conffiles")" = "$expected_conffiles" ] ||
  bad "conffiles: $(cat "$work/control/conffiles")"

dpkg-deb -x "$deb" "$work/root"
usage=$("$work/root/usr/bin/velkor" --help 2>&1 || true)
case "$usage" in
  *"To select configuration file"*) ;;
  *) bad "packaged velkor --help did not print the usage text: $usage" ;;
esac
if readelf -S "$work/root/usr/bin/velkor" | grep -qE '\.symtab|\.debug_info'; then
  bad "the packaged binary is not stripped"
fi
grep -qx '    su ftn ftn' "$work/root/etc/logrotate.d/velkor" || bad "logrotate file lacks 'su ftn ftn'"
# The configuration is the sample with the paths of a Debian node.
for path in /var/spool/ftn/outb\" /var/spool/ftn/inb\" /var/lib/velkor/velkor.ts /var/log/ftn/velkor.log; do
  grep -qF "$path" "$work/root/etc/velkor/velkor.cfg" || bad "velkor.cfg lacks $path"
done
grep -qF 'Installed as /etc/velkor/velkor.cfg' "$work/root/etc/velkor/velkor.cfg" ||
  bad "velkor.cfg still tells the sysop to copy it into /etc/velkor"
grep -qF 'are installed with it.' "$work/root/etc/velkor/velkor.cfg" ||
  bad "velkor.cfg does not say that the files it names are installed with it"
# It loads, with every file it names, once a node's directories are there.
"$(dirname "$0")/shipped_config_check.sh" "$work/root" || bad "the installed configuration does not load"
# The timer is not enabled by the package: nothing in timers.target.wants.
if grep -qE '^\./etc/systemd' <<<"$files"; then bad "the package enables a unit"; fi

if command -v systemd-analyze >/dev/null 2>&1; then
  exposure=$(systemd-analyze security --offline=true "$work/root/lib/systemd/system/velkor.service" 2>&1 |
             sed -n 's/.*Overall exposure level for velkor.service: \([0-9.]*\).*/\1/p')
  if [ -z "$exposure" ]; then
    bad "systemd-analyze gave no exposure level"
  elif ! awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }'; then
    bad "velkor.service exposure $exposure is above 2.5"
  fi
else
  skip "systemd-analyze is not installed: the unit's exposure is not measured"
fi

if command -v lintian >/dev/null 2>&1; then
  if ! out=$(lintian --fail-on error,warning --allow-root "$deb" 2>&1); then
    bad "lintian: $out"
  fi
else
  skip "lintian is not installed (scripts/install-deps.sh installs it)"
fi

# Install into a scratch dpkg root and purge again. The maintainer scripts
# run on this machine (no chroot) and write the root's own user database.
if [ "$(id -u)" -eq 0 ] || command -v fakeroot >/dev/null 2>&1; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
  scratch="$work/scratch"
  mkdir -p "$scratch/var/lib/dpkg/info" "$scratch/var/lib/dpkg/updates" "$scratch/etc"
  : > "$scratch/var/lib/dpkg/status"
  printf 'root:x:0:0:root:/root:/bin/sh\n' > "$scratch/etc/passwd"
  printf 'root:x:0:\n' > "$scratch/etc/group"
  dpkg_root=("${as_root[@]}" dpkg --root="$scratch" --force-script-chrootless --force-not-root
             --force-bad-path --force-depends --log=/dev/null)
  if ! out=$("${dpkg_root[@]}" --install "$deb" 2>&1); then
    bad "dpkg --install into the scratch root failed: $out"
  else
    grep -q '^ftn:' "$scratch/etc/passwd" || bad "postinst did not create the user ftn"
    grep -q '^ftn:' "$scratch/etc/group" || bad "postinst did not create the group ftn"
    for d in /var/spool/ftn/outb /var/spool/ftn/inb /var/lib/velkor /var/log/ftn; do
      [ -d "$scratch$d" ] || bad "postinst did not create $d"
    done
    if [ "$(id -u)" -eq 0 ]; then
      gid=$(grep '^ftn:' "$scratch/etc/group" | cut -d: -f3)
      [ "$(stat -c %g "$scratch/var/lib/velkor")" = "$gid" ] || bad "/var/lib/velkor is not ftn's"
    fi
    for f in $expected_conffiles; do
      [ -f "$scratch$f" ] || bad "$f not installed"
    done
    if ! out=$("${dpkg_root[@]}" --purge velkor 2>&1); then
      bad "dpkg --purge failed: $out"
    fi
    [ ! -e "$scratch/etc/velkor" ] || bad "purge left /etc/velkor: $(ls -A "$scratch/etc/velkor")"
    [ ! -e "$scratch/etc/logrotate.d/velkor" ] || bad "purge left the logrotate file"
    [ ! -e "$scratch/var/lib/velkor" ] || bad "purge left /var/lib/velkor"
    [ ! -e "$scratch/usr/bin/velkor" ] || bad "purge left the program"
  fi
else
  skip "neither root nor fakeroot: the package is not installed into a scratch root"
fi
exit $fail
