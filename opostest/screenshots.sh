#!/bin/bash
# Takes the screenshots of VornikOPosTest for docs/screenshots: each page and
# dialog with a demo printer (a virtual printer on 127.0.60.50, its cover
# open) and a demo drawer (a virtual printer on 127.0.60.51, its drawer open).
#
#   opostest/screenshots.sh [BUILD_DIR]      (default: build)
#
# Everything it makes lives in a temporary folder: its own registry file,
# lock folder and the two virtual printers, all removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shots=$here/docs/screenshots
work=$(mktemp -d /tmp/opostest-shots.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export VORNIK_REGISTRY=$work/registry.db
export VORNIK_LOCK_DIR=$work/locks
export VORNIK_LOG_ROOT=$work/log
reg() { "$build/bin/vornik-reg" "$@"; }

# The service library's classes, as its DllRegisterServer writes them.
python3 -c "import ctypes,sys; sys.exit(ctypes.CDLL('$build/lib/libVornikSO.so').DllRegisterServer())"
vendor='HKLM\SOFTWARE\OLEforRetail\ServiceInfo\Vornik'
reg set "$vendor" PrimaryConfig Vornik
reg set "$vendor" LogVerbosity 0
reg set "$vendor" LogLocation 0
printer_ldn() {  # name ip
  local key="HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\$1"
  reg set "$key" @ Vornik.Opos.Printer
  reg set "$key" IOType ENet
  reg set "$key" EthIPAddr "$2"
  reg set "$key" Model 80
  reg set "$key" PaperType 0
  reg set "$key" CodePage 0
}
printer_ldn DemoPrinter 127.0.60.50
printer_ldn DrawerPrinter 127.0.60.51
drawer='HKLM\SOFTWARE\OLEforRetail\ServiceOPOS\CashDrawer\DemoDrawer'
reg set "$drawer" @ Vornik.OPOS.CashDrawer
reg set "$drawer" Uses DrawerPrinter
reg set "$drawer" ConnectPin 2
reg set "$drawer" PulseOnTime 50
reg set "$drawer" PulseOffTime 200

# The virtual printers take their status commands on standard input.
(echo "cover open"; sleep 600) | "$build/bin/vprinter" --listen 127.0.60.50:9100 >/dev/null &
pids+=($!)
(echo "drawer open"; sleep 600) | "$build/bin/vprinter" --listen 127.0.60.51:9100 >/dev/null &
pids+=($!)
sleep 1

shoot() {  # name wait args...
  local name=$1 wait=$2
  shift 2
  "$here/tools/screenshot/screenshot.sh" "$shots/$name" --wait "$wait" -- "$build/bin/VornikOPosTest" "$@"
}
text='Hello, 你好 ສະບາຍດີ'
shoot opostest-printer.png 8 --printer DemoPrinter --text "$text" --print
shoot opostest-drawer.png 8 --tab drawer --drawer DemoDrawer
shoot opostest-properties.png 8 --printer DemoPrinter --dialog properties
shoot opostest-pagemode.png 8 --printer DemoPrinter --dialog pagemode
shoot opostest-bitmap.png 8 --printer DemoPrinter --dialog bitmap
shoot opostest-about.png 3 --dialog about
shoot opostest-closed.png 3
