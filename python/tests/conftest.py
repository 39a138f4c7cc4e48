"""Fixtures of the vornik_opos tests: a private registry with the service
library registered, and virtual printers (build/bin/vprinter) on
pseudo-terminals or loopback addresses with LDNs written by vornik-pos.

The build tree comes from VORNIK_BUILD_DIR (CTest sets it), else from where
the imported package lies (<build>/python/vornik_opos).
"""

import itertools
import os
import pathlib
import re
import subprocess
import tempfile
import time

import pytest

_scratch = tempfile.TemporaryDirectory(prefix="vornik-pytest-")
SCRATCH = pathlib.Path(_scratch.name)
REGISTRY = SCRATCH / "registry.db"
# Set before the driver reads them: one registry and one lock folder for this
# process and the helper programs it starts.
os.environ["VORNIK_REGISTRY"] = str(REGISTRY)
os.environ["VORNIK_LOCK_DIR"] = str(SCRATCH / "locks")
os.environ["VORNIK_ACP"] = "1252"  # bytes are Windows-1252 text whatever the locale

import vornik_opos  # noqa: E402

BUILD = pathlib.Path(os.environ.get("VORNIK_BUILD_DIR") or pathlib.Path(vornik_opos.__file__).parents[2])
BIN = BUILD / "bin"
SERVICE_LIBRARY = BUILD / "lib" / "libVornikSO.so"


def vornik_pos(*args):
    """Runs vornik-pos on the private registry; its output, or a test failure."""
    done = subprocess.run([str(BIN / "vornik-pos"), "--registry", str(REGISTRY), *args],
                          capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        pytest.fail(f"vornik-pos {' '.join(args)}: {done.returncode}: {done.stderr}")
    return done.stdout


@pytest.fixture(scope="session", autouse=True)
def service_library():
    vornik_pos("register", str(SERVICE_LIBRARY))
    vornik_pos("log", "--level", "0")
    yield
    _scratch.cleanup()


class VirtualPrinter:
    """A vprinter process: its LDN, the bytes it received, and its commands
    (cover open|closed, paper ok|near-end|end, drawer open|closed, reading
    on|off, drop N, ...)."""

    _names = itertools.count(1)

    def __init__(self, address=None, drawer_ms=1000):
        n = next(self._names)
        self.record = SCRATCH / f"vprinter-{n}.bin"
        args = [str(BIN / "vprinter"), "--record", str(self.record), "--drawer-ms", str(drawer_ms)]
        args += ["--listen", f"{address}:9100"] if address else ["--pty"]
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        first = self.process.stdout.readline()
        self.ldn = f"Py{n}"
        if address:
            if not first.startswith("listening on"):
                self.stop()
                pytest.fail(f"vprinter did not listen on {address}: {first!r}")
            vornik_pos("add-printer", self.ldn, "--net", address)
        else:
            m = re.match(r"pty: (\S+)", first)
            if not m:
                self.stop()
                pytest.fail(f"vprinter gave no pseudo-terminal: {first!r}")
            vornik_pos("add-printer", self.ldn, "--serial", m.group(1), "--baud", "9600")

    def command(self, line):
        """Sends a command and returns once the printer has applied it: it
        reads its commands in order, so the answer to a following "count"
        comes after this one took effect."""
        self.process.stdin.write(line + "\n")
        if line == "quit":
            self.process.stdin.flush()
            return
        self.process.stdin.write("count\n")
        self.process.stdin.flush()
        while True:
            answer = self.process.stdout.readline()
            if not answer:
                pytest.fail(f"vprinter ended before it applied {line!r}")
            if answer.startswith("received "):
                return

    def received(self):
        try:
            return self.record.read_bytes()
        except FileNotFoundError:
            return b""

    def wait_for(self, part: bytes, timeout=5.0):
        """The bytes received once they hold part; a test failure when they do not in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            data = self.received()
            if part in data:
                return data
            time.sleep(0.02)
        pytest.fail(f"the printer did not receive {part!r}; it has {self.received()[-200:]!r}")

    def stop(self):
        if self.process.poll() is None:
            try:
                self.command("quit")
                self.process.wait(timeout=5)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stdin.close()


@pytest.fixture
def vprinter_factory():
    started = []

    def start(**kw):
        vp = VirtualPrinter(**kw)
        started.append(vp)
        return vp

    yield start
    for vp in started:
        vp.stop()


@pytest.fixture
def vprinter(vprinter_factory):
    """A virtual serial printer on a pseudo-terminal (no network enable wait)."""
    return vprinter_factory()


@pytest.fixture
def receipt(vprinter):
    """A POSPrinter opened, claimed and enabled on the virtual printer."""
    with vornik_opos.printer(vprinter.ldn) as p:
        yield p


def drawer_ldn(printer_ldn, pin=2):
    ldn = f"Drawer{printer_ldn}"
    vornik_pos("add-drawer", ldn, "--printer", printer_ldn, "--pin", str(pin))
    return ldn


def collect(control, kind, count, timeout=6.0):
    """Dispatches the control's events until count events of kind came; their values."""
    got = []

    def keep(event):
        if event.kind == kind:
            got.append(event.value)

    control.add_listener(keep)
    try:
        deadline = time.monotonic() + timeout
        while len(got) < count and time.monotonic() < deadline:
            if control.wait_for_event(0.05):
                control.dispatch_events()
    finally:
        control.remove_listener(keep)
    return got
