"""The PEP 517 backend of pip install ./python.

It builds nothing itself: it packs the package the CMake build made
(<build>/python/vornik_opos: the native module, the Python files, the type
stub) into a wheel for the running interpreter. The native module finds
libVornikOpos.so through the build tree's RPATH, so the build tree must stay
where it is; for an installation without one, use the Debian package
python3-vornik-opos.
"""

import base64
import hashlib
import os
import pathlib
import sysconfig
import zipfile

NAME, VERSION = "vornik_opos", "0.1.0"
HERE = pathlib.Path(__file__).resolve().parents[1]


def _package_dir():
    build = pathlib.Path(os.environ.get("VORNIK_BUILD_DIR") or HERE.parent / "build")
    pkg = build / "python" / NAME
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    if not (pkg / f"_native{suffix}").exists():
        raise RuntimeError(f"no vornik_opos module for this Python ({suffix}) in {pkg}: run make build "
                           "first, or set VORNIK_BUILD_DIR to the build tree")
    return pkg


def _tag():
    impl = f"cp{sysconfig.get_config_var('py_version_nodot')}"
    return f"{impl}-{impl}-{sysconfig.get_platform().replace('-', '_').replace('.', '_')}"


def _metadata():
    return (f"Metadata-Version: 2.1\nName: vornik-opos\nVersion: {VERSION}\n"
            "Summary: OPOS receipt printers and cash drawers (the Vornik POS driver's control objects)\n")


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = pathlib.Path(metadata_directory) / f"{NAME}-{VERSION}.dist-info"
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(_metadata())
    return info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    pkg = _package_dir()
    wheel = f"{NAME}-{VERSION}-{_tag()}.whl"
    info = f"{NAME}-{VERSION}.dist-info"
    records = []

    def add(zf, name, data):
        zf.writestr(name, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        records.append(f"{name},sha256={digest},{len(data)}")

    with zipfile.ZipFile(pathlib.Path(wheel_directory) / wheel, "w", zipfile.ZIP_DEFLATED) as zf:
        for f in sorted(pkg.iterdir()):
            if f.is_file() and f.suffix in (".py", ".pyi", ".so", ".typed"):
                add(zf, f"{NAME}/{f.name}", f.read_bytes())
        add(zf, f"{info}/METADATA", _metadata().encode())
        add(zf, f"{info}/WHEEL", f"Wheel-Version: 1.0\nGenerator: vornik_wheel\nRoot-Is-Purelib: false\nTag: {_tag()}\n".encode())
        records.append(f"{info}/RECORD,,")
        zf.writestr(f"{info}/RECORD", "\n".join(records) + "\n")
    return wheel
