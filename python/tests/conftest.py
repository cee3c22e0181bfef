"""Virtual cameras for the hvxlib tests: a wn2-sim process on a free loopback
address, and KOVAX's virtual USB camera. The SDK's home folder is the build
tree's, never the real one."""

import ctypes
import os
import pathlib
import random
import socket
import subprocess
import tempfile
import time
import typing

import numpy
import pytest

# Before hvxlib initialises the SDK: logs and transport settings go here.
_home = os.environ.get("HVXLIB_TEST_HOME") or tempfile.mkdtemp(prefix="hvxlib-test-home-")
os.environ["HOME"] = _home
os.environ["XDG_CONFIG_HOME"] = _home
os.environ["KOVAX_USB_BACKEND"] = "virtual"

# Receive threads sleep until a datagram comes, and replies get a margin on a
# loaded machine.
_settings = pathlib.Path(_home, "Arventa", "ZAMLIB")
_settings.mkdir(parents=True, exist_ok=True)
(_settings / "zamlib.xml").write_text(
    '<?xml version="1.0" encoding="utf-8"?>\n<common/>\n<torlan>\n  <advanced>\n'
    "    <waitMode>1</waitMode>\n    <replyWaitTimer>2000</replyWaitTimer>\n"
    "    <detectWaitTime>3000</detectWaitTime>\n  </advanced>\n</torlan>\n")

import hvxlib  # noqa: E402

SIM = os.environ.get("HVXLIB_TEST_SIM", "")
LIBDIR = os.environ.get("HVXLIB_TEST_LIBDIR", "")
CAMERA_PORT = 2000
FRAMES = 40  # frames of the shared recording
SEQUENCE_OFFSET = 2  # network frame header: sequence number, big-endian
DAMAGED_OFFSET = 4
DAMAGED_MARK = 0x80
MODEL_OFFSET = 1


def free_loopback_address() -> str:
    """A random 127.0.0.x address whose camera port nobody holds. A camera
    elsewhere that answers discovery holds the port on every address; then
    the random choice alone keeps cameras apart."""
    candidates = [f"127.0.0.{last}" for last in range(100, 250)]
    random.shuffle(candidates)
    for address in candidates:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            try:
                probe.bind((address, CAMERA_PORT))
            except OSError:
                continue
        return address
    return candidates[0]


class VirtualNetworkCamera:
    def __init__(self, *options: str) -> None:
        if not SIM:
            pytest.skip("HVXLIB_TEST_SIM names no wn2-sim program")
        self.address = free_loopback_address()
        self.process = subprocess.Popen(
            [SIM, "--address", self.address, "--no-discovery", *options],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # Ready once it answers detection at its address (bounded).
        for _ in range(20):
            if self.process.poll() is not None:
                raise RuntimeError(f"wn2-sim ended: {self.process.stdout.read()}")
            if hvxlib.detect(usb=False, address=self.address):
                return
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("wn2-sim did not answer")

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


@pytest.fixture(scope="session")
def network_camera():
    camera = VirtualNetworkCamera()
    yield camera
    camera.stop()


@pytest.fixture(scope="session")
def colour_network_camera():
    camera = VirtualNetworkCamera("--colour")
    yield camera
    camera.stop()


class Target(typing.NamedTuple):
    open: str      # what hvxlib.open() takes
    colour: bool   # the camera sends colour frames


@pytest.fixture(params=["network", "colour", "usb"])
def camera_target(request):
    """Each kind of virtual camera: grey and colour network cameras, the
    (grey) virtual USB camera."""
    if request.param == "usb":
        return Target("usb:0", False)
    fixture = "network_camera" if request.param == "network" else "colour_network_camera"
    return Target(request.getfixturevalue(fixture).address, request.param == "colour")


@pytest.fixture
def net_cam(network_camera):
    with hvxlib.open(network_camera.address) as cam:
        yield cam


class ReferenceDecoder:
    """HVX_DecodeData called straight through ctypes, not through hvxlib."""

    def __init__(self) -> None:
        self.lib = ctypes.CDLL(str(pathlib.Path(LIBDIR, "libHVXLIB.so")))
        self.lib.HVX_DecodeData.restype = ctypes.c_uint32
        self.lib.HVX_DecodeData.argtypes = [
            ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32,
            ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p, ctypes.c_void_p]

    def decode(self, raw: bytes, table, width: int, height: int, channels: int):
        out = numpy.zeros(height * width * channels, dtype=numpy.uint8)
        quant = numpy.ascontiguousarray(table, dtype=numpy.uint16)
        status = self.lib.HVX_DecodeData(out.ctypes.data, 0, 0, width, height, width, raw,
                                         quant.ctypes.data)
        assert status == 0
        if channels == 3:
            # The decoder writes B, G, R.
            return out.reshape(height, width, 3)[:, :, ::-1]
        return out.reshape(height, width)


@pytest.fixture(scope="session")
def reference():
    if not LIBDIR:
        pytest.skip("HVXLIB_TEST_LIBDIR names no library folder")
    return ReferenceDecoder()


@pytest.fixture(scope="session")
def recording(network_camera, tmp_path_factory):
    """FRAMES frames of the grey network camera: (RecordResult, quantization
    table, width, height)."""
    path = tmp_path_factory.mktemp("record") / "run.mdat"
    with hvxlib.open(network_camera.address) as cam:
        cam.frame_rate = 200
        result = cam.record(path, frames=FRAMES)
        # The camera stays open with its settings.
        assert cam.frame_rate == 200
        table = cam.quantization
        width, height = cam.resolution
    return result, table, width, height


def _frame_with(raw: bytes, sequence: int, damaged: bool = False, unreadable: bool = False):
    frame = bytearray(raw)
    frame[SEQUENCE_OFFSET:SEQUENCE_OFFSET + 2] = sequence.to_bytes(2, "big")
    frame[DAMAGED_OFFSET] = DAMAGED_MARK if damaged else 0
    if unreadable:
        frame[MODEL_OFFSET] = 0
    return bytes(frame)


# (sequence, damaged, unreadable) -> the drop report's row
DROP_CASES = [
    ((65534, False, False), (0, 65534, None, False, False)),
    ((65535, False, False), (1, 65535, 1, False, False)),  # wraps...
    ((1, False, False), (2, 1, 2, True, False)),           # ... then 0 is missing
    ((2, False, True), (3, None, None, False, True)),      # header unreadable
    ((4, False, False), (4, 4, None, True, False)),        # 3 is missing beyond it
    ((5, True, False), (5, 5, 1, False, True)),            # flagged incomplete
]


@pytest.fixture
def drops_record(recording, tmp_path) -> pathlib.Path:
    """A record of the recording's first frame with the sequence numbers and
    marks of DROP_CASES; its .cih path."""
    source = hvxlib.Record(recording[0].cih_path)
    raw = source.raw(0)
    (tmp_path / "drops.mdat").write_bytes(b"".join(_frame_with(raw, *frame)
                                                   for frame, _ in DROP_CASES))
    header = pathlib.Path(source.cih_path).read_text().splitlines()
    header = [f"framecount:{len(DROP_CASES)}" if line.startswith("framecount:") else line
              for line in header]
    (tmp_path / "drops.cih").write_text("\n".join(header))
    return tmp_path / "drops.cih"
