#!/usr/bin/env bash
# The configuration the package installs, with every file it names under
# /etc/velkor, loads without a problem: the packaged program's check (-n)
# over the unpacked package ROOT, its /etc/velkor and /var paths moved below
# a copy of it, with the directories, nodelists and areas a node would have.
# Prints the problems and exits 1 when there are any.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail=0
bad() { echo "$*" >&2; fail=1; }

node="$work/node"
cp -a "$root" "$node"
etc="$node/etc/velkor"
[ -f "$etc/velkor.cfg" ] || { echo "the package has no /etc/velkor/velkor.cfg" >&2; exit 1; }

# Every /etc/velkor file the configuration (or a file it includes) names is
# shipped with it.
named=$(grep -ho '/etc/velkor/[A-Za-z0-9._-]*' "$etc"/* | sort -u)
grep -qxF /etc/velkor/links.cfg <<<"$named" || bad "velkor.cfg no longer includes /etc/velkor/links.cfg"
for path in $named; do
  [ -f "$node$path" ] || bad "velkor.cfg names $path, which the package does not ship"
done

# One pass, so that a scratch directory below /var is not moved twice.
for file in "$etc"/*; do
  sed -i "s#\(/etc/velkor/\|/var/\)#$node\1#g" "$file"
done

for dir in var/log/ftn var/lib/velkor var/lib/ftn/nodelist \
           var/spool/ftn/outb var/spool/ftn/inb var/spool/ftn/apkt var/spool/ftn/tempmail \
           var/spool/ftn/badmail var/spool/ftn/netmail var/spool/ftn/loops \
           var/spool/ftn/sent-files var/spool/ftn/files var/spool/ftn/msgbase; do
  mkdir -p "$node/$dir"
done
# A nodelist and a pointlist of the node's own net.
cat >"$node/var/lib/ftn/nodelist/NODELIST.351" <<'EOF'
;A Friday, December 17, 2026 -- Day number 351 : 00000
Zone,2,Europe,Somewhere,Zone_Coordinator,-Unpublished-,300,CM
Host,5020,Net_5020,Moscow,Net_Coordinator,-Unpublished-,300,CM
,1,Velkor_sample_node,Moscow,Ivan_Petrov,-Unpublished-,300,CM
Hub,50,Hub_50,Moscow,Hub_Coordinator,-Unpublished-,300,CM
,2,A_link,Moscow,Link_Sysop,-Unpublished-,300,CM
EOF
cat >"$node/var/lib/ftn/nodelist/R48PNT" <<'EOF'
Boss,2:5020/1
,1,Point_1,Moscow,Point_Sysop,-Unpublished-,300
EOF
# The Squish and the JAM area of the configuration, made by the program.
cat >"$work/make-areas.cfg" <<EOF
Address: 2:5020/1
CreateMissingBase
ScanDir: "\$$node/var/spool/ftn/msgbase/netmail"
ScanDir: "@$node/var/spool/ftn/msgbase/personal"
EOF
if ! out=$(cd "$work" && "$node/usr/bin/velkor" -c make-areas.cfg 2>&1); then
  echo "making the areas failed: $out" >&2
  exit 1
fi

if ! out=$(cd "$node" && ./usr/bin/velkor -n -c etc/velkor/velkor.cfg 2>&1); then
  bad "the installed configuration does not check good: $out"
else
  case "$out" in
    *"Configuration 'etc/velkor/velkor.cfg' is good."*) ;;
    *) bad "the check of the installed configuration did not say it is good: $out" ;;
  esac
fi
exit $fail
