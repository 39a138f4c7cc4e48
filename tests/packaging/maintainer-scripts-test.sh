#!/bin/sh
# Runs the runtime package's postinst and postrm on a scratch root (DPKG_ROOT,
# as dpkg --root with --force-script-chrootless does), with the group
# database and vornik-pos replaced by stand-ins that work on the scratch root:
#   - a fresh set-up makes the group, the folders, every log file (root and
#     the group, 0664) and the registry, and notes what it made;
#   - a log file root made 0644 is writable by the group after the set-up runs
#     again, and a symbolic link planted in a log's place is not followed;
#   - purge removes what the set-up made, keeps a folder that holds a file of
#     someone else's, and removes the group only when the set-up made it;
#   - folders and a group that were there before are left alone;
#   - the print service's socket is enabled, stays disabled on upgrade once
#     the administrator disabled it, and purge forgets it.
# Needs root (ownership is set to the stand-in group's id); skips otherwise.
#   maintainer-scripts-test.sh DEBIAN_SCRIPT_DIR SOCKET_UNIT
set -eu

scripts=$1
socket_unit=$2
if [ "$(id -u)" != 0 ]; then
    echo "SKIP: needs root to give files to a group"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vornik-maint-test-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }
gid=4242

# Stand-ins on PATH: the group database is $work/group, calls go to $work/calls.
mkdir "$work/bin"
cat >"$work/bin/getent" <<STUB
#!/bin/sh
[ "\$1" = group ] && grep "^\$2:" "$work/group"
STUB
cat >"$work/bin/addgroup" <<STUB
#!/bin/sh
echo "addgroup \$*" >>"$work/calls"
for last; do :; done
echo "\$last:x:$gid:" >>"$work/group"
STUB
cat >"$work/bin/delgroup" <<STUB
#!/bin/sh
echo "delgroup \$*" >>"$work/calls"
for last; do :; done
grep -v "^\$last:" "$work/group" >"$work/group.new" || true
mv "$work/group.new" "$work/group"
STUB
cat >"$work/bin/vornik-pos" <<STUB
#!/bin/sh
# --registry FILE register|unregister LIBRARY: the registry file is made as register makes it.
echo "vornik-pos \$*" >>"$work/calls"
[ "\$3" = register ] && [ ! -e "\$2" ] && { umask 022; echo registry >"\$2"; }
exit 0
STUB
chmod +x "$work/bin/"*
PATH=$work/bin:$PATH
export PATH

# A root with the system's folders and nothing of the package.
new_root() {
    root=$work/root-$1
    mkdir -p "$root/var/lib" "$root/var/log" "$root/run" "$root/lib/systemd/system"
    cp "$socket_unit" "$root/lib/systemd/system/"
    : >"$work/group"
    : >"$work/calls"
}
# As dpkg runs them (deb-systemd-helper works only for a package's scripts).
export DPKG_MAINTSCRIPT_PACKAGE=vornik-pos
postinst() { DPKG_ROOT=$root sh "$scripts/postinst" configure "$@" >"$work/out" 2>&1 || { cat "$work/out"; fail "postinst $*"; }; }
postrm() { DPKG_ROOT=$root sh "$scripts/postrm" "$@" >"$work/out" 2>&1 || { cat "$work/out"; fail "postrm $*"; }; }
# expect PATH MODE UID GID (mode in octal as stat prints it)
expect() {
    [ -e "$root$1" ] || fail "$1 is missing"
    got=$(stat -c '%a %u %g' "$root$1")
    [ "$got" = "$2 $3 $4" ] || fail "$1: mode, owner, group are $got, not $2 $3 $4"
}
gone() { [ ! -e "$root$1" ] && [ ! -L "$root$1" ] || fail "$1 is still there"; }
letters="c d e f g h i"

echo "== a fresh set-up"
new_root fresh
postinst ''
grep -qx "addgroup --system --quiet vornik" "$work/calls" || fail "no vornik group was made: $(cat "$work/calls")"
expect /var/lib/vornik 2775 0 $gid
expect /var/lib/vornik/registry.db 664 0 $gid
expect /var/log/vornik 3775 0 $gid
for l in $letters; do
    expect /var/log/vornik/$l 3775 0 $gid
    expect /var/log/vornik/$l/Vornik_Opos_Driver.log 664 0 $gid
