#!/usr/bin/env bash
# Every file-system call goes through src/platform: fails on a source file
# outside SRC/platform that calls the system's file functions directly.
#
#   file_calls_check.sh SRC [EXEMPT]
#
# A call is one of the names below written as a free function: bare, or
# after "::" or "std::" ("::stat(path", "std::remove(name", "fstat(fd"),
# never a member ("file.open(", "fs->Remove(") nor another namespace's
# ("platform::RemoveFile("). The types that open files themselves
# (std::filesystem, the fstreams) count as calls too. Comments and texts in
# quotes are skipped. A function of the project's own that is named like
# one of these (in lower case) reads as a call too: name it otherwise.
# Reading and writing a stream the platform opened (fread, fwrite, fclose)
# are no file-system calls and stay allowed.
#
# A line of EXEMPT is "PATH | NAME | REASON" (PATH relative to SRC): that
# one call in that file may stay; a line without its reason, or one that no
# call answers any more, fails the check.
set -uo pipefail
src=${1%/}
exempt=${2:-}

# Opening, creating, naming, examining, locking, sizing and syncing files,
# and the descriptors of those opens.
names='open|openat|creat|fopen|fdopen|freopen|tmpfile|mkstemp|mkostemp|mkdtemp|close'
names+='|read|write|pread|pwrite|lseek|unlink|unlinkat|rename|renameat|renameat2|link|linkat'
names+='|symlink|symlinkat|readlink|realpath|stat|lstat|fstat|fstatat|statx|statfs|fstatfs|statvfs'
names+='|access|faccessat|opendir|fdopendir|readdir|closedir|scandir|glob|nftw|mkdir|mkdirat|rmdir'
names+='|mkfifo|mknod|chmod|fchmod|chown|fchown|lchown|truncate|ftruncate|fallocate|fsync|fdatasync'
names+='|syncfs|sync|flock|fcntl|lockf|utime|utimes|futimes|futimens|utimensat|chdir|fchdir'
names+='|inotify_init|inotify_init1|inotify_add_watch'

failed=0
fail() { echo "FAIL: $*"; failed=1; }
trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  echo "${text%"${text##*[![:space:]]}"}"
}

# "PATH:LINE:NAME" of every direct call outside the platform.
find_calls() {
  local file rel
  while IFS= read -r file; do
    rel=${file#"$src"/}
    awk -v rel="$rel" -v names="$names" '
      BEGIN {
        call = "(^|[^A-Za-z0-9_.>:])(::|std::)?(" names ")[ \t]*\\("
        remove_call = "(^|[^A-Za-z0-9_.>:])(::|std::)?remove[ \t]*\\([^,()]*(\\([^()]*\\))?[^,()]*\\)"
        types = "std::(filesystem|ifstream|ofstream|fstream|filebuf)([^A-Za-z0-9_]|$)"
      }
      {
        line = $0
        # Block comments, then line comments, then string literals.
        if (in_block) {
          end = index(line, "*/")
          if (end == 0) next
          line = substr(line, end + 2)
          in_block = 0
        }
        while ((start = index(line, "/*")) > 0) {
          rest = substr(line, start + 2)
          end = index(rest, "*/")
          if (end == 0) { line = substr(line, 1, start - 1); in_block = 1; break }
          line = substr(line, 1, start - 1) " " substr(rest, end + 2)
        }
        sub(/\/\/.*/, "", line)
        gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
        gsub(/\x27([^\x27\\]|\\.)*\x27/, "\x27\x27", line)
        text = line
        while (match(text, call)) {
          found = substr(text, RSTART, RLENGTH)
          sub(/^[^A-Za-z_:]*/, "", found); sub(/[ \t]*\($/, "", found)
          sub(/^(::|std::)/, "", found)
          print rel ":" FNR ":" found
          text = substr(text, RSTART + RLENGTH)
        }
        text = line
        while (match(text, remove_call)) {
          print rel ":" FNR ":remove"
          text = substr(text, RSTART + RLENGTH)
        }
        text = line
        while (match(text, types)) {
          found = substr(text, RSTART + 5, RLENGTH - 5)
          sub(/[^A-Za-z0-9_]$/, "", found)
          print rel ":" FNR ":std::" found
          text = substr(text, RSTART + RLENGTH)
        }
      }' "$file"
  done < <(find "$src" \( -path "$src/platform" -prune \) -o -type f \
             \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) -print | sort)
}

calls=$(find_calls)

# "PATH|NAME" of every exempt call, with its reason checked.
declare -A allowed=()
if [ -n "$exempt" ]; then
  while IFS= read -r entry; do
    [[ $entry =~ ^[[:space:]]*(#|$) ]] && continue
    IFS='|' read -r path name reason <<<"$entry"
    path=$(trim "$path"); name=$(trim "$name"); reason=$(trim "${reason:-}")
    if [ -z "$reason" ]; then
      fail "$path | $name: exempt without a reason"
      continue
    fi
    allowed["$path|$name"]=0
  done <"$exempt"
fi

while IFS=: read -r path line name; do
  [ -z "$path" ] && continue
  if [ -n "${allowed["$path|$name"]+set}" ]; then
    allowed["$path|$name"]=1
    continue
  fi
  fail "$path:$line calls $name directly; call it through src/platform"
done <<<"$calls"

for key in "${!allowed[@]}"; do
  [ "${allowed[$key]}" = 1 ] || fail "${key/|/ | } is exempt, but no such call is left"
done

[ $failed -eq 0 ] && echo "file calls: every file-system call outside src/platform goes through it"
exit $failed
