"""hvxlib: Arventa's high-speed cameras from Python, over the HVXLIB SDK.

    import hvxlib

    with hvxlib.open("127.0.0.2") as cam:
        cam.frame_rate = 500
        image = cam.snapshot()                      # numpy.ndarray, uint8
        with cam.stream(buffers=1000) as s:
            for f in s.frames(count=100, timeout=5.0):
                print(f.sequence, f.timestamp, f.image.shape)
        cam.record("run.mdat", frames=2000)

    rec = hvxlib.Record("run.cih")
    first, some = rec[0], rec[10:20]                # arrays (H, W) / (N, H, W)
    rec.export("run.mkv", fps=30)                   # or a folder of TIFF/PNG files

Every failure raises hvxlib.Error (or a subclass) with the HVXLIB status
code in .status and its name in .name.
"""

from __future__ import annotations

import ipaddress
from dataclasses import dataclass
from typing import Iterator, List, Optional, Union

import numpy

from . import _hvxlib
from ._errors import (ArgumentError, BusyError, Error, NotOpenError, TimeoutError,
                      make_error, status_name)
from ._hvxlib import Camera, DropRow, ExportResult, Frame, RecordResult, Stream, decode

__all__ = [
    "ArgumentError", "BusyError", "Camera", "CameraInfo", "DropRow", "Error", "ExportResult",
    "Frame",
    "NotOpenError", "Record", "RecordResult", "Stream", "TimeoutError", "decode", "detect",
    "open", "status_name", "__version__",
]

__version__: str = _hvxlib.__version__

_USB_FLAG = 1
_NETWORK_FLAG = 2
_DISCOVERY_MODE = 0
_ASK_TARGET_MODE = 1


@dataclass(frozen=True)
class CameraInfo:
    """A camera that detection found; hvxlib.open() takes it.

    kind is "usb" or "network"; name is how to show it; address is the
    network camera's IPv4 address (None for USB); number is the USB device
    number (None for network cameras). serial is None: detection does not
    tell it (an open camera's .serial does).
    """

    kind: str
    name: str
    address: Optional[str]
    serial: Optional[int] = None
    number: Optional[int] = None


def _address_number(address: str) -> int:
    try:
        return int(ipaddress.IPv4Address(address))
    except ValueError:
        raise make_error(f"not an IPv4 address: {address!r}", 5) from None


def detect(usb: bool = True, network: bool = True, address: Optional[str] = None,
           adapter: Optional[str] = None) -> List[CameraInfo]:
    """The cameras that answer: USB cameras, and network cameras.

    With address, only that network address is asked (no broadcast);
    without, network cameras are discovered by broadcast through the adapter
    with the IPv4 address `adapter` (all adapters when None). Waits with the
    GIL released.
    """
    flags = (_USB_FLAG if usb else 0) | (_NETWORK_FLAG if network else 0)
    if flags == 0:
        return []
    target = _address_number(address) if address is not None else 0
    adapter_number = _address_number(adapter) if adapter is not None else 0
    mode = _ASK_TARGET_MODE if address is not None else _DISCOVERY_MODE
    found = []
    for kind, number, ip in _hvxlib.detect_devices(flags, adapter_number, target, mode):
        if kind == "network":
            text = str(ipaddress.IPv4Address(ip))
            found.append(CameraInfo("network", f"network camera {text}", text))
        else:
            found.append(CameraInfo("usb", f"USB camera {number}", None, number=number))
    return found


def open(camera: Union[str, CameraInfo]) -> Camera:  # noqa: A001 - the package's verb
    """Opens a camera: "A.B.C.D" (a network camera), "usb:N" (USB device N)
    or a CameraInfo from detect(). Use it in a with block, or call close().
    """
    if isinstance(camera, CameraInfo):
        if camera.kind == "usb":
            return Camera.open_usb(camera.number if camera.number is not None else 0)
        if camera.address is None:
            raise make_error("a network CameraInfo without an address", 5)
        return Camera.open_network(_address_number(camera.address))
    if not isinstance(camera, str):
        raise make_error(f"open() takes an address, 'usb:N' or a CameraInfo, not {camera!r}", 5)
    if camera.startswith("usb:"):
        try:
            number = int(camera[4:])
        except ValueError:
            raise make_error(f"not a USB device number: {camera!r}", 5) from None
        if number < 0:
            raise make_error(f"not a USB device number: {camera!r}", 5)
        return Camera.open_usb(number)
    return Camera.open_network(_address_number(camera))


def _frames(self: Stream, count: Optional[int] = None, timeout: float = 5.0,
            decode: bool = True) -> Iterator[Frame]:
    """The stream's frames in order of arrival: count of them (None: until
    the stream is closed), each waited for up to timeout seconds with the GIL
    released (TimeoutError when none comes). decode=False leaves f.image None.
    """
    received = 0
    while count is None or received < count:
        frame = self.next_frame(timeout, decode)
        if frame is None:
            return
        received += 1
        yield frame


Stream.frames = _frames  # type: ignore[attr-defined]


class Record(_hvxlib.Record):
    """A recording (.cih header and .mdat frames) read back.

    len(rec) frames; rec[i] is one decoded image, rec[a:b:c] the images
    stacked into one array (N, H, W) or (N, H, W, 3); iterating gives the
    images one by one. Header fields: frame_rate, shutter_fps,
    expose_clocks, resolution, frame_size, colour, drop_frames,
    quantization. rec.export(output) writes it as a TIFF or PNG sequence or
    a video (.mkv, .mp4, .avi), as `hvx export` does.
    """

    def __iter__(self) -> Iterator[numpy.ndarray]:
        for index in range(len(self)):
            yield self[index]
