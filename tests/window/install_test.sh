#!/usr/bin/env bash
# Installing the service from the window: with no service running the panel
# offers the service button; a press stages the components out of a folder
# that stands in for the AppImage, holding the project's stand-ins, runs the
# staged installer through a fake pkexec, and the panel goes on to show the
# service's status.
source "$(dirname "$0")/lib.sh"
: "${VELORN_TEST_CONTROL_SOCKET:?}" "${VELORN_SOURCE:?}"

ensure_display
work=$(mktemp -d)
remove_on_exit "$work"
socket=$VELORN_TEST_CONTROL_SOCKET
log=$work/requests.log
pid_file=$work/daemon.pid
mkdir -p "$work/bin" "$work/tmp"

if [ -S "$socket" ] && "$VELORN_BIN/velorn-ctl" --socket "$socket" status >/dev/null 2>&1; then
    fail "a service already answers on $socket"
fi

"$VELORN_SOURCE/scripts/stand-in-components" "$VELORN_BIN" "$work/AppDir/usr/lib/velorn"

# pkexec without the dialog: note the call, then run the staged installer,
# with the leak check the panel runs without.
cat > "$work/bin/pkexec" <<PKEXEC
#!/bin/sh
printf '%s\n' "\$@" > "$work/pkexec-args"
ASAN_OPTIONS='${ASAN_OPTIONS:-}' exec "\$@"
PKEXEC
chmod 755 "$work/bin/pkexec"

# Whatever the stand-in installer started is stopped at the end.
on_exit "[ -f $(printf %q "$pid_file") ] && kill \$(cat $(printf %q "$pid_file")) 2>/dev/null"

PATH="$work/bin:$PATH" TMPDIR=$work/tmp HOME=$work VELORN_STANDIN_SOCKET=$socket \
    VELORN_STANDIN_LOG=$log VELORN_STANDIN_PIDFILE=$pid_file APPDIR=$work/AppDir "${panel_env[@]}" "$VELORN_BIN/velorn-demo" &
panel=$!
on_exit "kill $panel 2>/dev/null"
window=$(wait_for_window Velorn) || fail "no window appeared"

# The first poll fails and brings the failure line, and with it the button.
wait_until 30 shows_failure_line "$window" "$work/shot.png" ||
    fail "no failure line while the service is missing"
screenshot "$window" "$VELORN_ARTIFACTS/install-missing.png"

press_item "$window" 3  # the service button, right after the access button
wait_until 60 test -s "$pid_file" || fail "the installer never started the service"
wait_until 30 grep -qx '{"action":"status"}' "$log" ||
    fail "no status request after the installation: $(cat "$log" 2>/dev/null)"
# A cleared failure line means the service answered; the button, shown only
# with it, is gone too.
wait_until 30 shows_no_failure_line "$window" "$work/shot.png" ||
    fail "the failure line stayed after the installation"
screenshot "$window" "$VELORN_ARTIFACTS/install-done.png"

[ "$(sed -n 2,3p "$work/pkexec-args" | tr '\n' ' ')" = "install --uid " ] ||
    fail "pkexec called with: $(cat "$work/pkexec-args")"
[ "$(sed -n 4p "$work/pkexec-args")" = "$(id -u)" ] || fail "wrong --uid: $(cat "$work/pkexec-args")"
case $(sed -n 1p "$work/pkexec-args") in
    "$work"/tmp/velorn-install-*/velorn-install) ;;
    *) fail "unexpected installer path: $(cat "$work/pkexec-args")" ;;
esac
[ -z "$(ls -A "$work/tmp")" ] || fail "staging left behind: $(ls -A "$work/tmp")"
alive $panel || fail "the panel died"

close_window "$window"
wait_until 20 bash -c "! kill -0 $panel" || fail "the panel did not exit"
echo "install window test passed"
