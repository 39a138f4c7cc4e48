#!/bin/sh
# Builds the Debian packages (the runtime vornik-pos, vornik-pos-dev and the Qt
# programs' vornik-pos-gui) and checks what each holds and depends on: the
# runtime neither holds nor needs anything of Qt (dpkg-deb --contents and
# Depends, and no ELF file of it needs a Qt library), the headers the
# documentation tells a developer to include are in -dev, the Qt programs come
# with desktop entries and icons, each package has its documentation and its
# man pages their own SEE ALSO. Then it unpacks the three into a temporary root
# (dpkg -x, never into the system), and from that root only: the udev rules'
# question about the USB id table is answered from the table as it is edited,
# the service library is registered into a registry file of the test's own, a
# printer LDN for a virtual printer is added with vornik-pos, a small
# application is built with `pkg-config --cflags --libs vornik-opos` and
# another with find_package(VornikOpos) (which sets its registry with
# platform::setRegistryPath), both run, and the printer got their text. When
# the Python module is built, its package python3-vornik-opos is checked too
# and a Python program from the unpacked root prints (no LD_LIBRARY_PATH: the
# module finds the runtime's libraries from its own place).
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

echo "== building the packages"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
runtime=$(ls "$work"/pkg/vornik-pos_*_*.deb)
dev=$(ls "$work"/pkg/vornik-pos-dev_*_*.deb)
gui=$(ls "$work"/pkg/vornik-pos-gui_*_*.deb)
python=
if grep -q '^set(CPACK_COMPONENTS_ALL ".*python' "$build/CPackConfig.cmake"; then python=$(ls "$work"/pkg/python3-vornik-opos_*_*.deb); fi
expected=3
[ -z "$python" ] || expected=4
[ "$(ls "$work"/pkg/*.deb | wc -l)" = $expected ] || fail "not $expected packages: $(ls "$work"/pkg)"
for deb in "$runtime" "$dev" "$gui" $python; do
    echo "   $(basename "$deb")"
    dpkg-deb --field "$deb" Package Version Architecture Depends | sed 's/^/     /'
    dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$deb.list"
done

# holds DEB PATH...: every path is in the package; lacks DEB PATTERN...: no path matches.
holds() { deb=$1; shift; for f; do grep -qxF "$f" "$deb.list" || fail "$(basename "$deb") lacks $f"; done; }
lacks() { deb=$1; shift; for p; do ! grep -E "$p" "$deb.list" >/dev/null || fail "$(basename "$deb") holds $(grep -E "$p" "$deb.list" | head -1)"; done; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=/usr/lib/$multiarch

echo "== the runtime: libraries, programs, udev, tmpfiles, set-up; nothing of Qt, nothing for development"
holds "$runtime" $lib/libVornikOpos.so.0 $lib/libConlink.so.0 $lib/libVornikSO.so.0 $lib/libVornikPlatform.so.0 \
    /usr/bin/vornik-pos /usr/bin/vornik-reg /usr/bin/vprinter /etc/vornik/usb-printers.conf \
    /usr/lib/udev/rules.d/60-vornik-pos.rules /usr/lib/tmpfiles.d/vornik-pos.conf \
    /usr/share/man/man1/vornik-pos.1.gz /usr/share/man/man1/vornik-reg.1.gz /usr/share/man/man1/vprinter.1.gz \
    /usr/share/doc/vornik-pos/README.md /usr/share/doc/vornik-pos/docs/ARCHITECTURE.md \
    /usr/share/vornik/posd-page/index.html /usr/share/vornik/posd-page/posd-client.js
lacks "$runtime" '^/usr/include' '\.so$' '/pkgconfig/' '/cmake/' 'VornikOposConfigTool|VornikOPosTest' '\.desktop$'
depends=$(dpkg-deb --field "$runtime" Depends)
case $depends in *[Qq]t*) fail "the runtime depends on Qt: $depends" ;; esac
for script in postinst prerm postrm conffiles; do
    dpkg-deb --ctrl-tarfile "$runtime" | tar -t | grep -qx "./$script" || fail "the runtime has no $script"
