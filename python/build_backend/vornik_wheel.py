"""The PEP 517 backend of pip install ./python.

With a build tree of this source (make build; VORNIK_BUILD_DIR names it,
default ../build next to this folder) it packs the package the CMake build
made (<build>/python/vornik_opos: the native module, the Python files, the
type stub) into a wheel for the running interpreter; that native module finds
libVornikOpos.so through the build tree's RPATH, so the build tree must stay
where it is.

Without one, it compiles the native module against the installed package
(vornik-pos-dev: found with pkg-config, so PKG_CONFIG_PATH may point at any
installation) and Debian's pybind11 headers, and generates the OPOS numbers
and the type stub from the installed vornik/OposConstants.h. Nothing is
fetched from the network in either case.
"""

import base64
import hashlib
import os
import pathlib
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

NAME, VERSION = "vornik_opos", "0.1.0"
HERE = pathlib.Path(__file__).resolve().parents[1]


def _built_package():
    """The package a build tree made for this interpreter, or None."""
    build = pathlib.Path(os.environ.get("VORNIK_BUILD_DIR") or HERE.parent / "build")
    pkg = build / "python" / NAME
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    return pkg if (pkg / f"_native{suffix}").exists() else None


def _pkg_config(*args):
    try:
        out = subprocess.run(["pkg-config", *args], check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        detail = getattr(e, "stderr", "") or str(e)
        raise RuntimeError("no build tree and no installed vornik-pos-dev found by pkg-config "
                           f"(PKG_CONFIG_PATH={os.environ.get('PKG_CONFIG_PATH', '')}): {detail.strip()}")
    return shlex.split(out)


def _compiled_package(work):
    """Compiles the package into work against the installed libraries."""
    work = pathlib.Path(work)
    pkg = work / NAME
    pkg.mkdir(parents=True, exist_ok=True)
    modules = ["vornik-opos", "vornik-platform", "conlink"]
    include = pathlib.Path(_pkg_config("--variable=includedir", "vornik-opos")[0])
    header = include / "vornik" / "OposConstants.h"
    generated = work / "generated"
    generated.mkdir(exist_ok=True)
    subprocess.run([sys.executable, str(HERE / "gen_constants.py"), str(header), str(generated / "constants_table.inc"),
                    str(HERE / NAME / "__init__.pyi.in"), str(pkg / "__init__.pyi")], check=True)
    for name in ("__init__.py", "aio.py", "py.typed"):
        shutil.copyfile(HERE / NAME / name, pkg / name)
    libdir = _pkg_config("--variable=libdir", "vornik-opos")[0]
    target = pkg / f"_native{sysconfig.get_config_var('EXT_SUFFIX')}"
    command = [os.environ.get("CXX", "c++"), "-std=c++20", "-O2", "-shared", "-fPIC", "-fvisibility=hidden",
               str(HERE / "src" / "module.cpp"), f"-I{generated}", f"-I{sysconfig.get_paths()['include']}",
               *_pkg_config("--cflags", *modules), "-o", str(target), *_pkg_config("--libs", *modules),
               f"-Wl,-rpath,{libdir}"]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("compiling the native module failed:\n" + " ".join(command) + "\n" + result.stderr)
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
    pkg = _built_package()
    if pkg is None:
        with tempfile.TemporaryDirectory() as work:
            return _write_wheel(wheel_directory, _compiled_package(work))
    return _write_wheel(wheel_directory, pkg)


def _write_wheel(wheel_directory, pkg):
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
