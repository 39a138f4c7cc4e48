#!/usr/bin/env python3
"""Prints a receipt with a logo and a bar code, kicks the cash drawer, and
prints the events that come back.

    receipt.py [PRINTER_LDN [DRAWER_LDN]]      (default: Receipt and Drawer)

Set the LDNs up with vornik-pos add-printer / add-drawer first.
"""

import os
import sys
import time

import vornik_opos as opos

LOGO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "demo-logo.bmp")
if not os.path.exists(LOGO):
    LOGO = "/usr/share/vornik/demo-logo.bmp"


def show(source):
    return lambda value: print(f"{source}: {value!r}", flush=True)


def main(printer_ldn="Receipt", drawer_ldn="Drawer"):
    with opos.printer(printer_ldn) as p, opos.cash_drawer(drawer_ldn) as drawer:
        p.on_status_update = show("printer status")
        p.on_output_complete = show("printer output complete")
        p.on_error = show("printer error")
        drawer.on_status_update = show("drawer status")

        R = opos.PTR_S_RECEIPT
        p.transaction_print(R, opos.PTR_TP_TRANSACTION)
        p.print_bitmap(R, LOGO, opos.PTR_BM_ASIS, opos.PTR_BM_CENTER)
        p.print_normal(R, "\x1b|cA\x1b|bC\x1b|2CVornik Store\n\n")
        for item, price in [("Coffee", 2.50), ("Croissant", 1.80)]:
            p.print_normal(R, f"{item:<20}{price:>8.2f}\n")
        p.print_normal(R, f"\x1b|bC{'TOTAL':<20}{4.30:>8.2f}\n\n")
        p.print_bar_code(R, "4901234567894", opos.PTR_BCS_JAN13, 80, 2, opos.PTR_BC_CENTER, opos.PTR_BC_TEXT_BELOW)
        p.print_normal(R, "\x1b|100fP")  # feed and cut
        p.transaction_print(R, opos.PTR_TP_NORMAL)
        print("receipt printed", flush=True)

        drawer.open_drawer()
        print("drawer kicked", flush=True)
        deadline = time.monotonic() + 3  # the events of the next seconds
        while time.monotonic() < deadline:
            if p.wait_for_event(0.1):
                p.dispatch_events()
            if drawer.wait_for_event(0):
                drawer.dispatch_events()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(*sys.argv[1:3]))
    except opos.OposError as e:
        print(f"failed: {e}", file=sys.stderr)
        sys.exit(1)
