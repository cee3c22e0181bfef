"""Types and documentation of hvxlib's compiled module. Import hvxlib, not this."""

import pathlib
from os import PathLike
from typing import Callable, Iterator, List, Optional, Sequence, Tuple, Union

import numpy
import numpy.typing

__version__: str

_Path = Union[str, PathLike[str]]
_Image = numpy.typing.NDArray[numpy.uint8]

def detect_devices(flags: int, adapter: int, target: int,
                   mode: int) -> List[Tuple[str, int, int]]:
    """HVX_DetectDevice2 with these options: (kind, device number, IPv4 address) per camera."""

def decode(raw: Union[bytes, bytearray, memoryview, numpy.ndarray],
           quantization: Sequence[int]) -> _Image:
    """Decodes one raw camera frame with the 64-entry quantization table it was
    coded with into a new array: (H, W) grey or (H, W, 3) R, G, B. The shape
    comes from the frame's own header. Raises hvxlib.Error for a frame it
    cannot decode."""

class Frame:
    """One frame of a stream.

    Holds the stream buffer it arrived in until the frame and every view of
    its raw bytes are gone: frames kept alive use up the stream's buffers
    (further frames are then dropped and counted in statistics["dropped"]).
    """

    @property
    def raw(self) -> memoryview:
        """The frame's bytes as delivered, a read-only view of the stream's
        buffer (no copy). Valid as long as it exists: the view keeps the
        frame, and so the buffer, alive. bytes(f.raw) copies them."""
    @property
    def image(self) -> Optional[_Image]:
        """The decoded picture, (H, W) uint8 grey or (H, W, 3) R, G, B;
        None when the frames were taken with decode=False, and for an
        incomplete frame whose header never arrived."""
    @property
    def sequence(self) -> int:
        """The frame's sequence number (0..65535, wrapping)."""
    @property
    def timestamp(self) -> Optional[float]:
        """The camera's time stamp in seconds since 1970 (UTC); None when the
        frame carries none."""
    @property
    def incomplete(self) -> bool:
        """The transport flagged the frame: parts of it never arrived and are zero."""
    @property
    def size(self) -> int:
        """Bytes in raw."""

class Stream:
    """A continuous transfer (HVX_BeginXferData) into a fixed set of buffers.

    The transfer callback copies each frame into a free buffer; when every
    buffer is queued or held by a Frame, the newest frame is dropped and
    counted (statistics["dropped"]), never silently, and the camera is never
    held up. Closing (or leaving the with block) ends the transfer.
    """

    def frames(self, count: Optional[int] = None, timeout: float = 5.0,
               decode: bool = True) -> Iterator[Frame]:
        """The frames in order of arrival: count of them (None: until the
        stream is closed), each waited for up to timeout seconds with the GIL
        released. hvxlib.TimeoutError when none comes, NotOpenError when the
        camera is closed meanwhile. decode=False leaves f.image None."""
    def next_frame(self, timeout: float = 5.0, decode: bool = True) -> Optional[Frame]:
        """The next frame, as frames() gives them; None once the stream is
        closed and no frame is left."""
    def close(self) -> None:
        """Ends the transfer (HVX_EndXferData). Frames already taken stay valid."""
    @property
    def running(self) -> bool:
        """The transfer runs."""
    @property
    def waiting(self) -> int:
        """Threads waiting for a frame of this stream right now."""
    @property
    def statistics(self) -> dict[str, int]:
        """received (frames HVXLIB delivered) and dropped (of them, not kept:
        no free buffer); for network cameras also HVX_GetXferStatistics'
        images_complete, images_incomplete, images_missing and packets_late,
        packets_duplicate, packets_out_of_window, packets_invalid,
        packets_ring_full, packets_without_stream. Kept after close()."""
    def __enter__(self) -> "Stream": ...
    def __exit__(self, *args: object) -> None: ...

class RecordResult:
    """What Camera.record() wrote (the summary of `hvx record`)."""

    mdat_path: pathlib.Path
    cih_path: Optional[pathlib.Path]
    """None when no header was written."""
    frames: int
    sequence_gaps: int
    missing_frames: int
    dropped_frames: int
    incomplete_frames: int
    repeated_frames: int
    frames_per_second: float
    stop_reason: str
    stream: Optional[dict[str, int]]

