#!/usr/bin/env bash
# Builds the libraries the viewer links for 64-bit Windows (x86_64-w64-mingw32) from Debian's source packages,
# at the same source versions the Linux build uses, into a prefix outside the checkout:
#
#   ${ORVALA_WINDOWS_DEPS_ROOT:-/var/cache/orvala-viewer/windows-deps}/<key>
#
# <key> is a hash of this script, the cross compiler's version and the Debian source version of every
# library, so any change to one of them builds a fresh prefix and never touches a finished
# one. A finished prefix holds a `.complete` file; then the script only prints its path. A prefix without it
# is a build that was interrupted and is built again from scratch. `<root>/current` points at the last
# finished prefix.
#
# Usage: build_deps.sh                 build the prefix if needed; the last line of stdout is its path
#        build_deps.sh --print-prefix  print the prefix path only, build nothing
#
#   deps=$(bash scripts/windows/build_deps.sh | tail -1)
#
# Sources come through apt with a private configuration under <root>/work/apt (its own deb-src list for the
# Debian suites this machine uses, its own state and cache); the system's apt set-up is never changed.
# Progress goes to stderr, each step's output to a log under <root>/work/logs; a failing step prints the
# tail of its log. Needs the Linux packages of scripts/setup.sh (they fix the versions) and the Windows
# tool packages of scripts/windows/setup.sh.
set -euo pipefail

# The whole script is one block, read before any of it runs, so that editing or checking out a new version
# while a build is running cannot change what the running build does.
{

readonly TRIPLET=x86_64-w64-mingw32
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
checkout=$(cd "$here/../.." && pwd)
toolchain=$checkout/cmake/toolchains/$TRIPLET.cmake
script=$here/$(basename "${BASH_SOURCE[0]}")
root=$(realpath -m "${ORVALA_WINDOWS_DEPS_ROOT:-/var/cache/orvala-viewer/windows-deps}")

mode=build
case "${1:-}" in
  "") ;;
  --print-prefix) mode=print ;;
  -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$script"; exit 0 ;;
  *) echo "build_deps.sh: unknown argument '$1' (try --help)" >&2; exit 2 ;;
esac

say() { echo "windows-deps: $*" >&2; }
die() { echo "windows-deps: error: $*" >&2; exit 1; }

# Each library: its name in the prefix, and the Linux package whose Debian source version it is built from.
LIBRARIES=(
  "zlib libz-mingw-w64-dev"
  "libzip libzip-dev"
  "pugixml libpugixml-dev"
  "libspng libspng-dev"
  "libjpeg-turbo libjpeg62-turbo-dev"
  "nghttp2 libnghttp2-dev"
  "curl libcurl4-openssl-dev"
  "googletest libgmock-dev"
  "libxlsxwriter libxlsxwriter-dev"
  "kissfft libkissfft-dev"
  "nlohmann-json nlohmann-json3-dev"
  "cpp-httplib libcpp-httplib-dev"
)

declare -A SOURCE VERSION
versions_text=""
for entry in "${LIBRARIES[@]}"; do
  read -r name package <<<"$entry"
  line=$(dpkg-query -W -f='${db:Status-Status} ${source:Package} ${source:Version}' "$package" 2>/dev/null || true)
  read -r status source version <<<"$line"
  [ "${status:-}" = installed ] || die "the Linux package $package is not installed; run scripts/setup.sh (it fixes the version $name is built from)"
  SOURCE[$name]=$source
  VERSION[$name]=$version
  versions_text+="$name $source $version"$'\n'
done

cc=$TRIPLET-gcc-posix
command -v "$cc" >/dev/null || die "$cc is missing; run scripts/windows/setup.sh"
compiler_version=$($cc -dumpfullversion)
runtime_version=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev 2>/dev/null || echo unknown)

key=$( { cat "$script"; printf '%s' "$versions_text"; echo "gcc $compiler_version mingw-w64 $runtime_version"; } |
  sha256sum | cut -c1-16)
prefix=$root/$key

if [ "$mode" = print ]; then
  echo "$prefix"
  exit 0
fi
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# ---------------------------------------------------------------------------------------------------------
# From here on the prefix is built. One build at a time per root: a second caller waits, then finds it done.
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

for tool in cmake ninja nasm perl make python3 dpkg-source apt-get $TRIPLET-g++-posix $TRIPLET-ar $TRIPLET-ranlib $TRIPLET-windres; do
  command -v "$tool" >/dev/null || die "$tool is missing; run scripts/setup.sh and scripts/windows/setup.sh"
done

