"""Events: handlers on the dispatching thread, select, asyncio, the drawer."""

import asyncio
import re
import select
import threading
import time

import pytest

import vornik_opos as opos
from vornik_opos import EventKind, aio
from conftest import collect, drawer_ldn


def test_status_events_run_on_the_dispatching_thread(receipt, vprinter):
    seen = []
    receipt.on_status_update = lambda status: seen.append((status, threading.get_ident()))
    vprinter.command("cover open")
    # select() on the control object itself, then dispatch here.
    r, _, _ = select.select([receipt], [], [], 6)
    assert r == [receipt]
    collect(receipt, EventKind.STATUS_UPDATE, 1)
    assert seen[0] == (opos.PTR_SUE_COVER_OPEN, threading.get_ident())
    assert isinstance(seen[0][0], opos.StatusUpdate)
    assert receipt.cover_open


def test_every_event_is_delivered_when_a_handler_raises(receipt, vprinter):
    got = []

    def handler(status):
        got.append(status)
        raise RuntimeError(f"handler failed on {status}")

    receipt.on_status_update = handler
    vprinter.command("cover open")
    vprinter.command("paper end")
    deadline = time.monotonic() + 6
    while receipt.pending_events < 2 and time.monotonic() < deadline:
        time.sleep(0.05)
    waiting = receipt.pending_events
    assert waiting >= 2
    with pytest.raises(RuntimeError, match="handler failed on 11"):  # the first one's
        receipt.dispatch_events()
    assert len(got) == waiting and got[0] == opos.PTR_SUE_COVER_OPEN


def test_output_complete_event_of_async_output(receipt, vprinter):
    receipt.async_mode = True
    completed = []
    receipt.on_output_complete = completed.append
    receipt.print_normal(opos.PTR_S_RECEIPT, "queued\n")
    output_id = receipt.output_id
    assert collect(receipt, EventKind.OUTPUT_COMPLETE, 1) == [output_id] == completed


def test_status_events_through_asyncio(receipt, vprinter):
    async def main():
        loop = asyncio.get_running_loop()
        # The helper: the first status event that says the cover opened.
        vprinter.command("cover open")
        event = await aio.wait_for_event(receipt, lambda e: e.kind == EventKind.STATUS_UPDATE, timeout=6)
        assert event.value == opos.PTR_SUE_COVER_OPEN and event.source is receipt
        # The plain way: the loop watches the control object itself.
        closed = loop.create_future()
        receipt.on_status_update = lambda s: s == opos.PTR_SUE_COVER_OK and not closed.done() and closed.set_result(s)
        loop.add_reader(receipt, receipt.dispatch_events)
        try:
            vprinter.command("cover closed")
            assert await asyncio.wait_for(closed, 6) == opos.PTR_SUE_COVER_OK
        finally:
            loop.remove_reader(receipt)

    asyncio.run(main())


def test_drawer_kick_and_its_events(vprinter):
    vprinter.command("drawer closed")
    ldn = drawer_ldn(vprinter.ldn)
    with opos.cash_drawer(ldn) as drawer:
        assert drawer.device_class == "CashDrawer"
        drawer.open_drawer()
        data = vprinter.wait_for(b"\x1bp")
        assert re.search(rb"\x1bp[\x000]", data), "pin 2 is ESC p 0"
        # The virtual drawer stands open for a second after the kick.
        states = []
        drawer.on_status_update = states.append
        deadline = time.monotonic() + 6
        while states[-2:] != [opos.CASH_SUE_DRAWEROPEN, opos.CASH_SUE_DRAWERCLOSED] and time.monotonic() < deadline:
            if drawer.wait_for_event(0.05):
                drawer.dispatch_events()
        assert states[-2:] == [opos.CASH_SUE_DRAWEROPEN, opos.CASH_SUE_DRAWERCLOSED]
        drawer.on_status_update = None

        async def opened():
            async with aio.EventQueue(drawer) as events:
                vprinter.command("drawer open")
                async for event in events:
                    return event

        event = asyncio.run(asyncio.wait_for(opened(), 6))
        assert (event.kind, event.value) == (EventKind.STATUS_UPDATE, opos.CASH_SUE_DRAWEROPEN)
        assert drawer.drawer_opened
    assert not drawer.is_open


def test_a_kick_that_cannot_reach_the_printer_fails(vprinter):
    ldn = drawer_ldn(vprinter.ldn)
    with opos.cash_drawer(ldn) as drawer:
        vprinter.command("reading off")
        vprinter.command("silent on")
        with pytest.raises(opos.OposError) as caught:
            drawer.open_drawer()
        assert caught.value.code in (opos.OPOS_E_FAILURE, opos.OPOS_E_TIMEOUT)
        assert caught.value.system_reason
