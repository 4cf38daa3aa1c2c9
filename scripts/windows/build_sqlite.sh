#!/usr/bin/env bash
# Builds SQLite for 64-bit Windows (x86_64-w64-mingw32) from Debian's source package, at the source version
# the Linux build uses (libsqlite3-dev), into a prefix of its own beside the other Windows libraries:
#
#   ${ORVALA_WINDOWS_DEPS_ROOT:-/var/cache/orvala-viewer/windows-deps}/sqlite/<key>
#
# It is kept apart from scripts/windows/build_deps.sh so that adding it rebuilt none of those libraries:
# <key> is a hash of this script, the cross compiler's version and SQLite's Debian source version. A finished
# prefix holds a `.complete` file; then the script only prints its path.
#
# Usage: build_sqlite.sh                 build the prefix if needed; the last line of stdout is its path
#        build_sqlite.sh --print-prefix  print the prefix path only, build nothing
#
# The amalgamation (sqlite3.c, sqlite3.h) is generated on the build machine by SQLite's own make rules
# (they need tclsh), then compiled once with the cross compiler into a static libsqlite3.a.
set -euo pipefail
{

readonly TRIPLET=x86_64-w64-mingw32
readonly PACKAGE=libsqlite3-dev
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
script=$here/$(basename "${BASH_SOURCE[0]}")
root=$(realpath -m "${ORVALA_WINDOWS_DEPS_ROOT:-/var/cache/orvala-viewer/windows-deps}")/sqlite

mode=build
case "${1:-}" in
  "") ;;
  --print-prefix) mode=print ;;
  -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$script"; exit 0 ;;
  *) echo "build_sqlite.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
esac

say() { echo "windows-sqlite: $*" >&2; }
die() { echo "windows-sqlite: error: $*" >&2; exit 1; }

line=$(dpkg-query -W -f='${db:Status-Status} ${source:Package} ${source:Version}' "$PACKAGE" 2>/dev/null || true)
read -r status source version <<<"$line"
[ "${status:-}" = installed ] || die "the Linux package $PACKAGE is not installed; run scripts/setup.sh"
cc=$TRIPLET-gcc-posix
command -v "$cc" >/dev/null || die "$cc is missing; run scripts/windows/setup.sh"
compiler_version=$($cc -dumpfullversion)

key=$( { cat "$script"; echo "$source $version gcc $compiler_version"; } | sha256sum | cut -c1-16)
prefix=$root/$key
if [ "$mode" = print ] || [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$root" 2>/dev/null && [ -w "$root" ] ||
  die "cannot write $root: run as root or set ORVALA_WINDOWS_DEPS_ROOT to a writable folder"
exec 9>"$root/.lock"
if ! flock -n 9; then
  say "another build holds $root/.lock; waiting for it"
  flock 9
fi
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi
for tool in make tclsh gcc dpkg-source apt-get "$TRIPLET-ar"; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/setup.sh and scripts/windows/setup.sh"
done

work=$root/work
logs=$work/logs
build=$work/build
downloads=$work/sources
rm -rf "$prefix" "$build" "$logs"
mkdir -p "$prefix" "$build" "$logs" "$downloads"
say "building $prefix (logs in $logs)"

step() {
  local log=$logs/$1.log
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "windows-sqlite: error: step failed: $*" >&2
    echo "---- last lines of $log ----" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# A private apt configuration (its own deb-src list, state and cache); the system's apt set-up is never changed.
apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)URIs:[^\n]*debian\.org/ && /(^|\n)Types:[^\n]*deb([ \n]|$)/ && !/(^|\n)Enabled: *no/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file"
done >"$apt_dir/sources.list.d/debian-sources.sources"
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] || continue
  awk '$1 == "deb" && /debian\.org/ { $1 = "deb-src"; print }' "$file"
done >"$apt_dir/sources.list"
APT=(apt-get -q
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State="$apt_dir/state"
  -o Dir::State::Lists="$apt_dir/state/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o Debug::NoLocking=true
  -o APT::Sandbox::User=root)
APT_CACHE=(apt-cache "${APT[@]:2}")

dir=$downloads/${source}_${version#*:}
if [ ! -f "$dir/.downloaded" ]; then
  say "reading Debian's source index"
  step apt "${APT[@]}" update
  # The installed version when the archive still has it, else the newest it serves for this release.
  fetch=$version
  if ! "${APT_CACHE[@]}" showsrc --only-source "$source" 2>/dev/null | grep -qxF "Version: $version"; then
    fetch=$("${APT_CACHE[@]}" showsrc --only-source "$source" 2>/dev/null | sed -n 's/^Version: //p' |
      sort -V | tail -1)
    [ -n "$fetch" ] || die "the archive serves no version of the source package $source"
    say "$source $version has left the archive; taking $fetch"
  fi
  say "downloading $source $fetch"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && "${APT[@]}" source --download-only "$source=$fetch" >>"$logs/fetch.log" 2>&1) ||
    { tail -n 20 "$logs/fetch.log" >&2; die "the source package $source $fetch could not be downloaded"; }
  touch "$dir/.downloaded"
fi
dsc=$(ls "$dir"/*.dsc)
[ "$(wc -l <<<"$dsc")" = 1 ] || die "expected one source package in $dir"
built=$(sed -n 's/^Version: //p' "$dsc")
step unpack dpkg-source --no-check --no-copy -x "$dsc" "$build/sqlite3"

# The amalgamation is plain C whatever the target, so the build machine's own configure and tclsh make it.
say "generating the amalgamation"
mkdir -p "$build/native"
(cd "$build/native" && step configure "$build/sqlite3/configure" --disable-tcl) || exit 1
(cd "$build/native" && step amalgamation make -j "$(nproc)" sqlite3.c) || exit 1

# Thread-safe (the viewer's request threads share the index file, each with its own connection).
say "compiling for Windows"
mkdir -p "$prefix/include" "$prefix/lib" "$prefix/lib/pkgconfig" "$prefix/share/licenses/sqlite"
step compile "$cc" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_WAL_SYNCHRONOUS=1 -DSQLITE_OMIT_LOAD_EXTENSION \
  -c "$build/native/sqlite3.c" -o "$build/native/sqlite3.o"
step archive "$TRIPLET-ar" rcs "$prefix/lib/libsqlite3.a" "$build/native/sqlite3.o"
cp "$build/native/sqlite3.h" "$prefix/include/"
[ -f "$build/native/sqlite3ext.h" ] && cp "$build/native/sqlite3ext.h" "$prefix/include/"
cp "$build/sqlite3/debian/copyright" "$prefix/share/licenses/sqlite/copyright"
upstream=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$prefix/include/sqlite3.h")
cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine (static)
Version: $upstream
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
echo "sqlite $source $built" >"$prefix/VERSIONS"

rm -rf "$build"
touch "$prefix/.complete"
say "done: $prefix"
echo "$prefix"
exit 0
}
