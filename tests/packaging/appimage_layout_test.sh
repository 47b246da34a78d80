#!/usr/bin/env bash
# The AppDir as a host will see it: AppRun sets APPDIR and nothing else, the
# panel and its polkit module are stripped with their debug information beside
# the AppDir, every
# library it needs is either bundled (found through the relative rpath) or on
# the excluded list, none of the excluded ones is bundled, each bundled
# library's licence comes along, and the desktop entry and metainfo pass
# Debian's validators.
source "$(dirname "$0")/lib.sh"
id=app.velorn.Velorn
panel=$appdir/usr/bin/velorn

[ -x "$appdir/AppRun" ] || fail "no executable AppRun"
grep -v '^#' "$appdir/AppRun" | grep -q 'LD_\|PATH=' && fail "AppRun sets more than APPDIR: $(cat "$appdir/AppRun")"
for link in "$id.desktop" "$id.svg" .DirIcon; do
    [ -s "$appdir/$link" ] || fail "the AppDir's $link leads nowhere"
done
file -L "$appdir/.DirIcon" | grep -q 'PNG image data, 256 x 256' || fail ".DirIcon is $(file -L "$appdir/.DirIcon")"
for name in velorn-install velorn-daemon amneziawg-go awg xray velorn-daemon.service; do
    [ -f "$appdir/usr/lib/velorn/$name" ] && [ ! -L "$appdir/usr/lib/velorn/$name" ] ||
        fail "usr/lib/velorn/$name is not a regular file"
done

# The polkit agent is the panel started by another name; the panel and the
# agent's polkit module are each stripped, their debug information beside the
# AppDir.
[ -L "$agent" ] && [ "$(readlink "$agent")" = velorn ] || fail "usr/bin/velorn-polkit-agent is not a link to velorn"
[ -f "$polkit_side" ] || fail "no polkit module in usr/lib"
[ -f "$a11y_module" ] || fail "no accessibility module in usr/lib"
for program in "$appdir/usr/bin/velorn" "$polkit_side" "$a11y_module"; do
    name=$(basename "$program")
    readelf -S "$program" | grep -q '\.debug_info' && fail "$name is not stripped"
    readelf -S "$program" | grep -q '\.symtab' && fail "$name keeps its symbol table"
    [ "$(readelf --string-dump=.gnu_debuglink "$program" | sed -n 's/.*\] *//p' | head -n1)" = "$name.debug" ] ||
        fail "$name does not point to $name.debug"
    readelf -S "$out/$name.debug" | grep -q '\.debug_info' || fail "$name.debug holds no debug information"
done
[ "$(runpath "$panel")" = '$ORIGIN/../lib' ] || fail "the panel's RUNPATH is '$(runpath "$panel")'"

bundled=$(ls "$appdir/usr/lib" | grep '\.so' || true)
[ -n "$bundled" ] || fail "no library bundled"
for soname in $bundled; do
    is_excluded "$soname" && fail "$soname is on the excluded list but bundled"
    [ "$(runpath "$appdir/usr/lib/$soname")" = '$ORIGIN' ] || fail "$soname's RUNPATH is '$(runpath "$appdir/usr/lib/$soname")'"
done
# The X extension libraries are here too: GLFW opens them by name at run
# time, so no DT_NEEDED names them.
for soname in libglfw.so.3 libXrandr.so.2 libXcursor.so.1 libXi.so.6; do
    [ -f "$appdir/usr/lib/$soname" ] || fail "$soname is not bundled"
done
# OpenSSL is linked into the panel, and stb into both programs: only what
# they call, and no shared copy beside them that a host's own could stand in
# for.
for soname in libssl.so.3 libcrypto.so.3 libstb.so.0; do
    for program in "$panel" "$polkit_side" "$a11y_module"; do
        needed "$program" | grep -qx "$soname" && fail "$(basename "$program") needs $soname"
    done
    [ -e "$appdir/usr/lib/$soname" ] && fail "$soname is bundled"
done
# Its algorithms are the panel's own provider's, not OpenSSL's default
# provider, whose tables would bring every algorithm of libcrypto along.
grep -q 'OpenSSL Default Provider' "$panel" && fail "the panel links OpenSSL's default provider"
# The update client is OpenSSL's alone: nothing of a second TLS stack or of
# the protocols and name services a general HTTP library brings.
# polkit and GLib are the host's, as pkexec needs them there; ATK, its
# bridge and AT-SPI's client library and D-Bus too, as the screen reader's.
for prefix in libpolkit libgio libgobject libglib libgmodule libatk libatspi libdbus libcurl libgnutls libnettle libhogweed libp11-kit libtasn1 libunistring libidn2 libpsl \
    libkrb5 libk5crypto libgssapi libldap liblber libsasl2 librtmp libssh libnghttp2 libbrotli libboost; do
    for file in "$appdir/usr/lib/$prefix"*; do
        [ -e "$file" ] && fail "${file#"$appdir"/} is bundled"
    done
done
# Every bundled library is mapped or paged in by each start; together they
# stay small.
bundled_bytes=$(du -cb "$appdir"/usr/lib/*.so* | tail -n1 | cut -f1)
[ "$bundled_bytes" -le 8000000 ] || fail "the bundled libraries take $bundled_bytes bytes, more than 8 MB"
while read -r elf; do
    for soname in $(needed "$elf"); do
        [ -f "$appdir/usr/lib/$soname" ] || is_excluded "$soname" ||
            fail "${elf#"$appdir"/} needs $soname, neither bundled nor excluded"
    done
done < <(shipped_elves)

doc=$appdir/usr/share/doc/velorn
[ -s "$doc/LICENSE" ] && [ -s "$doc/THIRD-PARTY-NOTICES" ] || fail "no licence or notices in usr/share/doc/velorn"
for soname in $bundled; do
    package=$(dpkg -S "$(readlink -f "/usr/lib/x86_64-linux-gnu/$soname")" 2>/dev/null | sed 's/[:,].*//') || true
    [ -z "$package" ] || [ -s "$doc/third-party/$package/copyright" ] || fail "no copyright file of $package ($soname)"
done

desktop-file-validate "$appdir/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$appdir/usr/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
echo "AppDir layout test passed"
