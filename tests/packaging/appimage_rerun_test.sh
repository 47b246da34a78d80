#!/usr/bin/env bash
# A second run gives the same image bytes; without --runtime it stops at the
# image and says how to finish; without the shared list of excluded libraries
# it fails with a clear message before building or writing anything.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$VELORN_SOURCE/scripts/appimage" --stand-ins "$work/again" >"$work/log" || fail "the second run failed"
cmp "$image" "$work/again/${image##*/}" || fail "two runs gave different images"
grep -q -- '--runtime RUNTIME' "$work/log" || fail "no instructions without a runtime: $(cat "$work/log")"
[ ! -e "$work/again/${appimage##*/}" ] || fail "an AppImage was written without a runtime"

set +e
err=$(VELORN_TESTDATA=$work/absent bash "$VELORN_SOURCE/scripts/appimage" --stand-ins "$work/none" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 1 ] || fail "without the list the status was $status"
[[ $err == "appimage: $work/absent/appimage/excludelist.txt is missing"* ]] || fail "unclear message: $err"
[ ! -e "$work/none" ] || fail "something was written without the list"
echo "rerun test passed"