work=$root/work
logs=$work/logs
build=$work/build
downloads=$work/sources
jobs=$(nproc)
started=$(date +%s)
# Prefixes left half-built by interrupted runs (of this or an older script) are of no use to anyone.
for stale in "$root"/*/; do
  stale=${stale%/}
  [ "$stale" = "$work" ] || [ -L "$stale" ] || [ -f "$stale/.complete" ] || rm -rf "$stale"
done
say "building $prefix (logs in $logs)"
rm -rf "$prefix" "$build" "$logs"
mkdir -p "$prefix" "$build" "$logs" "$downloads"
cd "$build"  # a project that installs to a relative path cannot write into the checkout

# Runs one step with its output in a log; on failure shows the log's tail and stops.
step() {
  local log=$logs/$1.log
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "windows-deps: error: step failed: $*" >&2
    echo "---- last lines of $log ----" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# --- private apt configuration -----------------------------------------------------------------------------
apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"
# deb-src entries for the Debian archives this machine installs from (deb822 and one-line lists alike).
write_source_list() {
  local file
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
  grep -q . "$apt_dir/sources.list" "$apt_dir/sources.list.d/debian-sources.sources" ||
    die "no Debian archive found in /etc/apt/sources.list*"
}
APT=(apt-get -q
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State="$apt_dir/state"
  -o Dir::State::Lists="$apt_dir/state/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o Debug::NoLocking=true
  -o APT::Sandbox::User=root)

# Downloads (once; apt checks them against the archive's signed index) and unpacks with Debian's patches.
# The version installed for Linux is taken when the archive still has it; once a stable update has replaced
# it there, the newest version of the same source that the archive serves for this Debian release is taken
# in one step (what `apt upgrade` would install), and the prefix's VERSIONS file says so.
APT_CACHE=(apt-cache "${APT[@]:2}")
apt_updated=0
newest_version() {
  local newest="" v
  while read -r v; do
    if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
  done < <("${APT_CACHE[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  echo "$newest"
}
version_to_fetch() {
  local source=$1 installed=$2
  if "${APT_CACHE[@]}" showsrc --only-source "$source" 2>/dev/null | grep -qxF "Version: $installed"; then
    echo "$installed"
  else
    newest_version "$source"
  fi
}
fetch_source() {
  local name=$1 source=${SOURCE[$1]} version=${VERSION[$1]}
  [ -f "$build/$name/.unpacked" ] && return 0
  local dir=$downloads/${source}_${version#*:}
  if [ ! -f "$dir/.downloaded" ]; then
    if [ $apt_updated = 0 ]; then
      say "reading Debian's source index"
      write_source_list
      step apt "${APT[@]}" update
      apt_updated=1
    fi
    local try
    try=$(version_to_fetch "$source" "$version")
    [ -n "$try" ] || die "the archive serves no version of the source package $source"
    [ "$try" = "$version" ] || say "$source $version has left the archive; taking $try"
    say "downloading $source $try"
    rm -rf "$dir"
    mkdir -p "$dir"
    if ! (cd "$dir" && "${APT[@]}" source --download-only "$source=$try" >>"$logs/fetch-$name.log" 2>&1); then
      echo "---- last lines of $logs/fetch-$name.log ----" >&2
      tail -n 20 "$logs/fetch-$name.log" >&2
      die "the source package $source $try could not be downloaded"
    fi
    touch "$dir/.downloaded"
  fi
  local dsc
  dsc=$(ls "$dir"/*.dsc)
  [ "$(wc -l <<<"$dsc")" = 1 ] || die "expected one source package in $dir"
  local built
  built=$(sed -n 's/^Version: //p' "$dsc")
  if [ "$built" = "$version" ]; then
    echo "$name $source $built" >>"$prefix/VERSIONS"
  else
    echo "$name $source $built (Linux has $version)" >>"$prefix/VERSIONS"
  fi
  rm -rf "$build/$name"
  step "unpack-$name" dpkg-source --no-check --no-copy -x "$dsc" "$build/$name"
  touch "$build/$name/.unpacked"
  mkdir -p "$prefix/share/licenses/$name"
  cp "$build/$name/debian/copyright" "$prefix/share/licenses/$name/copyright"
}

# --- helpers ------------------------------------------------------------------------------------------------
export CCACHE_BASEDIR=$root
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake_library() {
  local name=$1 source_dir=$2
  shift 2
  say "building $name"
  step "$name" cmake -S "$source_dir" -B "$build/$name-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVALA_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "${launcher[@]}" \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" "$@"
  step "$name" cmake --build "$build/$name-build" -j "$jobs"
  step "$name" cmake --install "$build/$name-build"
}

# The prefix holds static libraries only, so each .pc file gives the full link line: private libraries and
# requirements become public, and defines that select the static form of a header go into Cflags.
make_pc_static() {
  local file=$1 cflags=${2:-}
  [ -f "$file" ] || die "expected $file"
  awk -v extra="$cflags" '
    /^Libs\.private:/    { private_libs = private_libs " " substr($0, 15); next }
    /^Requires\.private:/ { private_req = private_req (private_req == "" ? "" : ", ") substr($0, 19); next }
    { lines[++n] = $0 }
    END {
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^Libs:/) line = line private_libs
        if (line ~ /^Requires:/ && private_req != "") { line = line ", " private_req; private_req = "" }
        if (line ~ /^Cflags:/ && extra != "") line = line " " extra
        print line
      }
      if (private_req != "") print "Requires:" private_req
    }' "$file" >"$file.new"
  sed -i 's/^Requires:[ ,]*/Requires: /' "$file.new"
  mv "$file.new" "$file"
}

