"""The module itself: the OPOS numbers follow the header, the stub lists them."""

import ast
import os
import pathlib
import re

import vornik_opos as opos

HEADER = pathlib.Path(os.environ.get("VORNIK_SOURCE_DIR", pathlib.Path(__file__).parents[2])) / \
    "vocabulary/include/vornik/OposConstants.h"


def header_names():
    """NAME = value pairs of the header outside the nested dispatch-id namespaces."""
    text = re.sub(r"//[^\n]*", "", HEADER.read_text())
    text = re.sub(r"namespace (ptr|cash|event|ptr_so|cash_so)_disp \{.*?\n\}", "", text, flags=re.S)
    return dict(re.findall(r"\b([A-Z][A-Za-z0-9_]+)\s*=\s*(-?0x[0-9A-Fa-f]+|-?\d+)\s*[,}\n;]", text))


def test_every_number_of_the_header_is_in_the_module_with_its_value():
    names = header_names()
    assert len(names) > 150
    for name, value in names.items():
        assert int(getattr(opos, name)) == int(value, 0), name
    assert opos.EVENT_MASK_PRINTER == opos.EVENT_ERROR | opos.EVENT_OUTPUT_COMPLETE | opos.EVENT_STATUS_UPDATE


def test_groups_are_intenums_under_their_python_names():
    assert opos.ResultCode.OPOS_E_ILLEGAL == 106 and opos.Symbology.PTR_BCS_UPCA == 101
    assert opos.StatusUpdate.PTR_SUE_COVER_OPEN == 11
    assert opos.Station(2) is opos.PTR_S_RECEIPT
    # The same number in two groups stays two names.
    assert opos.OPOS_E_CLOSED == opos.PTR_BCS_UPCA and type(opos.OPOS_E_CLOSED) is not type(opos.PTR_BCS_UPCA)


def test_the_stub_declares_every_public_name():
    stub = pathlib.Path(opos.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text())
    declared = {n.target.id for n in tree.body if isinstance(n, ast.AnnAssign)}
    declared |= {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    missing = {name for name in opos.__all__ if name not in declared}
    assert not missing
    printer_stub = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "POSPrinter")
    stubbed = {n.name for n in printer_stub.body if isinstance(n, ast.FunctionDef)}
    public = {n for n in dir(opos.POSPrinter) if not n.startswith("_")}
    base = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "_Control")
    stubbed |= {n.name for n in base.body if isinstance(n, ast.FunctionDef)}
    stubbed |= {n.target.id for c in (printer_stub, base) for n in c.body if isinstance(n, ast.AnnAssign)}
    assert public - stubbed == set()


def test_opos_error_carries_code_name_and_extended_code():
    e = opos.OposError(111, 0x302, "print_normal", "network: send failed")
    assert (e.code, e.name, e.extended_code, e.method) == (111, "OPOS_E_FAILURE", 0x302, "print_normal")
    assert "network: send failed" in str(e)
    assert opos.OposError(9999).name == "OPOS result 9999"
