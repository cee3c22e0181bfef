"""hvxlib against the virtual cameras: detection, opening, settings, errors,
snapshots and streams."""

import threading
import time

import numpy
import pytest

import hvxlib
from conftest import free_loopback_address

NETWORK_HEADER_BYTES = 16
NETWORK_LINE_BYTES = 200


def test_detect_finds_the_camera_at_its_address_and_nothing_where_none_answers(network_camera):
    found = hvxlib.detect(usb=False, address=network_camera.address)
    assert [(i.kind, i.address) for i in found] == [("network", network_camera.address)]
    assert hvxlib.detect(usb=False, address=free_loopback_address()) == []


def test_detect_lists_the_virtual_usb_camera_and_opens_it():
    found = hvxlib.detect(usb=True, network=False)
    assert found and found[0].kind == "usb"
    with hvxlib.open(found[0]) as cam:
        assert cam.kind == "usb" and cam.usb_number == found[0].number


@pytest.mark.parametrize("name, value, also", [
    ("frame_rate", 500, {"shutter_fps": 500}),
    ("resolution", (800, 480), {"frame_size": NETWORK_HEADER_BYTES + 480 * NETWORK_LINE_BYTES}),
    ("expose_clocks", (30000, 400), {}),
    ("led", False, {}),
    ("led", True, {}),
    ("ring_buffer_count", 64, {}),
])
def test_a_setting_reads_back_as_written(net_cam, name, value, also):
    setattr(net_cam, name, value)
    assert getattr(net_cam, name) == value
    for other, expected in also.items():
        assert getattr(net_cam, other) == expected


def test_the_quantization_table_reads_back_as_written(net_cam):
    table = numpy.arange(1, 65, dtype=numpy.uint16) * 3
    net_cam.quantization = table
    assert numpy.array_equal(net_cam.quantization, table)


@pytest.mark.parametrize("name, value, status", [
    ("resolution", (640, 480), 6),               # the width is fixed
    ("ring_buffer_count", 3, 5),                 # 4 at least
    ("expose_time", (600000000, 500000000), 8),  # longer than a second
])
def test_a_bad_setting_raises_an_argument_error_with_hvxlibs_status(net_cam, name, value, status):
    with pytest.raises(hvxlib.ArgumentError) as raised:
        setattr(net_cam, name, value)
    assert raised.value.status == status
    assert raised.value.name == hvxlib.status_name(status)
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize("use", [
    lambda cam: cam.frame_rate,
    lambda cam: setattr(cam, "led", True),
    lambda cam: cam.snapshot(),
    lambda cam: cam.stream(),
])
def test_a_closed_camera_raises_not_open(network_camera, use):
    cam = hvxlib.open(network_camera.address)
    cam.close()
    cam.close()  # a second close does nothing
    assert cam.closed
    with pytest.raises(hvxlib.NotOpenError) as raised:
        use(cam)
    assert raised.value.status == 10 and raised.value.name == "HVX_ERROR_NOT_OPEN"


@pytest.mark.parametrize("target", ["300.1.2.3", "camera", "usb:x", "usb:-1", 42])
def test_a_malformed_camera_address_raises_an_argument_error(target):
    with pytest.raises(hvxlib.ArgumentError) as raised:
        hvxlib.open(target)
    assert raised.value.status == 5


def test_an_address_where_no_camera_answers_raises():
    with pytest.raises(hvxlib.Error, match="no camera answered"):
        hvxlib.open(free_loopback_address())


def test_settings_while_streaming_raise_busy(net_cam):
    with net_cam.stream(buffers=8):
        with pytest.raises(hvxlib.BusyError) as raised:
            net_cam.frame_rate = 100
        assert raised.value.status == 23
        with pytest.raises(hvxlib.BusyError):
            net_cam.stream()


