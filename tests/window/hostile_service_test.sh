#!/usr/bin/env bash
# The panel against a service that answers with hostile replies: texts of
# 17,000 characters in every place a service text shows, NUL and terminal
# escapes, replies over each limit, millions of tiny items and a reply that
# drips in a byte at a time. After each the panel still runs and still
# answers a click on its main button.
source "$(dirname "$0")/lib.sh"
: "${VELORN_TEST_CONTROL_SOCKET:?}"
: "${VELORN_SOURCE:?}"

ensure_display
work=$(mktemp -d)
remove_on_exit "$work"
socket=$VELORN_TEST_CONTROL_SOCKET
log=$work/requests.log
row_file=$work/row
touch "$log"
echo ordinary >"$row_file"

python3 "$VELORN_SOURCE/tests/hostile_service/hostile_service.py" "$socket" "$row_file" "$log" &
service=$!
on_exit "kill $service 2>/dev/null"
wait_until 20 test -S "$socket" || fail "the hostile service did not start"

start_demo_panel
wait_until 20 grep -qx 'served ordinary' "$log" || fail "the panel asked nothing: $(cat "$log")"

# True once the log has grown past line $1 with a line matching $2.
logged_after() { tail -n +"$(($1 + 1))" "$log" | grep -qE "$2"; }

rows=(long_error long_version long_server_name quoted_in_fault quoted_wrong_type error_of_64_kib
    nul_and_escapes controls_in_status text_over_limit tiny_servers empty_capabilities line_over_cap drip ordinary)
for row in "${rows[@]}"; do
    mark=$(wc -l <"$log")
    echo "$row" >"$row_file"
    if [ "$row" = drip ]; then
        # The poll's reply never ends while the row stays.
        wait_until 20 logged_after "$mark" '^request ' || fail "$row: no request reached the service"
        sleep 2
    else
        wait_until 30 logged_after "$mark" "^served $row(\$|,)" || fail "$row: the panel asked nothing"
        sleep 1  # the next frame draws it
    fi
    alive $panel || fail "$row: the panel died"
    if [ "$row" = long_server_name ]; then
        press_item "$window" 0  # the list open, with the long row in it
        sleep 0.5
        screenshot "$window" "$VELORN_ARTIFACTS/hostile-$row-list.png"
        keys "$window" Escape
    fi
    screenshot "$window" "$VELORN_ARTIFACTS/hostile-$row.png"
    alive $panel || fail "$row: the panel died"

    mark=$(wc -l <"$log")
    press_item "$window" 1
    wait_until 20 logged_after "$mark" '^request \{"action":"(connect|disconnect)"\}$' ||
        fail "$row: the main button sent nothing: $(tail -n 5 "$log" | cut -c1-200)"
    alive $panel || fail "$row: the panel died after the click"
done

close_expecting_success "$window" "$panel"
echo "hostile service window test passed"