done
expect /run/vornik 1777 0 0
for item in group:vornik dir:/var/lib/vornik dir:/var/log/vornik dir:/var/log/vornik/c dir:/run/vornik \
            file:/var/lib/vornik/registry.db; do
    grep -qxF "$item" "$root/var/lib/vornik/.made-by-vornik-pos" || fail "the record lacks $item"
done

enabled=/etc/systemd/system/sockets.target.wants/vornik-posd.socket
[ -L "$root$enabled" ] || fail "the print service's socket was not enabled"

echo "== a log root made 0644, and a link planted in a log's place, before the set-up runs again"
log=/var/log/vornik/c/Vornik_Opos_Driver.log
echo "a line root wrote" >"$root$log"
chown 0:0 "$root$log"
chmod 0644 "$root$log"
echo secret >"$work/secret"
chmod 0600 "$work/secret"
rm "$root/var/log/vornik/d/Vornik_Opos_Driver.log"
ln -s "$work/secret" "$root/var/log/vornik/d/Vornik_Opos_Driver.log"
postinst 0.1.0
expect $log 664 0 $gid
grep -qx "a line root wrote" "$root$log" || fail "the log lost its lines"
[ -L "$root/var/log/vornik/d/Vornik_Opos_Driver.log" ] && fail "the planted link is still the log"
expect /var/log/vornik/d/Vornik_Opos_Driver.log 664 0 $gid
[ "$(stat -c '%a %u %g' "$work/secret")" = "600 0 0" ] || fail "the link's target was changed: $(stat -c '%a %u %g' "$work/secret")"
[ "$(grep -c . "$root/var/lib/vornik/.made-by-vornik-pos")" = "$(sort -u "$root/var/lib/vornik/.made-by-vornik-pos" | grep -c .)" ] ||
    fail "the record holds an item twice"

echo "== removed (not purged) and installed again: neither unit stays masked"
postrm remove
masked=/etc/systemd/system/vornik-posd.service
[ "$(readlink "$root$masked")" = /dev/null ] || fail "remove did not mask the service"
postinst 0.1.0
[ -e "$root$masked" ] || [ -L "$root$masked" ] && fail "the service is still masked after the new install"
[ -L "$root$enabled" ] || fail "the socket is not enabled after the new install"

echo "== the administrator disables the socket; an upgrade keeps it so"
rm "$root$enabled"
postinst 0.1.0
[ -L "$root$enabled" ] && fail "the upgrade enabled the socket the administrator disabled"

echo "== purge: what the set-up made goes, a folder with someone else's file stays"
echo "my notes" >"$root/var/log/vornik/c/notes.txt"
postrm purge
grep -qx "delgroup --system --quiet vornik" "$work/calls" || fail "the group the set-up made was not removed"
gone /var/lib/vornik
gone /run/vornik
gone $log
[ -f "$root/var/log/vornik/c/notes.txt" ] || fail "purge removed a file it did not make"
for l in d e f g h i; do gone /var/log/vornik/$l; done
gone /var/lib/systemd/deb-systemd-helper-enabled/vornik-posd.socket.dsh-also
postinst ''
[ -L "$root$enabled" ] || fail "after purge a new set-up does not enable the socket"

echo "== folders and a group that were there before the package"
new_root before
echo "vornik:x:$gid:" >"$work/group"
mkdir -p "$root/var/log/vornik" "$root/run/vornik"
echo "kept" >"$root/var/log/vornik/README"
postinst ''
grep -q addgroup "$work/calls" && fail "a group was made although one was there"
expect /var/log/vornik/e/Vornik_Opos_Driver.log 664 0 $gid
postrm purge
grep -q delgroup "$work/calls" && fail "purge removed a group it did not make"
[ -f "$root/var/log/vornik/README" ] || fail "purge removed a file it did not make"
[ -d "$root/run/vornik" ] || fail "purge removed /run/vornik, which was there before"
gone /var/log/vornik/e
gone /var/lib/vornik

echo "== an upgrade from a version that kept no record"
new_root legacy
echo "vornik:x:$gid:" >"$work/group"
mkdir -p "$root/var/lib/vornik" "$root/var/log/vornik/c" "$root/run/vornik"
echo registry >"$root/var/lib/vornik/registry.db"
postinst 0.0.9
postrm purge
gone /var/lib/vornik
gone /var/log/vornik
gone /run/vornik
grep -q delgroup "$work/calls" && fail "purge removed a group no record says it made"
echo PASS
