# Real polkit on the host of tests/packaging/chroot.sh, as a handheld has it
# in Game Mode: a system D-Bus, polkitd with Debian's rules (the group sudo
# administers), a setuid pkexec and polkit's setuid password helper with PAM
# behind it, the administrator $user with the password $password, and no
# authentication agent. Sourced after chroot.sh.
#
# Sets: user, uid, password; as_deck (runs a command in the chroot as $user,
# in a session of its own and with no terminal, as the panel runs under a
# compositor); polkit_started (starts the bus and polkitd).
for tool in /usr/bin/dbus-daemon /usr/lib/polkit-1/polkitd /usr/bin/pkexec \
    /usr/lib/polkit-1/polkit-agent-helper-1; do
    if [ ! -x "$tool" ]; then
        echo "SKIP: $tool is missing (scripts/deps installs polkitd, pkexec and dbus-daemon)"
        exit 77
    fi
done

user=deck
uid=1000
# Test data, not a secret: the handheld's default user has this one too.
password=deck

# The tools, with their libraries; the setuid ones as copies of their own, so
# that the mode is the chroot's and no hard link shares the host's file.
copy_in /usr/bin/dbus-daemon /usr/lib/polkit-1/polkitd /usr/bin/setsid
for setuid_tool in /usr/bin/pkexec /usr/lib/polkit-1/polkit-agent-helper-1; do
    copy_in "$setuid_tool"
    rm -f "$root$setuid_tool"
    install -m 4755 "$setuid_tool" "$root$setuid_tool"
done
# PAM loads its modules by name, which ldd cannot see.
copy_in "$multiarch"/security/pam_{unix,deny,permit,env}.so /usr/sbin/unix_chkpwd

# The bus's and polkit's own configuration and rules, as the packages ship them.
for path in /usr/share/dbus-1/system.conf /usr/share/dbus-1/system.d/org.freedesktop.PolicyKit1.conf \
    /usr/share/polkit-1/actions/org.freedesktop.policykit.policy \
    /usr/share/polkit-1/rules.d/50-default.rules /usr/lib/pam.d/polkit-1; do
    mkdir -p "$(dirname "$root$path")"
    cp "$path" "$root$path"
done
mkdir -p -m 700 "$root/root"  # pkexec runs the program in root's home
mkdir -p "$root/etc/polkit-1/rules.d" "$root/run/dbus" "$root/home/$user" "$root/etc/pam.d" "$root/etc/default" \
    "$root/etc/security" "$root/var"
ln -s ../run "$root/var/run"  # where D-Bus clients look for the system bus
chown "$uid:$uid" "$root/home/$user"
chmod 700 "$root/home/$user"

# Debian's stock PAM stacks, which polkit's service includes.
printf '%s\n' 'auth [success=1 default=ignore] pam_unix.so nullok' 'auth requisite pam_deny.so' \
    'auth required pam_permit.so' >"$root/etc/pam.d/common-auth"
printf '%s\n' 'account [success=1 new_authtok_reqd=done default=ignore] pam_unix.so' \
    'account requisite pam_deny.so' 'account required pam_permit.so' >"$root/etc/pam.d/common-account"
printf '%s\n' 'password [success=1 default=ignore] pam_unix.so obscure yescrypt' 'password requisite pam_deny.so' \
    'password required pam_permit.so' >"$root/etc/pam.d/common-password"
printf '%s\n' 'session [default=1] pam_permit.so' 'session requisite pam_deny.so' 'session required pam_permit.so' \
    'session required pam_unix.so' >"$root/etc/pam.d/common-session-noninteractive"
printf '%s\n' 'auth required pam_deny.so' 'account required pam_deny.so' 'password required pam_deny.so' \
    'session required pam_deny.so' >"$root/etc/pam.d/other"
: >"$root/etc/default/locale"
: >"$root/etc/security/pam_env.conf"
printf 'passwd: files\ngroup: files\nshadow: files\n' >"$root/etc/nsswitch.conf"

# The accounts: the bus's and polkit's own, and the administrator.
cat >>"$root/etc/passwd" <<EOF
messagebus:x:100:101::/nonexistent:/usr/sbin/nologin
polkitd:x:997:997::/nonexistent:/usr/sbin/nologin
$user:x:$uid:$uid::/home/$user:/bin/sh
EOF
cat >>"$root/etc/group" <<EOF
messagebus:x:101:
polkitd:x:997:
sudo:x:27:$user
$user:x:$uid:
EOF
# Without the host's openssl.cnf, which could stop openssl before it starts.
password_hash=$(printf '%s' "$password" | OPENSSL_CONF=/dev/null openssl passwd -6 -stdin)
printf 'root:*:19000:0:99999:7:::\n%s:%s:19000:0:99999:7:::\n' "$user" "$password_hash" >"$root/etc/shadow"
chmod 640 "$root/etc/shadow"

# Runs a command in the chroot as $user, in a new session: no controlling
# terminal, so pkexec cannot fall back to asking on one.
as_deck() {
    exec env -i PATH=/usr/bin HOME=/home/$user USER=$user LOGNAME=$user "$chroot_command" \
        --userspec=$uid:$uid --groups=27 "$root" /usr/bin/setsid --wait /usr/bin/env "$@"
}

# The bus first, then polkitd on it, each ended at exit; waits until polkit
# owns its name. polkitd's messages (who registered, who authenticated, what
# an agent answered) go to $root/tmp/polkitd.log for the tests to read.
polkit_started() {
    in_root dbus-daemon --system --nofork --nopidfile >"$root/tmp/dbus.log" 2>&1 &
    on_exit "kill $! 2>/dev/null"
    wait_until 20 test -S "$root/run/dbus/system_bus_socket" ||
        fail "the system bus did not start: $(cat "$root/tmp/dbus.log")"
    in_root /usr/lib/polkit-1/polkitd >"$root/tmp/polkitd.log" 2>&1 &
    polkitd=$!
    on_exit "kill $polkitd 2>/dev/null"
    wait_until 20 grep -q 'Acquired the name org.freedesktop.PolicyKit1' "$root/tmp/polkitd.log" ||
        fail "polkitd did not start: $(cat "$root/tmp/polkitd.log")"
}
