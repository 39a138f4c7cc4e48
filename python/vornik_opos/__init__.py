"""OPOS receipt printers and cash drawers for Python.

The POSPrinter and CashDrawer control objects of the Vornik POS driver
(libVornikOpos.so), in Python's naming::

    import vornik_opos as opos

    with opos.printer("Receipt") as p:                 # open, claim, enable
        p.print_normal(opos.PTR_S_RECEIPT, "\\x1b|cA\\x1b|bCHello\\n")
        p.print_bar_code(opos.PTR_S_RECEIPT, "4901234567894", opos.PTR_BCS_JAN13,
                         80, 2, opos.PTR_BC_CENTER, opos.PTR_BC_TEXT_BELOW)
        p.cut_paper()

A method or property write whose OPOS result is not success raises OposError;
the result of the last method or write stays readable as result_code and
result_code_extended. Every call into the driver releases the GIL.

Events (on_status_update, on_output_complete, on_error, on_data) are raised by
dispatch_events() on the thread that calls it; fileno() is readable while
events wait, so a control object works with select() and with asyncio
(loop.add_reader(p, p.dispatch_events), or the helpers in vornik_opos.aio).

The OPOS numbers are IntEnums made from vornik/OposConstants.h when the module
is built (ResultCode, Station, Symbology, StatusUpdate, ...); every member is
also a module attribute (vornik_opos.PTR_S_RECEIPT).
"""

from __future__ import annotations

import enum as _enum
import io as _io
from typing import Callable, NamedTuple, Optional

from . import _native

__all__ = [
    "POSPrinter",
    "CashDrawer",
    "OposError",
    "Event",
    "EventKind",
    "printer",
    "cash_drawer",
    "set_registry_path",
    "registry_path",
    "PTR_BMT_BMP",
]

set_registry_path = _native.set_registry_path
registry_path = _native.registry_path

# ---------------------------------------------------------------------------
# The OPOS numbers.


def _make_enums():
    groups: dict[str, list[tuple[str, int]]] = {}
    plain = {}
    for group, name, value in _native._constants:
        if group:
            groups.setdefault(group, []).append((name, value))
        else:
            plain[name] = value
    made = {group: _enum.IntEnum(group, members, module=__name__) for group, members in groups.items()}
    return made, plain


_enums, _plain = _make_enums()
globals().update(_enums)
for _e in _enums.values():
    for _name in _e.__members__:
        globals()[_name] = _e[_name]
globals().update(_plain)
__all__ += list(_enums) + [n for e in _enums.values() for n in e.__members__] + list(_plain)
del _e, _name

#: The memory-bitmap type of print_memory_bitmap: the bytes of a BMP file.
PTR_BMT_BMP = 1


def _as_enum(enum_type, value):
    """The member of enum_type for value, or value itself when it has none."""
    try:
        return enum_type(value)
    except ValueError:
        return value


class EventKind(_enum.IntEnum):
    """The kind of an event a control object raises."""

    DATA = _native._event_kinds["DATA"]
    DIRECT_IO = _native._event_kinds["DIRECT_IO"]
    ERROR = _native._event_kinds["ERROR"]
    OUTPUT_COMPLETE = _native._event_kinds["OUTPUT_COMPLETE"]
    STATUS_UPDATE = _native._event_kinds["STATUS_UPDATE"]


class Event(NamedTuple):
    """One event: the control object it came from, its kind and its value
    (a StatusUpdate code, an output id, a ResultCode, or the data status)."""

    source: "POSPrinter | CashDrawer"
    kind: EventKind
    value: int


# ---------------------------------------------------------------------------
# Errors.


