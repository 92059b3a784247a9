#!/usr/bin/env bash
# The README's list of runtime dependencies is the built library's: every
# shared library named NEEDED in its dynamic section, no more and no fewer.
# Where dpkg knows the files, each library also belongs to the Debian package
# the README names. The list is that of an optimised build (what hosts
# install): a build without optimisation, a sanitizer build among them, needs
# a few more, and the test is skipped there.
#
#   runtime_dependencies_test.sh <README.md> <libmorvix.so> <build type>
set -euo pipefail
readme="$1"; library="$2"; build_type="${3:-}"
fail() { echo "FAIL: $*" >&2; exit 1; }
case "$build_type" in
  Release | RelWithDebInfo | MinSizeRel) ;;
  *) echo "skipped: the README lists the dependencies of an optimised build," \
       "not of a \"${build_type:-default}\" build"
     exit 77 ;;
esac

# The rows "| `<soname>` | <package> |" of the section "### Runtime dependencies".
rows="$(awk '
  /^#/ { inside = ($0 == "### Runtime dependencies"); next }
  inside && /^\| `[^`]+` \|/ { print }
' "$readme" | sed -E 's/^\| `([^`]+)` \| ([^ |]+) .*/\1 \2/')"
test -n "$rows" || fail "no dependency table under \"### Runtime dependencies\""

listed="$(cut -d' ' -f1 <<<"$rows" | sort)"
needed="$(readelf -d "$library" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | sort)"
if [ "$listed" != "$needed" ]; then
  diff -u <(echo "$listed") <(echo "$needed") | sed 's/^/  /' >&2 || true
  fail "README (-) and readelf -d (+) differ"
fi

if command -v dpkg-query >/dev/null; then
  # "<package>[:<arch>][, <package>...]: <path>" for every file of those names.
  patterns=()
  while read -r soname _; do patterns+=("*/$soname"); done <<<"$rows"
  owned="$(dpkg-query -S "${patterns[@]}" 2>/dev/null || true)"
  while read -r soname package; do
    owners="$(awk -v name="/$soname" \
        'substr($0, length($0) - length(name) + 1) == name' <<<"$owned" |
      sed -E 's|: /.*||; s/, /\n/g' | sed -E 's/:.*//' | sort -u || true)"
    if [ -z "$owners" ]; then
      echo "note: no package owns $soname here; its package is not checked"
    elif ! grep -qxF "$package" <<<"$owners"; then
      fail "$soname belongs to $(tr '\n' ' ' <<<"$owners")not to $package"
    fi
  done <<<"$rows"
fi
echo "$(wc -l <<<"$needed") runtime dependencies as the README lists them"
