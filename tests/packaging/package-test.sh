#!/bin/sh
# Builds the Debian package, unpacks it into a temporary root (dpkg -x, never
# into the system), and from that root only: registers the service library
# into a registry file of the test's own, adds a printer LDN for a virtual
# printer with vornik-pos, builds a small application with
# `pkg-config --cflags --libs vornik-opos` and another with
# find_package(VornikOpos), runs both and checks that the printer got their text.
#   package-test.sh BUILD_DIR IP
set -eu

build=$1
ip=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/vornik-package-test-XXXXXX")
vprinter_pid=
cleanup() {
    if [ -n "$vprinter_pid" ]; then kill "$vprinter_pid" 2>/dev/null || true; wait "$vprinter_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== building the package"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/vornik-pos_*_*.deb)
echo "   $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Depends

root=$work/root
dpkg -x "$deb" "$root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$multiarch
for f in "$libdir/libVornikOpos.so.0" "$libdir/libConlink.so.0" "$libdir/libVornikSO.so.0" \
         "$libdir/pkgconfig/vornik-opos.pc" "$libdir/pkgconfig/conlink.pc" \
         "$libdir/cmake/VornikOpos/VornikOposConfig.cmake" "$root/usr/include/vornik/OposControl.h" \
         "$root/usr/include/conlink/Conlink.h" "$root/etc/vornik/usb-printers.conf" \
         "$root/usr/lib/udev/rules.d/60-vornik-pos.rules" "$root/usr/lib/tmpfiles.d/vornik-pos.conf" \
         "$root/usr/share/man/man1/vornik-pos.1.gz" "$root/usr/bin/vornik-pos" "$root/usr/bin/vprinter"; do
    [ -e "$f" ] || fail "the package lacks ${f#"$root"}"
done
grep -q 'ATTRS{idVendor}=="ffff", ATTRS{idProduct}=="0001", GROUP="lp"' "$root/usr/lib/udev/rules.d/60-vornik-pos.rules" ||
    fail "the udev rules do not give lp the listed printer"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q postinst || fail "no postinst"

echo "== a virtual printer on $ip:9100, from the package"
mkfifo "$work/vprinter-in"
"$root/usr/bin/vprinter" --listen "$ip:9100" --record "$work/received.bin" <"$work/vprinter-in" >"$work/vprinter.log" 2>&1 &
vprinter_pid=$!
exec 3>"$work/vprinter-in"
sleep 0.3
kill -0 "$vprinter_pid" || { cat "$work/vprinter.log"; fail "vprinter did not start"; }

echo "== vornik-pos from the package: register and add the printer"
VORNIK_REGISTRY="$work/registry.db" VORNIK_LOG_ROOT="$work/log" VORNIK_LOCK_DIR="$work/locks"
export VORNIK_REGISTRY VORNIK_LOG_ROOT VORNIK_LOCK_DIR
VORNIK_USB_IDS="$root/etc/vornik/usb-printers.conf"
export VORNIK_USB_IDS
"$root/usr/bin/vornik-pos" register "$libdir/libVornikSO.so.0"
"$root/usr/bin/vornik-pos" add-printer PkgPrinter --net "$ip"
"$root/usr/bin/vornik-reg" get 'HKCR\Vornik.Opos.Printer\CLSID' >/dev/null

cat >"$work/app.cpp" <<'APP'
#include <vornik/OposControl.h>
#include <cstdio>
int main(int argc, char** argv) {
    vornik::opos::POSPrinter printer;
    std::u16string ldn(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));
    int rc = printer.Open(ldn);
    if (rc == 0) rc = printer.ClaimDevice(1000);
    if (rc == 0) { printer.SetDeviceEnabled(true); rc = printer.ResultCode(); }
    if (rc == 0) rc = printer.PrintNormal(vornik::opos::PTR_S_RECEIPT, argc > 2 && argv[2][0] == 'c' ? u"printed via cmake\n" : u"printed via pkg-config\n");
    std::printf("result %d\n", rc);
    return rc;
}
APP

echo "== an application built with pkg-config"
PKG_CONFIG_PATH='' PKG_CONFIG_LIBDIR="$libdir/pkgconfig"
export PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
flags=$(pkg-config --cflags --libs vornik-opos)
echo "   pkg-config --cflags --libs vornik-opos: $flags"
case $flags in *"$root"*) ;; *) fail "the flags do not point into the unpacked root" ;; esac
# shellcheck disable=SC2086 # the flags are words
c++ -std=c++17 -Wall -Wextra -o "$work/app" "$work/app.cpp" $flags -Wl,-rpath-link,"$libdir"
LD_LIBRARY_PATH=$libdir "$work/app" PkgPrinter || fail "the pkg-config application could not print"

echo "== an application built with find_package(VornikOpos)"
mkdir -p "$work/cmakeapp"
cp "$work/app.cpp" "$work/cmakeapp/app.cpp"
cat >"$work/cmakeapp/CMakeLists.txt" <<'CML'
cmake_minimum_required(VERSION 3.25)
project(app CXX)
find_package(VornikOpos 0.1 REQUIRED)
add_executable(app app.cpp)
target_link_libraries(app PRIVATE Vornik::Opos)
target_link_options(app PRIVATE "-Wl,-rpath-link,${_VORNIK_RPATH_LINK}")
CML
cmake -S "$work/cmakeapp" -B "$work/cmakeapp/build" -DCMAKE_PREFIX_PATH="$root/usr" -D_VORNIK_RPATH_LINK="$libdir" \
    >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "find_package(VornikOpos)"; }
cmake --build "$work/cmakeapp/build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "building with Vornik::Opos"; }
LD_LIBRARY_PATH=$libdir "$work/cmakeapp/build/app" PkgPrinter c || fail "the CMake application could not print"

echo quit >&3
exec 3>&-
wait "$vprinter_pid" || true
vprinter_pid=
grep -q "printed via pkg-config" "$work/received.bin" || fail "the printer did not receive the pkg-config application's text"
grep -q "printed via cmake" "$work/received.bin" || fail "the printer did not receive the CMake application's text"
echo "PASS"
