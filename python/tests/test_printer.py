"""POSPrinter against a virtual printer: output, results and claims."""

import io
import time
import re
import struct
import threading

import pytest
from PIL import Image

import vornik_opos as opos
from conftest import VirtualPrinter

R = opos.PTR_S_RECEIPT


def raster(data: bytes):
    """(width in bytes, height, raster bytes) of the first GS v 0 image in data."""
    at = data.find(b"\x1dv0")
    assert at >= 0, "no GS v 0 image was sent"
    xl, xh, yl, yh = data[at + 4:at + 8]
    w, h = xl + 256 * xh, yl + 256 * yh
    return w, h, data[at + 8:at + 8 + w * h]


def test_print_text_and_cut(receipt, vprinter):
    receipt.print_normal(R, "\x1b|cA\x1b|bCHello from Python\n")
    receipt.cut_paper(opos.PTR_CP_FULLCUT)
    data = vprinter.wait_for(b"\x1bi")  # the cut, after the text
    assert data.index(b"Hello from Python") < data.index(b"\x1bi")
    assert receipt.result_code == opos.OPOS_SUCCESS
    assert receipt.state == opos.DeviceState.OPOS_S_IDLE
    assert receipt.claimed and receipt.device_enabled


def test_text_as_str_or_as_ansi_bytes(receipt, vprinter):
    # str is Unicode; bytes are text in the system's code page (1252 here),
    # as a C++ program's narrow strings. Both reach the printer in its own
    # code page; a character it lacks becomes "?".
    receipt.print_normal(R, "caf\u00e9 \U0001f600 1\n")
    receipt.print_normal(R, b"caf\xe9 2\n")
    data = vprinter.wait_for(b" 2\n")
    first = re.search(rb"caf(.+) \?+ 1\n", data).group(1)
    assert first != b"?" and re.search(rb"caf(.+) 2\n", data).group(1) == first


def test_bar_code(receipt, vprinter):
    receipt.print_bar_code(R, "4901234567894", opos.Symbology.PTR_BCS_JAN13, 80, 2,
                           opos.PTR_BC_CENTER, opos.PTR_BC_TEXT_BELOW)
    data = vprinter.wait_for(b"\x1dk")
    assert b"490123456789" in data


@pytest.mark.parametrize("make, expect_byte", [
    (lambda: Image.new("L", (64, 8), 0), 0xFF),                    # black prints every dot
    (lambda: Image.new("RGBA", (64, 8), (0, 0, 0, 0)), 0x00),      # transparent prints white
    (lambda: Image.new("1", (64, 8), 1), 0x00),                    # white
])
def test_print_image_from_pillow(receipt, vprinter, make, expect_byte):
    receipt.print_image(make(), width=opos.PTR_BM_ASIS, alignment=opos.PTR_BM_LEFT)
    vprinter.wait_for(b"\x1dv0")
    w, h, dots = raster(vprinter.wait_for(b"\x1dv0"))
    assert (w, h) == (8, 8)
    assert set(dots) == {expect_byte}


def test_print_image_from_bytes_and_binary_conversion(receipt, vprinter):
    buf = io.BytesIO()
    Image.new("L", (16, 4), 0).save(buf, format="BMP")
    receipt.print_image(buf.getvalue())
    receipt.binary_conversion = opos.BinaryConversionMode.OPOS_BC_NIBBLE
    receipt.print_memory_bitmap(R, buf.getvalue())  # bytes are encoded as the property asks
    receipt.binary_conversion = opos.OPOS_BC_NONE
    # Twice 16 dots wide; a serial line hands the second image over after the call returns.
    deadline = time.monotonic() + 5
    while vprinter.received().count(b"\x1dv0\x00\x02\x00") < 2 and time.monotonic() < deadline:
        time.sleep(0.02)
    assert vprinter.received().count(b"\x1dv0\x00\x02\x00") == 2


def test_transaction_prints_as_one_job(receipt, vprinter):
    receipt.transaction_print(R, opos.PTR_TP_TRANSACTION)
    receipt.print_normal(R, "first line\n")
    receipt.print_normal(R, "second line\n")
    assert b"first line" not in vprinter.received()
    receipt.transaction_print(R, opos.PTR_TP_NORMAL)
    data = vprinter.wait_for(b"second line")
    assert data.index(b"first line") < data.index(b"second line")


@pytest.mark.parametrize("call", [
    lambda p: p.print_bar_code(R, "12AB", opos.PTR_BCS_ITF, 50, 2, opos.PTR_BC_CENTER, opos.PTR_BC_TEXT_BELOW),
    lambda p: p.print_bar_code(R, "", opos.PTR_BCS_ITF, 50, 2, opos.PTR_BC_CENTER, opos.PTR_BC_TEXT_BELOW),
    lambda p: p.print_image(b"this is not an image"),
    lambda p: p.print_memory_bitmap(R, b"BM", type=2),
    lambda p: p.print_normal(opos.PTR_S_SLIP, "no slip station\n"),
], ids=["itf-letters", "itf-empty", "not-an-image", "not-bmp-type", "slip"])
def test_refused_input_raises_illegal(receipt, call):
    with pytest.raises(opos.OposError) as caught:
        call(receipt)
    err = caught.value
    assert err.code == opos.OPOS_E_ILLEGAL and err.name == "OPOS_E_ILLEGAL"
    assert receipt.result_code == opos.OPOS_E_ILLEGAL
    assert err.system_reason is None
    receipt.print_normal(R, "still prints\n")  # the printer took no harm


