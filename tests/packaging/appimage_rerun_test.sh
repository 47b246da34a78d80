#!/usr/bin/env bash
# A second run gives the same image and AppImage bytes; the script needs
# nothing outside this repository; a runtime that is not an ELF file is
# refused before anything is built or written.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$VELORN_SOURCE/scripts/appimage" --stand-ins "$work/again" >"$work/log" || fail "the second run failed"
cmp "$image" "$work/again/${image##*/}" || fail "two runs gave different images"
cmp "$appimage" "$work/again/${appimage##*/}" || fail "two runs gave different AppImages"
! grep -n '\.\./shared\|testdata' "$VELORN_SOURCE/scripts/appimage" || fail "scripts/appimage reaches outside the repository"

echo "not a program" >"$work/runtime"
set +e
err=$("$VELORN_SOURCE/scripts/appimage" --stand-ins --runtime "$work/runtime" "$work/none" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 1 ] || fail "with a bad runtime the status was $status"
[ "$err" = "appimage: $work/runtime is not an ELF file" ] || fail "unclear message: $err"
[ ! -e "$work/none" ] || fail "something was written with a bad runtime"
echo "rerun test passed"
