"""cam.record() and hvxlib.Record: a recording read back, sliced, and its
drop-frame report."""

import os
import pathlib
import signal
import threading
import time

import numpy
import pytest

import hvxlib

from conftest import DROP_CASES, FRAMES

def test_a_record_writes_the_frames_and_a_header_that_describes_them(recording):
    result, table, width, height = recording
    assert result.frames == FRAMES and result.dropped_frames == 0
    rec = hvxlib.Record(result.cih_path)
    assert len(rec) == FRAMES
    assert rec.frame_rate == 200 and rec.resolution == (width, height)
    assert numpy.array_equal(rec.quantization, table)
    assert pathlib.Path(result.mdat_path).stat().st_size == FRAMES * rec.frame_size
    numbers = rec.sequence_numbers()
    assert numpy.all(numpy.diff(numbers.astype(numpy.int64)) % 65536 == 1), numbers


def test_record_frames_are_the_file_bytes_decoded(recording, reference):
    result, table, width, height = recording
    rec = hvxlib.Record(result.mdat_path)  # the .mdat finds its header
    data = pathlib.Path(result.mdat_path).read_bytes()
    for index in (0, FRAMES // 2, -1):
        start = (index % FRAMES) * rec.frame_size
        raw = data[start:start + rec.frame_size]
        assert rec.raw(index) == raw
        assert numpy.array_equal(rec[index], reference.decode(raw, table, width, height, 1))


@pytest.mark.parametrize("key", [slice(3, 9), slice(None, None, 7), slice(-5, None),
                                 slice(30, 10, -4), slice(5, 5)])
def test_a_slice_stacks_the_same_images_as_indexing(recording, key):
    rec = hvxlib.Record(recording[0].cih_path)
    indices = range(FRAMES)[key]
    stack = rec[key]
    assert stack.shape == (len(indices), recording[3], recording[2])
    for position, index in enumerate(indices):
        assert numpy.array_equal(stack[position], rec[index])


def test_iteration_gives_every_frame_in_order(recording):
    rec = hvxlib.Record(recording[0].cih_path)
    images = list(rec)
    assert len(images) == FRAMES
    assert numpy.array_equal(images[7], rec[7])


@pytest.mark.parametrize("index", [FRAMES, -FRAMES - 1])
def test_an_index_outside_the_record_raises_index_error(recording, index):
    with pytest.raises(IndexError):
        hvxlib.Record(recording[0].cih_path)[index]


def test_a_missing_record_raises(tmp_path):
    with pytest.raises(hvxlib.Error, match="Couldn't open cih file"):
        hvxlib.Record(tmp_path / "none.cih")


def test_the_drop_report_marks_gaps_wraps_damage_and_unreadable_frames(drops_record):
    rows = hvxlib.Record(drops_record).drop_report()
    assert [tuple(row) for row in rows] == [row for _, row in DROP_CASES]
    assert rows[2].drop and rows[2].difference == 2


def test_a_record_that_cannot_be_written_raises_and_leaves_the_camera_open(net_cam, tmp_path):
    with pytest.raises(hvxlib.Error, match="Failed to create"):
        net_cam.record(tmp_path / "no such folder" / "run.mdat", frames=5)
    assert not net_cam.closed
    net_cam.led = True  # still talks to the camera
    assert net_cam.led


@pytest.mark.parametrize("limits", [{}, {"frames": 5, "seconds": 1.0}])
def test_a_record_needs_either_frames_or_seconds(net_cam, tmp_path, limits):
    with pytest.raises(hvxlib.ArgumentError):
        net_cam.record(tmp_path / "run.mdat", **limits)


def test_records_in_a_row_keep_the_open_camera_and_its_settings(net_cam, tmp_path):
    net_cam.frame_rate = 500
    # Held by HVXLIB for this handle alone: a camera opened again has 1000.
    net_cam.ring_buffer_count = 37
    first = net_cam.record(tmp_path / "one.mdat", frames=6)
    second = net_cam.record(tmp_path / "two.mdat", frames=4)
    assert (first.frames, second.frames) == (6, 4)
    assert hvxlib.Record(second.cih_path).frame_rate == 500
    assert net_cam.frame_rate == 500
    assert net_cam.ring_buffer_count == 37


def run_once_frames_arrive(mdat: pathlib.Path, action) -> threading.Thread:
    """Runs action on a thread once the record being written has frames."""
    def wait_then_act():
        for _ in range(500):  # bounded: 25 s
            if mdat.exists() and mdat.stat().st_size > 0:
                break
            time.sleep(0.05)
        action()

    thread = threading.Thread(target=wait_then_act)
    thread.start()
    return thread


def test_ctrl_c_ends_a_record_keeps_its_frames_and_the_next_record_runs(net_cam, tmp_path):
    mdat = tmp_path / "stopped.mdat"
    sender = run_once_frames_arrive(mdat, lambda: os.kill(os.getpid(), signal.SIGINT))
    try:
        with pytest.raises(KeyboardInterrupt):
            net_cam.record(mdat, seconds=60)
    finally:
        sender.join()
    assert len(hvxlib.Record(mdat)) > 0
    # A later record is not stopped by the earlier Ctrl+C.
    assert net_cam.record(tmp_path / "next.mdat", frames=5).frames == 5
    assert not net_cam.closed


def test_closing_the_camera_from_another_thread_ends_a_running_record(network_camera, tmp_path):
    cam = hvxlib.open(network_camera.address)
    mdat = tmp_path / "closed.mdat"
    closer = run_once_frames_arrive(mdat, cam.close)
    try:
        result = cam.record(mdat, seconds=60)
    finally:
        closer.join()
    assert result.stop_reason == "the camera was closed"
    assert len(hvxlib.Record(result.cih_path)) == result.frames > 0
