#!/usr/bin/env bash
# ulvo-script-rc, the version resource for builds without CMake: what it
# writes from the resource template, and the arguments it refuses, each with
# status 2, nothing on standard output and its reason.
#   tests/sdk/script_rc_test.sh <ulvo-script-rc>
set -uo pipefail
helper=$1
failures=0

fail() {
  echo "FAIL - $1" >&2
  failures=$((failures + 1))
}

# writes NAME VERSION DESCRIPTION LINE...: each line must stand in the resource.
writes() {
  local name=$1 version=$2 description=$3 line text
  shift 3
  if ! text=$("$helper" "$name" "$version" "$description"); then
    fail "'$name' '$version' '$description' was refused"
    return
  fi
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$text" || fail "'$name' '$version' '$description' has no line: $line"
  done
}

# refuses REASON ARGUMENT...
refuses() {
  local reason=$1 out err status
  shift
  err=$(mktemp)
  out=$("$helper" "$@" 2>"$err")
  status=$?
  [ "$status" -eq 2 ] || fail "[$*] gave status $status, not 2"
  [ -z "$out" ] || fail "[$*] wrote a resource although refused"
  grep -qF -- "$reason" "$err" || fail "[$*] did not say '$reason': $(cat "$err")"
  rm -f "$err"
}

writes template_script 0.1.0 "A panel script in its smallest useful form" \
  "FILEVERSION 0,1,0,0" "PRODUCTVERSION 0,1,0,0" \
  '            VALUE "FileDescription", "A panel script in its smallest useful form"' \
  '            VALUE "FileVersion", "0.1.0"' '            VALUE "ProductVersion", "0.1.0"' \
  '            VALUE "InternalName", "template_script"' \
  '            VALUE "OriginalFilename", "template_script.dll"' \
  '            VALUE "ProductName", "template_script"'
# A quote is written twice; "&", "\" and a marker of the template's own are
# taken as they are, never as a pattern or a further marker.
writes wall-2.x 12.0.345 'The "wall" & \1 @ULVO_RC_NAME@' \
  "FILEVERSION 12,0,345,0" \
  '            VALUE "FileDescription", "The ""wall"" & \1 @ULVO_RC_NAME@"' \
  '            VALUE "OriginalFilename", "wall-2.x.dll"'
writes bare 1.0.0 "" '            VALUE "FileDescription", ""'
# Two arguments: no description. (Read whole first: grep -q leaving a pipe
# early would end the helper by SIGPIPE, which pipefail counts as a failure.)
bare=$("$helper" bare 1.0.0) || fail "bare 1.0.0 was refused"
grep -qxF '            VALUE "FileDescription", ""' <<<"$bare" ||
  fail "bare 1.0.0 without a description has no empty FileDescription"

refuses "VERSION must be major.minor.patch, not '1.2'" script 1.2
refuses "VERSION must be major.minor.patch, not '1.2.3.4'" script 1.2.3.4
refuses "VERSION must be major.minor.patch, not 'v1.2.3'" script v1.2.3
refuses "VERSION must be major.minor.patch, not '1.2.3 '" script "1.2.3 "
refuses "NAME must be letters, digits" "my script" 1.0.0
refuses "NAME must be letters, digits" 'o"brien' 1.0.0
refuses "NAME must be letters, digits" "" 1.0.0
refuses "DESCRIPTION must be one line" script 1.0.0 $'two\nlines'
refuses "usage: ulvo-script-rc NAME VERSION" script
refuses "usage: ulvo-script-rc NAME VERSION" script 1.0.0 text extra

if [ "$failures" -ne 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "ok - ulvo-script-rc writes the resource and refuses bad arguments"