def test_a_printer_that_stops_reading_times_out(receipt, vprinter):
    vprinter.command("reading off")
    with pytest.raises(opos.OposError) as caught:
        receipt.print_normal(R, "z" * 300000)
    err = caught.value
    assert err.code == opos.OPOS_E_TIMEOUT, err
    assert err.extended_code in (0x102, 0x103), err  # the write, or the status question before it
    assert "timed out" in err.system_reason, err  # the system's words, not only the code's
    assert (receipt.result_code, receipt.result_code_extended) == (err.code, err.extended_code)
    assert err.method == "print_normal"


def test_errors_of_a_closed_or_unclaimed_printer(vprinter):
    p = opos.POSPrinter()
    with pytest.raises(opos.OposError) as caught:
        p.print_normal(R, "x")
    assert caught.value.code == opos.OPOS_E_CLOSED
    with pytest.raises(opos.OposError) as caught:
        p.open("NoSuchPrinter")
    assert caught.value.code == opos.OPOS_E_NOEXIST
    p.open(vprinter.ldn)
    with pytest.raises(opos.OposError) as caught:
        p.device_enabled = True  # a refused property write raises too
    assert caught.value.code == opos.OPOS_E_NOTCLAIMED and caught.value.method == "device_enabled"
    p.close()
    assert not p.is_open


def test_context_manager_releases_and_closes_on_an_exception(vprinter):
    with pytest.raises(ValueError):
        with opos.printer(vprinter.ldn) as p:
            assert p.claimed
            raise ValueError("the program failed")
    assert not p.is_open
    # The claim is free: another control object claims at once.
    with opos.POSPrinter() as other:
        other.open(vprinter.ldn)
        other.claim_device(0)
        assert other.claimed
    assert not other.is_open


def test_properties_and_direct_io(receipt):
    assert receipt.device_class == "POSPrinter"
    assert receipt.device_name and receipt.service_object_description
    assert receipt.rec_line_chars > 0 and receipt.rec_line_width > 0
    assert not receipt.cover_open and not receipt.rec_empty
    receipt.map_mode = opos.PTR_MM_DOTS
    assert receipt.map_mode == opos.PTR_MM_DOTS
    assert receipt.get_property_number(opos.PIDXPtr_MapMode) == opos.PTR_MM_DOTS
    assert receipt.get_property_string(opos.PIDXPtr_RecLineCharsList)
    receipt.check_health(opos.OPOS_CH_INTERNAL)
    assert receipt.check_health_text


def test_threads_printing_at_once(vprinter_factory):
    """Threads on printers of their own, and threads sharing one control object."""
    printers = [vprinter_factory() for _ in range(3)]
    shared_vp = printers[0]
    errors = []

    def run(p, tag, count):
        try:
            for i in range(count):
                p.print_normal(R, f"{tag} line {i:02d}\n")
        except Exception as e:  # reported below
            errors.append(e)

    controls = [opos.printer(vp.ldn) for vp in printers]
    threads = [threading.Thread(target=run, args=(c, f"own{n}", 15)) for n, c in enumerate(controls)]
    threads += [threading.Thread(target=run, args=(controls[0], f"shared{n}", 15)) for n in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    for c in controls:
        c.close()
    assert not errors
    for n, vp in enumerate(printers):
        data = vp.wait_for(f"own{n} line 14\n".encode())
        lines = set(re.findall(rb"(\w+) line (\d\d)\n", data))
        expected = {(f"own{n}".encode(), b"%02d" % i) for i in range(15)}
        if vp is shared_vp:
            expected |= {(f"shared{s}".encode(), b"%02d" % i) for s in range(3) for i in range(15)}
        assert lines == expected


def test_slow_enable_releases_the_gil_and_a_cut_off_job_fails(vprinter_factory):
    """A network printer's enable waits 4 s: other Python threads run meanwhile."""
    vp = vprinter_factory(address="127.0.23.1")
    p = opos.POSPrinter()
    p.open(vp.ldn)
    p.claim_device(1000)
    ticks = 0
    stop = threading.Event()

    def tick():
        nonlocal ticks
        while not stop.wait(0.01):
            ticks += 1

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        p.device_enabled = True
    finally:
        stop.set()
        ticker.join()
    assert ticks > 150, f"other threads stood still during the enable ({ticks} ticks)"

    # A job the printer cuts off is reported as failed, with the transport's words.
    p.print_normal(R, "before\n")
    vp.wait_for(b"before")
    vp.command(f"drop {len(vp.received()) + 2000}")
    with pytest.raises(opos.OposError) as caught:
        p.print_normal(R, "x" * 200000 + "\n")
    assert caught.value.code in (opos.OPOS_E_FAILURE, opos.OPOS_E_TIMEOUT)
    # The system's words (a reset connection), not only the code's ("network: send failed").
    assert caught.value.system_reason and not caught.value.system_reason.startswith("network"), caught.value
    vp.command("drop 0")
    p.close()
