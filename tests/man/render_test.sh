#!/usr/bin/env bash
# Each tool's manual page, English and Russian, renders without a single
# groff warning, and names every option its --help names. The Russian pages
# need what man(1) does for UTF-8: preconv (-k) and the utf8 device.
set -euo pipefail
: "${VELORN_BIN:?}" "${VELORN_MAN:?}"

failed=0
for tool in velorn-ctl velorn-release velorn-sim; do
    options=$("$VELORN_BIN/$tool" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    for page in "$VELORN_MAN/man1/$tool.1" "$VELORN_MAN/ru/man1/$tool.1"; do
        if [ ! -s "$page" ]; then
            echo "missing: $page"; failed=1; continue
        fi
        warnings=$(groff -k -Tutf8 -ww -z -man "$page" 2>&1) || { echo "$page: groff failed"; failed=1; }
        [ -z "$warnings" ] || { echo "$page:"; echo "$warnings"; failed=1; }
        for option in $options; do
            grep -qF -- "\\fB$option\\fR" "$page" || { echo "$page: no $option"; failed=1; }
        done
    done
done
[ "$failed" -eq 0 ] && echo "six manual pages render cleanly and name every option"
exit "$failed"