def test_a_snapshot_is_the_decoded_picture_of_the_current_resolution(camera_target):
    with hvxlib.open(camera_target.open) as cam:
        width, height = cam.resolution
        image = cam.snapshot()
        assert cam.colour == camera_target.colour
    assert image.dtype == numpy.uint8
    assert image.shape == ((height, width, 3) if camera_target.colour else (height, width))
    assert image.std() > 0  # a scene, not an empty buffer


def test_a_stream_delivers_consecutive_frames_decoded_as_hvxlib_decodes_them(camera_target,
                                                                           reference):
    count = 200
    with hvxlib.open(camera_target.open) as cam:
        cam.frame_rate = 200  # leaves the loaded test machine room
        width, height = cam.resolution
        channels = 3 if cam.colour else 1
        table = cam.quantization
        with cam.stream(buffers=count) as s:
            frames = list(s.frames(count=count, timeout=10.0))
        statistics = s.statistics
    sequences = [f.sequence for f in frames]
    assert all((b - a) % 65536 == 1 for a, b in zip(sequences, sequences[1:])), sequences
    assert not any(f.incomplete for f in frames)
    for f in frames[:: count // 10]:
        assert f.raw.readonly
        expected = reference.decode(bytes(f.raw), table, width, height, channels)
        assert numpy.array_equal(f.image, expected)
    # Frames after the last one taken found every buffer held by `frames`.
    assert statistics["received"] - statistics["dropped"] >= count
    if camera_target.open.startswith("usb:"):
        assert "images_complete" not in statistics
    else:
        assert statistics["images_complete"] >= count
        assert statistics["images_missing"] == 0
        assert all(f.timestamp is not None for f in frames)


def test_a_frame_keeps_its_buffer_until_it_is_gone_and_full_buffers_drop_frames(net_cam):
    with net_cam.stream(buffers=1) as s:
        first = s.next_frame(timeout=10.0, decode=False)
        raw = first.raw
        copy = bytes(raw)
        del first  # the view keeps the buffer: later frames cannot land in it
        with pytest.raises(hvxlib.TimeoutError) as raised:
            s.next_frame(timeout=0.5)
        assert raised.value.status == 21
        assert bytes(raw) == copy
        assert s.statistics["dropped"] > 0
        del raw
        assert s.next_frame(timeout=10.0) is not None


def test_other_python_threads_run_while_a_stream_waits(net_cam):
    with net_cam.stream(buffers=1) as s:
        held = [s.next_frame(timeout=10.0)]  # the only buffer: nothing more arrives

        def free_the_buffer_once_the_main_thread_waits():
            # Runs Python only while the waiting thread has let go of the GIL.
            for _ in range(20000):
                if s.waiting:
                    held.clear()
                    return
                time.sleep(0.001)

        helper = threading.Thread(target=free_the_buffer_once_the_main_thread_waits)
        helper.start()
        try:
            frame = s.next_frame(timeout=30.0)
        finally:
            helper.join()
    assert frame is not None and not held


def test_closing_the_camera_ends_a_waiting_stream_with_not_open(network_camera):
    cam = hvxlib.open(network_camera.address)
    s = cam.stream(buffers=4)
    cam.close()
    with pytest.raises(hvxlib.NotOpenError):
        while True:
            s.next_frame(timeout=10.0, decode=False)


@pytest.mark.parametrize("cut", [
    lambda raw: raw[:1000],             # shorter than its header says
    lambda raw: b"\x00" * len(raw),     # no camera's header
])
def test_decoding_a_broken_frame_raises_instead_of_reading_past_it(net_cam, cut):
    table = net_cam.quantization
    with net_cam.stream(buffers=4) as s:
        raw = bytes(s.next_frame(timeout=10.0, decode=False).raw)
    assert hvxlib.decode(raw, table).shape == (net_cam.resolution[1], net_cam.resolution[0])
    with pytest.raises(hvxlib.Error, match="cannot decode"):
        hvxlib.decode(cut(raw), table)
