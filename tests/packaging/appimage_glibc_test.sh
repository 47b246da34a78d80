#!/usr/bin/env bash
# The lowest glibc the AppImage runs on is the highest GLIBC_ symbol version
# that the panel and its bundled libraries ask for; it must stay at or below
# 2.34, so that the AppImage starts on SteamOS and other older hosts.
source "$(dirname "$0")/lib.sh"
ceiling=2.34
lowest=$(shipped_elves | xargs objdump -T | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n1)
[ -n "$lowest" ] || fail "no GLIBC_ versions found"
echo "the AppImage needs glibc $lowest or newer"
[ "$(printf '%s\n%s\n' "$lowest" "$ceiling" | sort -V | tail -n1)" = "$ceiling" ] ||
    fail "glibc $lowest is needed, above the ceiling $ceiling: $(shipped_elves | while read -r f; do
        objdump -T "$f" | grep -q "GLIBC_$lowest" && echo "${f#"$appdir"/}"; done | tr '\n' ' ')"
