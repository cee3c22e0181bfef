"""Record.export(): a recording written as a TIFF sequence or an FFV1 video
by the export library, its refusals, and its drop counts."""

import pathlib
import struct

import numpy
import pytest

import hvxlib

from conftest import DROP_CASES, FRAMES


def read_tiff(path: pathlib.Path) -> numpy.ndarray:
    """The pixels of an uncompressed 8-bit TIFF in one strip, as the export
    writes them (no imaging package in Debian's Python here)."""
    data = path.read_bytes()
    order = {b"II": "<", b"MM": ">"}[data[:2]]
    (ifd,) = struct.unpack_from(order + "I", data, 4)
    (count,) = struct.unpack_from(order + "H", data, ifd)
    tags = {}
    for entry in range(count):
        tag, kind, _, value = struct.unpack_from(order + "HHI4s", data, ifd + 2 + 12 * entry)
        tags[tag] = struct.unpack_from(order + ("H" if kind == 3 else "I"), value)[0]
    assert tags.get(259, 1) == 1, "compressed"
    width, height, samples, offset = tags[256], tags[257], tags.get(277, 1), tags[273]
    pixels = numpy.frombuffer(data, numpy.uint8, width * height * samples, offset)
    return pixels.reshape((height, width, samples) if samples > 1 else (height, width))


def test_a_tiff_sequence_holds_the_frames_of_the_range_and_step(recording, tmp_path):
    rec = hvxlib.Record(recording[0].cih_path)
    calls = []
    result = rec.export(tmp_path / "out", first=2, last=11, step=3,
                        progress=lambda done, total: calls.append((done, total)))
    indices = [2, 5, 8, 11]
    files = sorted((tmp_path / "out").iterdir())
    assert [f.name for f in files] == [f"run_{i:06d}.tif" for i in indices]
    for index, file in zip(indices, files):
        assert numpy.array_equal(read_tiff(file), rec[index]), file.name
    assert result.frames == 4 and result.format == "TIFF sequence"
    assert result.output_bytes == sum(f.stat().st_size for f in files)
    assert calls == [(done, 4) for done in range(1, 5)]


def test_an_ffv1_video_holds_every_frame(recording, tmp_path):
    rec = hvxlib.Record(recording[0].cih_path)
    output = tmp_path / "run.mkv"
    result = rec.export(output, fps=25)
    data = output.read_bytes()
    assert result.frames == FRAMES and result.dropped_frames == 0
    assert result.output_bytes == len(data)
    # Matroska keeps FFV1 under its FourCC.
    assert data[:4] == b"\x1a\x45\xdf\xa3" and b"V_MS/VFW/FOURCC" in data and b"FFV1" in data
    assert result.undecodable_frames == 0


@pytest.mark.parametrize("arguments, message", [
    ({"first": FRAMES}, rf"first frame {FRAMES} is outside the record \(frames 0 to {FRAMES - 1}\)"),
    ({"first": 5, "last": 4}, "first frame 5 is after last frame 4"),
    ({"step": 0}, "the step must be at least 1"),
    ({"format": "gif"}, 'format must be "tiff" or "png"'),
    ({"gains": (1.0, 17.0, 1.0)}, "gains must be above 0 and at most 16"),
])
def test_a_refused_request_raises_the_reason_and_writes_nothing(recording, tmp_path,
                                                                arguments, message):
    rec = hvxlib.Record(recording[0].cih_path)
    with pytest.raises(hvxlib.ArgumentError, match=message):
        rec.export(tmp_path / "out", **arguments)
    assert not (tmp_path / "out").exists()


def test_an_existing_output_is_replaced_only_with_force(recording, tmp_path):
    rec = hvxlib.Record(recording[0].cih_path)
    output = tmp_path / "run.mkv"
    output.write_bytes(b"mine")
    with pytest.raises(hvxlib.ArgumentError, match="already exists"):
        rec.export(output, last=1)
    assert output.read_bytes() == b"mine"
    assert rec.export(output, last=1, force=True).frames == 2
    assert output.stat().st_size > 4


def test_an_exception_in_progress_stops_the_export_and_removes_its_files(recording, tmp_path):
    rec = hvxlib.Record(recording[0].cih_path)

    def progress(done, total):
        if done == 3:
            raise KeyError("stop")

    with pytest.raises(KeyError, match="stop"):
        rec.export(tmp_path / "out", format="png", progress=progress)
    assert not list((tmp_path / "out").glob("*.png"))


def test_the_export_counts_what_the_drop_report_marks(drops_record, tmp_path):
    rec = hvxlib.Record(drops_record)
    result = rec.export(tmp_path / "out", first=1)
    rows = rec.drop_report()[1:]
    assert result.frames == len(DROP_CASES) - 1
    assert result.dropped_frames == sum(row.drop for row in rows) == 2
    assert result.damaged_frames == sum(row.damaged for row in rows) == 2
