#!/usr/bin/env bash
# Installs the built library into a temporary prefix and uses it from there
# as hosts do: a small C host built once with pkg-config and once with
# CMake's find_package(morvix), one that loads the library at run time with
# dlopen, then the README's first program and the example tours (C and
# Python, which loads it with ctypes). Most hosts load the library at run
# time, which glibc refuses for a library marked STATIC_TLS once its
# thread-local block outgrows the little room kept for such libraries: the
# installed library must carry no such mark and keep that block small,
# carry no text relocations, and export the header's functions alone.
#
#   install_test.sh <build dir> <source dir> <C compiler> <version> [flags]
#
# flags are added to every host compile and link (the sanitizer build needs
# its runtime in the host too); with flags the Python tours are skipped,
# since python3 itself does not carry that runtime.
set -euo pipefail
build="$1"; source="$2"; cc="$3"; version="$4"; flags="${5:-}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# The installed tree: header, library with its SONAME links, both packages.
test -f "$prefix/include/morvix/morvix.h" || fail "header not installed"
pc="$(find "$prefix" -name morvix.pc)"
test -n "$pc" || fail "morvix.pc not installed"
libdir="$(cd "$(dirname "$pc")/.." && pwd)"
major="${version%%.*}"
test "$(readlink "$libdir/libmorvix.so")" = "libmorvix.so.$major" ||
  fail "libmorvix.so does not link to libmorvix.so.$major"
test "$(readlink "$libdir/libmorvix.so.$major")" = "libmorvix.so.$version" ||
  fail "libmorvix.so.$major does not link to libmorvix.so.$version"
test -f "$libdir/libmorvix.so.$version" || fail "libmorvix.so.$version missing"
objdump -p "$libdir/libmorvix.so.$version" | grep "SONAME *libmorvix.so.$major" >/dev/null ||
  fail "SONAME is not libmorvix.so.$major"
for f in morvixConfig.cmake morvixConfigVersion.cmake morvixTargets.cmake; do
  test -f "$libdir/cmake/morvix/$f" || fail "$f not installed"
done

# The library as the loader sees it.
lib="$libdir/libmorvix.so.$version"
dynamic="$(readelf -dW "$lib")"
if grep -E '\((FLAGS|FLAGS_1)\).*STATIC_TLS' <<<"$dynamic" >/dev/null; then
  fail "the library is marked STATIC_TLS (a thread-local asks for initial-exec)"
fi
if grep -E '\(TEXTREL\)|\(FLAGS\).*TEXTREL' <<<"$dynamic" >/dev/null; then
  fail "the library has text relocations"
fi
# Each thread that calls in gets a copy of this block.
tls_memsz="$(readelf -lW "$lib" | awk '$1 == "TLS" { print $6 }')"
tls_bytes=$((${tls_memsz:-0}))
max_tls_bytes=256
if [ "$tls_bytes" -gt "$max_tls_bytes" ]; then
  fail "thread-local block of $tls_bytes bytes (at most $max_tls_bytes)"
fi
declared="$(grep -E '^MORVIX_API' "$prefix/include/morvix/morvix.h" |
  sed -E 's/^MORVIX_API[^(]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\(.*/\1/' |
  sort)"
exported="$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' |
  sed 's/@.*//' | sort)"
test "$(wc -l <<<"$declared")" -gt 50 || fail "no functions found in the header"
if [ "$declared" != "$exported" ]; then
  fail "the exports differ from the header's functions:
$(diff <(echo "$declared") <(echo "$exported") | grep '^[<>]')"
fi

# Loader path for the hosts: only the installed library, never the build's.
export LD_LIBRARY_PATH="$libdir"
export LOG_LEVEL=warn
uses_installed() {
  ldd "$1" | grep "libmorvix.so.$major => $libdir/" >/dev/null ||
    fail "$1 does not load the installed library: $(ldd "$1" | grep morvix)"
}

# 1. pkg-config.
export PKG_CONFIG_PATH="$(dirname "$pc")"
test "$(pkg-config --modversion morvix)" = "$version" ||
  fail "pkg-config reports $(pkg-config --modversion morvix), not $version"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror $flags "$here/host.c" \
  $(pkg-config --cflags --libs morvix) -o "$work/host_pc"
uses_installed "$work/host_pc"
"$work/host_pc"

# 2. CMake find_package.
cmake -S "$here" -B "$work/host-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DMORVIX_EXPECTED_VERSION="$version" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/host-build" >/dev/null
uses_installed "$work/host-build/host"
"$work/host-build/host"

# 3. Loaded at run time with dlopen, from a host not linked against it.
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror $flags "$here/dlopen_host.c" \
  -ldl -pthread -o "$work/dlopen_host"
if ldd "$work/dlopen_host" | grep morvix >/dev/null; then
  fail "dlopen_host is linked against the library"
fi
loaded="$("$work/dlopen_host")" || fail "dlopen_host failed"
test "$(dirname "$loaded")" = "$libdir" ||
  fail "dlopen_host loaded $loaded, not the installed library"

# 4. The README's first program and the tours, as README and scripts/example
# show them, run where the data files of examples/ are.
cp "$source"/examples/*.json "$work/"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror $flags \
  "$source/examples/first_program.c" $(pkg-config --cflags --libs morvix) \
  -o "$work/first_program"
(cd "$work" && ./first_program >/dev/null) || fail "first_program.c failed"
for tour in quick_tour extraction_tour; do
  # shellcheck disable=SC2046,SC2086
  "$cc" -std=c99 -Wall -Wextra -pedantic -Werror $flags \
    "$source/examples/$tour.c" $(pkg-config --cflags --libs morvix) \
    -o "$work/$tour"
  (cd "$work" && "./$tour" >/dev/null) || fail "$tour.c failed"
  if [ -z "$flags" ]; then
    (cd "$work" && python3 "$source/examples/$tour.py" >/dev/null) ||
      fail "$tour.py failed"
  fi
done
echo "install test passed"
