"""Events of vornik_opos control objects in asyncio.

    async with vornik_opos.aio.EventQueue(printer) as events:
        async for event in events:          # Event(source, kind, value)
            if event.value == vornik_opos.PTR_SUE_COVER_OPEN: ...

    event = await vornik_opos.aio.wait_for_event(printer, lambda e: e.kind == EventKind.STATUS_UPDATE, timeout=5)

An EventQueue has the loop watch the control object's fileno() and runs its
dispatch_events() in the loop's thread: the on_... handlers still run, then
the event is queued. A file descriptor has one reader in a loop: while an
EventQueue watches a control object, do not add a reader of your own for it.
"""

from __future__ import annotations

import asyncio
from typing import Callable, Optional

from . import Event

__all__ = ["EventQueue", "wait_for_event"]


class EventQueue:
    """The events of one or more control objects, awaited in asyncio."""

    def __init__(self, *controls):
        if not controls:
            raise TypeError("EventQueue needs at least one control object")
        self._controls = controls
        self._queue: asyncio.Queue[Event] = asyncio.Queue()
        self._loop: Optional[asyncio.AbstractEventLoop] = None

    def start(self) -> None:
        """Starts watching (an async with block does this)."""
        self._loop = asyncio.get_running_loop()
        for c in self._controls:
            c.add_listener(self._queue.put_nowait)
            self._loop.add_reader(c.fileno(), self._dispatch, c)
            if c.pending_events:  # events that came before the reader
                self._loop.call_soon(self._dispatch, c)

    def stop(self) -> None:
        """Stops watching; queued events stay readable with get_nowait()."""
        if self._loop is None:
            return
        for c in self._controls:
            self._loop.remove_reader(c.fileno())
            c.remove_listener(self._queue.put_nowait)
        self._loop = None

    def _dispatch(self, control) -> None:
        control.dispatch_events()

    async def __aenter__(self) -> "EventQueue":
        self.start()
        return self

    async def __aexit__(self, *exc) -> None:
        self.stop()

    async def get(self) -> Event:
        """The next event."""
        return await self._queue.get()

    def get_nowait(self) -> Event:
        return self._queue.get_nowait()

    def __aiter__(self) -> "EventQueue":
        return self

    async def __anext__(self) -> Event:
        return await self._queue.get()


async def wait_for_event(control, predicate: Optional[Callable[[Event], bool]] = None,
                         timeout: Optional[float] = None) -> Event:
    """The first event of control that predicate accepts (any event without
    one); asyncio.TimeoutError after timeout seconds."""

    async def first() -> Event:
        async with EventQueue(control) as events:
            async for event in events:
                if predicate is None or predicate(event):
                    return event
        raise AssertionError("unreachable")

    return await asyncio.wait_for(first(), timeout)