class Camera:
    """An open camera (hvxlib.open()). Every method of a closed camera raises
    NotOpenError; settings raise BusyError while a stream runs. Calls that
    talk to the camera release the GIL."""

    @staticmethod
    def open_network(address: int) -> "Camera":
        """Opens the network camera at this IPv4 address (as a number)."""
    @staticmethod
    def open_usb(number: int) -> "Camera":
        """Opens USB camera number `number`."""
    def close(self) -> None:
        """Ends a running stream and closes the camera; closing again does nothing."""
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> "Camera": ...
    def __exit__(self, *args: object) -> None: ...
    @property
    def kind(self) -> str:
        """"network" or "usb"."""
    @property
    def address(self) -> Optional[str]:
        """The network camera's IPv4 address; None for USB."""
    @property
    def usb_number(self) -> Optional[int]:
        """The USB device number; None for network cameras."""

    frame_rate: int
    """Frames per second. Setting it alone sets the shutter to the same value
    (the longest exposure), as `hvx set --framerate` does."""
    shutter_fps: int
    """Shutter 1/x seconds at the current frame rate."""
    def set_frame_rate(self, rate: int, shutter: Optional[int] = None) -> None:
        """Frame rate and shutter in one command (shutter defaults to rate)."""
    @property
    def frame_rate_limit(self) -> Tuple[int, int]:
        """Lowest and highest frame rate at the current resolution."""
    @property
    def max_frame_rate(self) -> int: ...
    resolution: Tuple[int, int]
    """(width, height); the width is fixed by the camera."""
    @property
    def max_resolution(self) -> Tuple[int, int]: ...
    @property
    def resolution_limit(self) -> Tuple[int, int, int, int, int, int]:
        """Maximum width, maximum height, minimum width, minimum height, width step, height step."""
    expose_time: Tuple[int, int]
    """Expose on and off times in ns."""
    expose_clocks: Tuple[int, int]
    """Expose on and off times in sensor clocks."""
    @property
    def min_expose_time(self) -> Tuple[int, int]:
        """Shortest expose on and off times in ns."""
    quantization: numpy.typing.NDArray[numpy.uint16]
    """The 64-entry quantization table (set from any 64 numbers)."""
    led: bool
    """The camera's LED."""
    sync_in_mode: Tuple[int, int]
    """(mode, signal): mode 0 internal, 1 external positive, 2 external negative."""
    ring_buffer_count: int
    """Frames of the transport's ring (4..65535)."""
    transfer_timeout: Tuple[int, int]
    """Single and continuous transfer time-outs in ms; 0 is automatic."""
    @property
    def serial(self) -> int: ...
    @property
    def device_name(self) -> int: ...
    @property
    def device_type(self) -> int: ...
    @property
    def device_version(self) -> int: ...
    @property
    def colour(self) -> bool:
        """A colour camera (its images are (H, W, 3))."""
    @property
    def mac_address(self) -> Optional[str]:
        """"xx:xx:xx:xx:xx:xx" of a network camera; None for USB."""
    @property
    def frame_size(self) -> int:
        """Bytes of one frame at the current resolution."""
    @property
    def max_frame_size(self) -> int: ...
    @property
    def sensor_temperature(self) -> int: ...
    @property
    def transferring(self) -> bool: ...
    def reset_sequence_number(self) -> None: ...
    def snapshot(self) -> _Image:
        """The newest frame, decoded: (H, W) grey or (H, W, 3) R, G, B."""
    def stream(self, buffers: int = 256) -> Stream:
        """Starts a continuous transfer into `buffers` frame buffers (each
        max_frame_size bytes). Use it in a with block."""
    def record(self, path: _Path, *, frames: int = 0, seconds: float = 0.0) -> RecordResult:
        """Records frames (or seconds) of the camera to path (.mdat) and its
        .cih header beside it, through the recording session of `hvx record`:
        a writer thread behind a 256 MB queue; frames the disk could not take
        are counted in dropped_frames. Ctrl+C ends it early and raises
        KeyboardInterrupt, keeping what arrived. It runs on this open camera,
        whose settings stay; closing it from another thread ends the record
        (stop_reason "the camera was closed")."""

