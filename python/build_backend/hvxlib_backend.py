"""A PEP 517 build backend that needs nothing but the standard library: it
packs the compiled module of a CMake build and the package's Python files
into a wheel. It compiles nothing; build the tree with CMake first.

The build folder is $HVXLIB_BUILD_DIR, else ../build beside this folder."""

import base64
import hashlib
import importlib.machinery
import os
import pathlib
import re
import sys
import sysconfig
import zipfile

_HERE = pathlib.Path(__file__).resolve().parent.parent  # python/
_PACKAGE_FILES = ["__init__.py", "_errors.py", "_hvxlib.pyi", "py.typed"]


def _version() -> str:
    text = (_HERE / "pyproject.toml").read_text()
    return re.search(r'^version\s*=\s*"([^"]+)"', text, re.M).group(1)


def _compiled_module() -> pathlib.Path:
    build = pathlib.Path(os.environ.get("HVXLIB_BUILD_DIR", _HERE.parent / "build"))
    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]
    module = build / "python" / "hvxlib" / f"_hvxlib{suffix}"
    if not module.is_file():
        found = sorted((build / "python" / "hvxlib").glob("_hvxlib*.so"))
        hint = (f" (the build has {found[0].name}: it was built for another Python)"
                if found else "")
        raise RuntimeError(
            f"no compiled module {module}{hint}. Build it first: "
            "cmake -S . -B build -G Ninja && cmake --build build --target _hvxlib, "
            "or set HVXLIB_BUILD_DIR to the build folder.")
    return module


def _tag() -> str:
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{python}-{platform}"


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _metadata() -> str:
    return ("Metadata-Version: 2.1\nName: hvxlib\n"
            f"Version: {_version()}\n"
            "Summary: Arventa high-speed cameras from Python, over HVXLIB\n"
            "Requires-Python: >=3.9\nRequires-Dist: numpy\n")


def get_requires_for_build_wheel(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    version = _version()
    dist_info = f"hvxlib-{version}.dist-info"
    files = {f"hvxlib/{name}": (_HERE / "hvxlib" / name).read_bytes() for name in _PACKAGE_FILES}
    module = _compiled_module()
    files[f"hvxlib/{module.name}"] = module.read_bytes()
    files[f"{dist_info}/METADATA"] = _metadata().encode()
    files[f"{dist_info}/WHEEL"] = (
        "Wheel-Version: 1.0\nGenerator: hvxlib_backend\nRoot-Is-Purelib: false\n"
        f"Tag: {_tag()}\n").encode()
    record = [_record_line(name, data) for name, data in files.items()]
    record.append(f"{dist_info}/RECORD,,")
    files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()

    wheel_name = f"hvxlib-{version}-{_tag()}.whl"
    with zipfile.ZipFile(pathlib.Path(wheel_directory, wheel_name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files.items():
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return wheel_name