write_pc() {
  local file=$prefix/lib/pkgconfig/$1.pc
  mkdir -p "$(dirname "$file")"
  cat >"$file"
}

# --- the libraries ------------------------------------------------------------------------------------------
# zlib: Debian's own Windows build (libz-mingw-w64-dev), its static archive copied so that the prefix is
# complete on its own and nothing links zlib1.dll.
build_zlib() {
  local sysroot=/usr/$TRIPLET
  say "copying zlib from libz-mingw-w64-dev"
  mkdir -p "$prefix/include" "$prefix/lib" "$prefix/share/licenses/zlib"
  cp "$sysroot/include/zlib.h" "$sysroot/include/zconf.h" "$prefix/include/"
  cp "$sysroot/lib/libz.a" "$prefix/lib/"
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/share/licenses/zlib/copyright"
  echo "zlib ${SOURCE[zlib]} ${VERSION[zlib]}" >>"$prefix/VERSIONS"
  local version
  version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$prefix/include/zlib.h")
  write_pc zlib <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $version
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
PC
}

build_libzip() {
  fetch_source libzip
  cmake_library libzip "$build/libzip" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  make_pc_static "$prefix/lib/pkgconfig/libzip.pc" -DZIP_STATIC
}

build_pugixml() {
  fetch_source pugixml
  cmake_library pugixml "$build/pugixml" -DPUGIXML_BUILD_TESTS=OFF
}