done

echo "== -dev: headers (also the registry path setter), development links, pkg-config, CMake"
holds "$dev" /usr/include/vornik/OposControl.h /usr/include/vornik/OposConstants.h \
    /usr/include/conlink/Conlink.h /usr/include/conlink/ConlinkDiscovery.h /usr/include/conlink/ConlinkUtil.h \
    /usr/include/vornik-platform/platform/Registry.h /usr/include/vornik-platform/platform/Clock.h \
    $lib/libVornikOpos.so $lib/libConlink.so $lib/libVornikPlatform.so \
    $lib/pkgconfig/vornik-opos.pc $lib/pkgconfig/conlink.pc $lib/pkgconfig/vornik-platform.pc \
    $lib/cmake/VornikOpos/VornikOposConfig.cmake /usr/share/doc/vornik-pos-dev
lacks "$dev" '\.so\.0' '^/usr/bin/' 'conlink/detail'
case $(dpkg-deb --field "$dev" Depends) in *"vornik-pos (= $version)"*) ;; *) fail "-dev does not depend on this vornik-pos" ;; esac

echo "== the Qt programs: with desktop entries, icons and man pages"
holds "$gui" /usr/bin/VornikOposConfigTool /usr/bin/VornikOPosTest \
    /usr/share/applications/vornik-pos-configtool.desktop /usr/share/applications/vornik-pos-test.desktop \
    /usr/share/icons/hicolor/scalable/apps/vornik-pos-configtool.svg /usr/share/icons/hicolor/scalable/apps/vornik-pos-test.svg \
    /usr/share/man/man1/VornikOposConfigTool.1.gz /usr/share/man/man1/VornikOPosTest.1.gz /usr/share/doc/vornik-pos-gui
lacks "$gui" '\.so' '^/usr/include'
depends=$(dpkg-deb --field "$gui" Depends)
case $depends in *"vornik-pos (= $version)"*) ;; *) fail "the Qt programs do not depend on this vornik-pos: $depends" ;; esac
case $depends in *libqt6*) ;; *) fail "the Qt programs' package does not name Qt: $depends" ;; esac

if [ -n "$python" ]; then
    echo "== the Python module: for Debian's python3, on this runtime"
    pydir=/usr/lib/python3/dist-packages/vornik_opos
    holds "$python" $pydir/__init__.py $pydir/__init__.pyi $pydir/aio.py $pydir/py.typed
    grep -Eq "^$pydir/_native\.cpython-[0-9]+-$multiarch\.so\$" "$python.list" || fail "python3-vornik-opos has no native module"
    lacks "$python" '^/usr/include' '^/usr/bin/' '\.so\.0'
    depends=$(dpkg-deb --field "$python" Depends)
    case $depends in *"vornik-pos (= $version)"*"python3 (>="*) ;; *) fail "python3-vornik-opos depends on: $depends" ;; esac
fi

root=$work/root
for deb in "$runtime" "$dev" "$gui" $python; do dpkg -x "$deb" "$root"; done
libdir=$root$lib

echo "== no file of the runtime needs a Qt library"
while read -r f; do
    [ -f "$root$f" ] && [ ! -L "$root$f" ] || continue
    head -c 4 "$root$f" | grep -q ELF || continue
    ! readelf -d "$root$f" | grep NEEDED | grep -i qt >/dev/null || fail "$f needs Qt: $(readelf -d "$root$f" | grep NEEDED | grep -i qt)"
done <"$runtime.list"