class DropRow:
    """One line of the drop-frame report; also a tuple
    (frame, sequence, difference, drop, damaged)."""

    frame: int
    sequence: Optional[int]
    """None: the frame's header cannot be read."""
    difference: Optional[int]
    """Sequence numbers since the previous readable frame (None for the first,
    or after unreadable frames)."""
    drop: bool
    """Frames are missing before this one."""
    damaged: bool
    """Incomplete, cut short or unreadable."""
    def __iter__(self) -> Iterator[object]: ...

class ExportResult:
    """What Record.export() wrote (the summary of `hvx export`)."""

    output: pathlib.Path
    format: str
    """"TIFF sequence", "PNG sequence", "FFV1 video (lossless)", "H.264 video"
    or "Motion JPEG video"."""
    frames: int
    """Frames written."""
    output_bytes: int
    """Bytes written: the video file, or the sequence's files added up."""
    adjusted: str
    """What the video encoder needed changed (a size or rate it cannot take);
    empty when nothing was."""
    dropped_frames: int
    """Written frames the drop report marks dropped."""
    damaged_frames: int
    """Written frames the drop report marks damaged."""
    undecodable_frames: int
    """Written black: the decoder refused them, so a video keeps its timing."""
    seconds: float

class Record:
    """A recorded pair read back; see hvxlib.Record."""

    def __init__(self, path: _Path) -> None:
        """Opens "x.cih" (or "x.mdat") with the other file beside it; hvxlib.Error
        when either cannot be read or the header is invalid."""
    def __len__(self) -> int: ...
    def __getitem__(self, index: Union[int, slice]) -> _Image:
        """One image (H, W[, 3]), or a slice of them stacked (N, H, W[, 3])."""
    def raw(self, index: int) -> bytes:
        """Frame `index` as stored in the .mdat file."""
    def sequence_numbers(self) -> numpy.typing.NDArray[numpy.int32]:
        """Each frame's sequence number; -1 where its header cannot be read."""
    def drop_report(self) -> List[DropRow]:
        """The drop-frame report, one row per frame, as the viewer exports it."""
    def export(self, output: _Path, fps: float = 30.0, first: Optional[int] = None,
               last: Optional[int] = None, step: int = 1,
               gains: Optional[Tuple[float, float, float]] = None,
               format: Optional[str] = None, force: bool = False,
               progress: Optional[Callable[[int, int], object]] = None) -> ExportResult:
        """Writes frames first..last (default: all), every step-th, as `hvx
        export` does: a .mkv (FFV1, lossless), .mp4 (H.264) or .avi (Motion
        JPEG) file played at fps, or a folder of "<record>_<frame>.tif"
        files ("png" in format for PNG). gains: red, green and blue
        white-balance gains for colour records (0 to 16).

        Checks the request before writing anything and raises ArgumentError
        with the reason: a frame outside the record, first after last, step
        0, an unknown format, an existing output (a folder's files of this
        export) unless force. Runs with the GIL released; progress(done,
        total) is called after each frame with the GIL held. An exception it
        raises, or Ctrl-C, stops the export, removes what it wrote and is
        raised; a failed write raises hvxlib.Error."""
    @property
    def cih_path(self) -> pathlib.Path: ...
    @property
    def mdat_path(self) -> pathlib.Path: ...
    @property
    def frame_rate(self) -> int: ...
    @property
    def shutter_fps(self) -> int: ...
    @property
    def expose_clocks(self) -> Tuple[int, int]: ...
    @property
    def resolution(self) -> Tuple[int, int]:
        """(width, height)."""
    @property
    def frame_size(self) -> int: ...
    @property
    def colour(self) -> bool: ...
    @property
    def drop_frames(self) -> int: ...
    @property
    def quantization(self) -> numpy.typing.NDArray[numpy.uint16]: ...
