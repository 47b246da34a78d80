#!/usr/bin/env bash
# scripts/release lays out the update server's files for the AppImage: the
# AppImage under its own name and a latest.json that the panel's check
# accepts, describing that very file at the build's origin; an origin the
# panel does not trust is refused with the rule, and nothing is laid out.
source "$(dirname "$0")/lib.sh"
: "${VELORN_BIN:?}" "${VELORN_UPDATE_ORIGIN:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tool=$VELORN_BIN/velorn-release
"$tool" keygen "$work/signing.key" "$work/signing.pub"

bash "$VELORN_SOURCE/scripts/release" "$VELORN_UPDATE_ORIGIN" "$work/signing.key" "$appimage" "$work/site" >/dev/null ||
    fail "scripts/release failed"
served=$work/site/updates/linux
file=${appimage##*/}
[ "$(ls -A "$served")" = "$(printf '%s\n%s' "$file" latest.json)" ] || fail "served files: $(ls -A "$served")"
cmp "$appimage" "$served/$file" || fail "the served AppImage differs"

# Signature and rules pass; the release is this very version, so nothing is newer.
check=$("$tool" verify --key "$work/signing.pub" "$served/latest.json") || fail "verify refused latest.json"
[ -z "$check" ] || fail "verify offered: $check"
payload=$(sed -n 's/.*"payload":"\([^"]*\)".*/\1/p' "$served/latest.json" | base64 -d)
expected="{\"version\":\"$version\",\"architecture\":\"x86_64\",\"file\":\"$file\","
expected+="\"url\":\"$VELORN_UPDATE_ORIGIN/updates/linux/$file\",\"size\":$(stat -c %s "$appimage"),"
expected+="\"sha256\":\"$(sha256sum "$appimage" | cut -d' ' -f1)\",\"min_daemon_version\":\"$version\"}"
[ "$payload" = "$expected" ] || fail "payload $payload, expected $expected"

set +e
err=$(bash "$VELORN_SOURCE/scripts/release" https://elsewhere.example "$work/signing.key" "$appimage" "$work/other" 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] || fail "an untrusted origin gave status $status"
[[ $err == "Панель отклонит этот выпуск: «url» должен начинаться с «$VELORN_UPDATE_ORIGIN/updates/linux/»"* ]] ||
    fail "unexpected refusal: $err"
[ -z "$(ls -A "$work/other/updates/linux")" ] || fail "files laid out after a refusal: $(ls -A "$work/other/updates/linux")"
echo "release test passed"