# libspng: one C file; built directly so that the archive and module carry Debian's names (spng).
build_libspng() {
  fetch_source libspng
  local src=$build/libspng
  say "building libspng"
  mkdir -p "$build/libspng-build" "$prefix/include" "$prefix/lib"
  step libspng ${launcher:+ccache} "$cc" -O2 -DSPNG_STATIC -I"$prefix/include" \
    -c "$src/spng/spng.c" -o "$build/libspng-build/spng.o"
  step libspng "$TRIPLET-ar" rcs "$prefix/lib/libspng.a" "$build/libspng-build/spng.o"
  cp "$src/spng/spng.h" "$prefix/include/"
  local version=${VERSION[libspng]#*:}
  write_pc spng <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library (static)
Version: ${version%%-*}
Requires: zlib
Libs: -L\${libdir} -lspng
Cflags: -I\${includedir} -DSPNG_STATIC
PC
}

build_libjpeg_turbo() {
  fetch_source libjpeg-turbo
  # Its own GNUInstallDirs takes a relative library folder as relative to the working directory.
  cmake_library libjpeg-turbo "$build/libjpeg-turbo" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_INSTALL_LIBDIR="$prefix/lib"
  rm -f "$prefix"/bin/{cjpeg,djpeg,jpegtran,rdjpgcom,wrjpgcom}.exe
  rmdir "$prefix/bin" 2>/dev/null || true
}

# nghttp2: the HTTP/2 framing curl uses where a server offers it (as the Linux curl does). Its clock file
# (from a Debian security patch) leaves a helper undefined when both clock_gettime (winpthreads has one) and
# GetTickCount64 are found; Windows' own GetTickCount64 is the one to use.
build_nghttp2() {
  fetch_source nghttp2
  cmake_library nghttp2 "$build/nghttp2" -DHAVE_CLOCK_GETTIME=0 -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DENABLE_APP=OFF -DENABLE_HPACK_TOOLS=OFF -DENABLE_EXAMPLES=OFF -DWITH_JEMALLOC=OFF
  make_pc_static "$prefix/lib/pkgconfig/libnghttp2.pc" -DNGHTTP2_STATICLIB
}

# curl: HTTP and HTTPS only, TLS through Windows' own Schannel (no OpenSSL in curl), HTTP/2 through
# nghttp2, zlib for compressed answers, threaded resolver.
build_curl() {
  fetch_source curl
  cmake_library curl "$build/curl" -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB -DUSE_NGHTTP2=ON \
    -DNGHTTP2_LIBRARY="$prefix/lib/libnghttp2.a" -DNGHTTP2_INCLUDE_DIR="$prefix/include" -DBUILD_CURL_EXE=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_THREADED_RESOLVER=ON -DUSE_WIN32_IDN=OFF
  # curl's generated module lists the compiler's own runtime libraries twice; state what it needs instead.
  local file=$prefix/lib/pkgconfig/libcurl.pc
  sed -i -e '/^Libs.private:/d' -e '/^Requires.private:/d' \
    -e 's|^Libs:.*|Libs: -L${libdir} -lcurl -lnghttp2 -lws2_32 -lwinmm -ladvapi32 -lcrypt32 -lbcrypt -lz|' \
    -e 's|^Cflags:.*|Cflags: -I${includedir} -DCURL_STATICLIB|' "$file"
}

# googletest with gmock; Windows threads as the headers pick them by default (no pthread mismatch between
# the library and the tests).
build_googletest() {
  fetch_source googletest
  cmake_library googletest "$build/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON
}

build_libxlsxwriter() {
  fetch_source libxlsxwriter
  cmake_library libxlsxwriter "$build/libxlsxwriter" -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF \
    -DBUILD_EXAMPLES=OFF
}

# KissFFT: the viewer uses only the header-only C++ transform (kissfft.hh, any float type), installed where
# Debian puts it.
build_kissfft() {
  fetch_source kissfft
  mkdir -p "$prefix/include/kissfft"
  cp "$build/kissfft/kissfft.hh" "$prefix/include/kissfft/"
}

build_nlohmann_json() {
  fetch_source nlohmann-json
  cmake_library nlohmann-json "$build/nlohmann-json" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# cpp-httplib compiled once into a static library, as Debian builds it for Linux: its own split.py cuts the
# single header into declarations and an implementation file. Header-only, every file that included it
# compiled the whole implementation again (a third of the time of each test file that talks HTTP).
# The implementation is built with the viewer's Windows definitions (cmake/ViewerWindows.cmake), so that it
# sees windows.h as the viewer's files do, and with the long listen queue: Winsock keeps the queue length of
# the first listen, so the library listens with the long queue at once. No TLS and no compression: serving
# loopback needs neither.
build_cpp_httplib() {
  fetch_source cpp-httplib
  say "building cpp-httplib"
  local src=$build/cpp-httplib split=$build/cpp-httplib-split
  step cpp-httplib python3 "$src/split.py" -o "$split"
  mkdir -p "$prefix/include" "$prefix/lib"
  step cpp-httplib ${launcher:+ccache} "$TRIPLET-g++-posix" -O2 -std=c++20 -DWIN32_LEAN_AND_MEAN -DNOMINMAX \
    -D_WIN32_WINNT=0x0A00 -DCPPHTTPLIB_LISTEN_BACKLOG=1024 -I"$split" -c "$split/httplib.cc" -o "$split/httplib.o"
  step cpp-httplib "$TRIPLET-ar" rcs "$prefix/lib/libcpp-httplib.a" "$split/httplib.o"
  cp "$split/httplib.h" "$prefix/include/"
  local version=${VERSION[cpp-httplib]#*:}
  version=${version%%+*}
  write_pc cpp-httplib <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (static, without TLS and compression)
Version: ${version%%-*}
Libs: -L\${libdir} -lcpp-httplib -lws2_32
Cflags: -I\${includedir}
PC
}

# Every source is fetched first, one after the other (one apt state); then the builds run in two lanes, since
# much of each is a configure step on one core: curl's configure alone runs for minutes, beside the rest.
for entry in "${LIBRARIES[@]}"; do
  read -r name _ <<<"$entry"
  [ "$name" = zlib ] || fetch_source "$name"
done
build_zlib
build_nlohmann_json
build_cpp_httplib
build_kissfft
(build_nghttp2 && build_curl) &
curl_lane=$!
build_pugixml
build_libspng
build_libzip
build_libxlsxwriter
build_libjpeg_turbo
build_googletest
wait "$curl_lane" || die "the curl lane failed (see above)"

rm -rf "$build"
touch "$prefix/.complete"
# Replaced in one rename, so a reader never finds `current` missing.
ln -sfn "$key" "$root/.current.new"
mv -T "$root/.current.new" "$root/current"
elapsed=$(($(date +%s) - started))
say "done in $((elapsed / 60)) min $((elapsed % 60)) s: $(du -sh "$prefix" | cut -f1) in $prefix"
echo "$prefix"
exit 0
}