class OposError(Exception):
    """An OPOS result other than success.

    code            the ResultCode (OPOS_E_ILLEGAL, OPOS_E_FAILURE, ...)
    name            its name ("OPOS_E_ILLEGAL")
    extended_code   ResultCodeExtended right after the call: a printer code
                    (OPOS_EPTR_COVER_OPEN, ...) or the transport's result (0x302)
    system_reason   the transport's result in words ("network: send failed"),
                    or None when the extended code is not a transport's
    method          the method or property that failed
    """

    def __init__(self, code: int, extended_code: int = 0, method: str = "", system_reason: Optional[str] = None):
        self.code = _as_enum(ResultCode, code)  # noqa: F821 (made above)
        self.name = self.code.name if isinstance(self.code, _enum.Enum) else f"OPOS result {code}"
        self.extended_code = _as_enum(ExtendedResultCode, extended_code)  # noqa: F821
        self.system_reason = system_reason
        self.method = method
        text = f"{method + ': ' if method else ''}{self.name} ({code}), extended {extended_code}"
        if system_reason:
            text += f" ({system_reason})"
        super().__init__(text)

    def __reduce__(self):
        return (type(self), (int(self.code), int(self.extended_code), self.method, self.system_reason))


_native._set_error_type(OposError)

# ---------------------------------------------------------------------------
# Control objects.

_HANDLERS = {
    EventKind.DATA: "on_data",
    EventKind.ERROR: "on_error",
    EventKind.OUTPUT_COMPLETE: "on_output_complete",
    EventKind.STATUS_UPDATE: "on_status_update",
}
_VALUES = {EventKind.ERROR: "ResultCode", EventKind.STATUS_UPDATE: "StatusUpdate"}


class _ControlMixin:
    """What both control objects add to the native ones."""

    on_data: Optional[Callable[[int], object]]
    on_status_update: Optional[Callable[[int], object]]
    on_output_complete: Optional[Callable[[int], object]]
    on_error: Optional[Callable[[int], object]]

    def _init_events(self):
        self.on_data = None
        self.on_status_update = None
        self.on_output_complete = None
        self.on_error = None
        self._listeners: list[Callable[[Event], object]] = []

    @property
    def result_code(self):
        """The ResultCode of the last method or property write of this object."""
        return _as_enum(ResultCode, self._result_code)  # noqa: F821

    @property
    def result_code_extended(self) -> int:
        """The ResultCodeExtended of the last method or property write of this object."""
        return _as_enum(ExtendedResultCode, self._result_code_extended)  # noqa: F821

    @property
    def state(self):
        """The device state (DeviceState: closed, idle, busy, error)."""
        return _as_enum(DeviceState, self._state)  # noqa: F821

    def wait_for_event(self, timeout: Optional[float] = None) -> bool:
        """Waits up to timeout seconds (None: for ever) for an event; True when one waits."""
        if timeout is None:
            return self._wait_for_event(-1)
        return self._wait_for_event(max(0, int(timeout * 1000)))

    def dispatch_events(self) -> int:
        """Raises the waiting events, in the order they arrived, on this thread;
        returns how many. Every waiting event is delivered even when a handler
        raises; the first exception a handler raised is raised afterwards."""
        events = self._take_events()
        failure = None
        for kind, value in events:
            kind = EventKind(kind)
            enum_name = _VALUES.get(kind)
            if enum_name:
                value = _as_enum(globals()[enum_name], value)
            handler = getattr(self, _HANDLERS.get(kind, ""), None)
            for call, arg in [(handler, value)] + [(l, Event(self, kind, value)) for l in list(self._listeners)]:
                if call is None:
                    continue
                try:
                    call(arg)
                except Exception as e:  # delivered the rest first
                    if failure is None:
                        failure = e
        if failure is not None:
            raise failure
        return len(events)

    def add_listener(self, listener: Callable[[Event], object]) -> None:
        """Calls listener(Event) for every event dispatched, after the handler."""
        self._listeners.append(listener)

    def remove_listener(self, listener: Callable[[Event], object]) -> None:
        self._listeners.remove(listener)

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        self._shut(exc is not None)
        return False

    def _shut(self, quietly: bool):
        """Releases and closes; every step runs, the first failure is raised
        afterwards unless quietly (an exception is already on its way)."""
        failure = None
        if self.is_open:
            for step in (self.release_device, self.close):
                if step is self.release_device and not self.claimed:
                    continue
                try:
                    step()
                except OposError as e:
                    failure = failure or e
        if failure is not None and not quietly:
            raise failure

    def __repr__(self):
        name = self.device_name if self.is_open else ""
        return f"<vornik_opos.{type(self).__name__} {name!r} {'open' if self.is_open else 'closed'}>"


