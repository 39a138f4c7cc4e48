"""examples/python/receipt.py runs against the virtual printer."""

import os
import pathlib
import subprocess
import sys

from conftest import drawer_ldn

EXAMPLE = pathlib.Path(__file__).parents[2] / "examples" / "python" / "receipt.py"


def test_receipt_example(vprinter):
    drawer = drawer_ldn(vprinter.ldn)
    done = subprocess.run([sys.executable, str(EXAMPLE), vprinter.ldn, drawer], capture_output=True, text=True,
                          timeout=60, env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    assert "receipt printed" in done.stdout and "drawer kicked" in done.stdout
    assert "drawer status: <StatusUpdate.CASH_SUE_DRAWEROPEN: 1>" in done.stdout
    data = vprinter.wait_for(b"\x1bp")
    assert b"Vornik Store" in data and b"\x1dk" in data and b"\x1dv0" in data
