#!/usr/bin/env bash
# The README's first program is examples/first_program.c, word for word, and
# the program built from that file runs as the README says: it prints the
# extracted value, leaves standard error quiet at LOG_LEVEL=warn, and leaves
# nothing behind, neither its saved file nor a temporary copy.
#
#   first_program_test.sh <README.md> <examples/first_program.c> <program>
set -euo pipefail
readme="$1"; source="$2"; program="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The README's copy: the ```c block whose first line names the file.
awk '
  /^```c$/ { getline first; if (first ~ /^\/\* examples\/first_program\.c/) {
               print first; copying = 1 }; next }
  copying && /^```$/ { exit }
  copying { print }
' "$readme" >"$work/readme_copy.c"
test -s "$work/readme_copy.c" || fail "no first program in $readme"
diff -u "$source" "$work/readme_copy.c" >&2 ||
  fail "the README's first program differs from $source"

mkdir "$work/run" "$work/tmp"
(cd "$work/run" && LOG_LEVEL=warn TMPDIR="$work/tmp" "$program" \
  >"$work/stdout" 2>"$work/stderr") ||
  fail "the program failed: $(cat "$work/stderr")"
cat "$work/stdout"
test ! -s "$work/stderr" || fail "standard error is not empty: $(cat "$work/stderr")"
for want in '"path":"invoice"' '"path":"invoice/total"' '"decimalValue":1250' \
            '"stringValue":"EUR 1,250.00"' \
            'reopened: [{"count":1,"id":1,"name":"root"},{"count":2,"id":2,"name":"text"}]'; do
  grep -qF -- "$want" "$work/stdout" || fail "the output lacks $want"
done
left="$(find "$work/run" "$work/tmp" -mindepth 1)"
test -z "$left" || fail "files left behind: $left"
echo "first program test passed"