class POSPrinter(_ControlMixin, _native.POSPrinter):
    """The POSPrinter control object.

    p = POSPrinter(); p.open("Receipt"); p.claim_device(1000); p.device_enabled = True
    or, releasing and closing on the way out: with vornik_opos.printer("Receipt") as p: ...
    """

    def __init__(self):
        _native.POSPrinter.__init__(self)
        self._init_events()

    def print_memory_bitmap(self, station: int, data, type: int = PTR_BMT_BMP, width: int = -11, alignment: int = -2):
        """Prints an image held in memory: data is the bytes of a BMP file (or a
        str already in the form BinaryConversion asks for)."""
        if isinstance(data, (bytes, bytearray, memoryview)):
            data = _encode_binary(bytes(data), self.binary_conversion)
        self._print_memory_bitmap(station, data, type, width, alignment)

    def print_image(self, image, station: int = 2, width: int = -11, alignment: int = -2):
        """Prints a Pillow image, or the bytes of an image file, as a memory
        bitmap. Transparent parts print white. width PTR_BM_ASIS (-11) keeps the
        image's own width (an image wider than the paper prints at its width)."""
        self.print_memory_bitmap(station, _image_bytes(image), PTR_BMT_BMP, width, alignment)


class CashDrawer(_ControlMixin, _native.CashDrawer):
    """The CashDrawer control object. The drawer is sharable: it may be enabled
    without a claim."""

    def __init__(self):
        _native.CashDrawer.__init__(self)
        self._init_events()


# ---------------------------------------------------------------------------
# Images.


def _encode_binary(data: bytes, conversion: int):
    """The bytes as BinaryConversion expects them: as they are (the native
    module carries bytes to the driver unchanged), two nibble characters or
    three decimal digits a byte."""
    if conversion == 1:
        return "".join(chr(0x30 + (b >> 4)) + chr(0x30 + (b & 15)) for b in data)
    if conversion == 2:
        return "".join(f"{b:03d}" for b in data)
    return data


def _image_bytes(image) -> bytes:
    if isinstance(image, (bytes, bytearray, memoryview)):
        return bytes(image)
    try:
        from PIL import Image
    except ImportError as e:  # pragma: no cover - Pillow is a recommendation
        raise TypeError("print_image takes bytes, or a Pillow image when Pillow is installed") from e
    if not isinstance(image, Image.Image):
        raise TypeError(f"print_image takes a Pillow image or bytes, not {type(image).__name__}")
    if image.mode in ("RGBA", "LA", "PA") or (image.mode == "P" and "transparency" in image.info):
        rgba = image.convert("RGBA")
        white = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        image = Image.alpha_composite(white, rgba)
    if image.mode not in ("1", "L", "RGB"):
        image = image.convert("RGB")
    out = _io.BytesIO()
    image.save(out, format="BMP")
    return out.getvalue()


# ---------------------------------------------------------------------------
# Context managers.


def _ready(control, device_name: str, claim_timeout: int, enable: bool):
    try:
        control.open(device_name)
        control.claim_device(claim_timeout)
        if enable:
            control.device_enabled = True
    except BaseException:
        control._shut(quietly=True)
        raise
    return control


def printer(device_name: str, claim_timeout: int = 1000, enable: bool = True) -> POSPrinter:
    """A POSPrinter opened, claimed and enabled; as a context manager
    (with vornik_opos.printer("Receipt") as p:) it is released and closed on
    the way out, also on an exception."""
    return _ready(POSPrinter(), device_name, claim_timeout, enable)


def cash_drawer(device_name: str, claim_timeout: int = 1000, enable: bool = True) -> CashDrawer:
    """A CashDrawer opened, claimed and enabled, released and closed on the
    way out of a with block."""
    return _ready(CashDrawer(), device_name, claim_timeout, enable)