echo "== desktop entries name the packaged program and icon"
for entry in vornik-pos-configtool vornik-pos-test; do
    file=$root/usr/share/applications/$entry.desktop
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$file")
    icon=$(sed -n 's/^Icon=//p' "$file")
    [ -x "$root/usr/bin/$exec_name" ] || fail "$entry.desktop starts $exec_name, which is not packaged"
    [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry.desktop shows icon $icon, which is not packaged"
    grep -q '^Type=Application$' "$file" && grep -q '^Categories=.*;$' "$file" || fail "$entry.desktop lacks Type or Categories"
    if command -v desktop-file-validate >/dev/null 2>&1; then desktop-file-validate "$file" || fail "$entry.desktop"; fi
done
[ -d "$root/usr/share/doc/vornik-pos-dev/" ] && [ -d "$root/usr/share/doc/vornik-pos-gui/" ] || fail "a package's documentation folder does not resolve"

echo "== man pages: their own examples, SEE ALSO names the others"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    name=$(basename "$page" .1.gz)
    text=$(zcat "$page")
    printf '%s\n' "$text" | grep -q '^\.SH EXAMPLES' || fail "$name.1 has no examples"
    seealso=$(printf '%s\n' "$text" | sed -n '/^\.SH SEE ALSO/,/^\.SH/p' | sed 's/\\-/-/g')
    [ -n "$seealso" ] || fail "$name.1 has no SEE ALSO"
    ! printf '%s\n' "$seealso" | grep -q "^\.BR $name (1)" || fail "$name.1 names itself under SEE ALSO"
    for other in $(printf '%s\n' "$seealso" | sed -n 's/^\.BR \([^ ]*\) (1).*/\1/p'); do
        case $other in vornik-pos|vornik-reg|vprinter|VornikOposConfigTool|VornikOPosTest)
            [ -f "$root/usr/share/man/man1/$other.1.gz" ] || fail "$name.1 refers to $other(1), which no package has" ;;
        esac
    done
done

echo "== USB printers: the udev rules ask the table as it stands; usb-add changes it, nothing is rebuilt"
rules=$root/usr/lib/udev/rules.d/60-vornik-pos.rules
grep -q 'PROGRAM="/usr/bin/vornik-pos usb-listed %s{idVendor} %s{idProduct}", GROUP="lp"' "$rules" ||
    fail "the udev rules do not ask the installed vornik-pos about the lp node"
for f in "$rules" "$root/etc/vornik/usb-printers.conf"; do
    grep -q 'vornik-pos usb-add VID PID' "$f" && grep -q 'udevadm trigger --action=add --subsystem-match=usbmisc --subsystem-match=usb' "$f" ||
        fail "$(basename "$f") does not tell the same story (usb-add, then udevadm trigger)"
done
cp "$root/etc/vornik/usb-printers.conf" "$work/usb-printers.conf"
VORNIK_USB_IDS=$work/usb-printers.conf
export VORNIK_USB_IDS
LD_LIBRARY_PATH=$libdir "$root/usr/bin/vornik-pos" usb-listed ffff 0001 || fail "the shipped pair is not listed"
! LD_LIBRARY_PATH=$libdir "$root/usr/bin/vornik-pos" usb-listed 0fe6 811e || fail "an unlisted printer is listed"
LD_LIBRARY_PATH=$libdir "$root/usr/bin/vornik-pos" usb-add 0fe6 811e >/dev/null
LD_LIBRARY_PATH=$libdir "$root/usr/bin/vornik-pos" usb-listed 0fe6 811e || fail "an added printer is not listed"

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
"$root/usr/bin/vornik-pos" register "$libdir/libVornikSO.so.0"
"$root/usr/bin/vornik-pos" add-printer PkgPrinter --net "$ip"
"$root/usr/bin/vornik-reg" get 'HKCR\Vornik.Opos.Printer\CLSID' >/dev/null

