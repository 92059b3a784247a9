#!/usr/bin/env bash
# Installs the built library into a temporary prefix and uses it from there
# as a host would: a small C host built once with pkg-config and once with
# CMake's find_package(morvix), then the README's first program and the
# example tours (C and Python).
#
#   install_test.sh <build dir> <source dir> <C compiler> <version> [flags]
#
# flags are added to every host compile and link (the sanitizer build needs
# its runtime in the host too); with flags the Python tour is skipped, since
# python3 itself does not carry that runtime.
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

# 3. The README's first program and the tours, as README and scripts/example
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