cat >"$work/app.cpp" <<'APP'
#include <vornik/OposControl.h>
#include <cstdio>
int main(int, char** argv) {
    vornik::opos::POSPrinter printer;
    std::u16string ldn(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));
    int rc = printer.Open(ldn);
    if (rc == 0) rc = printer.ClaimDevice(1000);
    if (rc == 0) { printer.SetDeviceEnabled(true); rc = printer.ResultCode(); }
    if (rc == 0) rc = printer.PrintNormal(vornik::opos::PTR_S_RECEIPT, u"printed via pkg-config\n");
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
cat >"$work/cmakeapp/app.cpp" <<'APP'
#include <vornik/OposControl.h>
#include <platform/Registry.h>
#include <cstdio>
int main(int, char** argv) {
    vornik::platform::setRegistryPath(argv[2]);  // this program's registry, with no environment variable
    vornik::opos::POSPrinter printer;
    std::u16string ldn(argv[1], argv[1] + std::char_traits<char>::length(argv[1]));
    int rc = printer.Open(ldn);
    if (rc == 0) rc = printer.ClaimDevice(1000);
    if (rc == 0) { printer.SetDeviceEnabled(true); rc = printer.ResultCode(); }
    if (rc == 0) rc = printer.PrintNormal(vornik::opos::PTR_S_RECEIPT, u"printed via cmake\n");
    std::printf("result %d\n", rc);
    return rc;
}
APP
cat >"$work/cmakeapp/CMakeLists.txt" <<'CML'
cmake_minimum_required(VERSION 3.25)
project(app CXX)
find_package(VornikOpos 0.1 REQUIRED)
add_executable(app app.cpp)
target_link_libraries(app PRIVATE Vornik::Opos Vornik::Platform)
target_link_options(app PRIVATE "-Wl,-rpath-link,${_VORNIK_RPATH_LINK}")
CML
cmake -S "$work/cmakeapp" -B "$work/cmakeapp/build" -DCMAKE_PREFIX_PATH="$root/usr" -D_VORNIK_RPATH_LINK="$libdir" \
    >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "find_package(VornikOpos)"; }
cmake --build "$work/cmakeapp/build" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "building with Vornik::Opos"; }
registry=$VORNIK_REGISTRY
unset VORNIK_REGISTRY
LD_LIBRARY_PATH=$libdir "$work/cmakeapp/build/app" PkgPrinter "$registry" || fail "the CMake application could not print"

if [ -n "$python" ]; then
    echo "== a Python program with the packaged module"
    VORNIK_REGISTRY=$registry PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c '
import sys, vornik_opos as opos
assert opos.__file__.startswith(sys.argv[1]), opos.__file__
with opos.printer("PkgPrinter") as p:
    p.print_normal(opos.PTR_S_RECEIPT, "printed via python\n")
' "$root" || fail "the Python program could not print"

    echo "== pip install ./python against the installed -dev package (no build tree)"
    source_dir=$(cd "$(dirname "$0")/../.." && pwd)
    mkdir -p "$work/wheel"
    (cd "$source_dir/python" && PKG_CONFIG_PATH=$libdir/pkgconfig VORNIK_BUILD_DIR=$work/no-build-tree \
        /usr/bin/python3 -c 'import sys; sys.path.insert(0, "build_backend"); import vornik_wheel; print(vornik_wheel.build_wheel(sys.argv[1]))' \
        "$work/wheel") >"$work/wheel.log" 2>&1 || { cat "$work/wheel.log"; fail "the wheel could not be built against the installed package"; }
    (cd "$work/wheel" && python3 -m zipfile -e vornik_opos-*.whl unpacked) || fail "the wheel is not a zip file"
    VORNIK_REGISTRY=$registry PYTHONPATH=$work/wheel/unpacked /usr/bin/python3 -c '
import sys, vornik_opos as opos
assert opos.__file__.startswith(sys.argv[1]), opos.__file__
with opos.printer("PkgPrinter") as p:
    p.print_normal(opos.PTR_S_RECEIPT, "printed via the wheel\n")
' "$work/wheel/unpacked" || fail "the module of the wheel could not print"
fi

echo quit >&3
exec 3>&-
wait "$vprinter_pid" || true
vprinter_pid=
grep -q "printed via pkg-config" "$work/received.bin" || fail "the printer did not receive the pkg-config application's text"
grep -q "printed via cmake" "$work/received.bin" || fail "the printer did not receive the CMake application's text"
[ -z "$python" ] || grep -q "printed via python" "$work/received.bin" || fail "the printer did not receive the Python program's text"
[ -z "$python" ] || grep -q "printed via the wheel" "$work/received.bin" || fail "the printer did not receive the wheel's text"
echo "PASS"
