#!/usr/bin/env python3
"""hvxlib's frames/s as decoded NumPy arrays from the virtual network camera
at 1000 frames/s (800 x 600, about a gigabit), and the binding's cost per
frame against the C path (a transfer callback that decodes each frame) in
the same run.

  bench_python.py [--build BUILD] [--frames N]

BUILD is the CMake build folder (default: build beside bench/). Runs with
Debian's python3 (numpy); the settings and logs go to a temporary folder.
"""

import argparse
import os
import pathlib
import random
import socket
import subprocess
import sys
import tempfile
import time


def load_average() -> str:
    try:
        return " ".join(pathlib.Path("/proc/loadavg").read_text().split()[:3])
    except OSError:
        return "unknown"


def free_loopback_address() -> str:
    candidates = [f"127.0.0.{last}" for last in range(100, 250)]
    random.shuffle(candidates)
    for address in candidates:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            try:
                probe.bind((address, 2000))
            except OSError:
                continue
        return address
    return candidates[0]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(pathlib.Path(__file__).resolve().parent.parent
                                                / "build"))
    parser.add_argument("--frames", type=int, default=5000)
    args = parser.parse_args()
    build = pathlib.Path(args.build).resolve()

    home = tempfile.mkdtemp(prefix="bench-python-home-")
    os.environ["HOME"] = home
    os.environ["XDG_CONFIG_HOME"] = home
    settings = pathlib.Path(home, "Arventa", "ZAMLIB")
    settings.mkdir(parents=True)
    (settings / "zamlib.xml").write_text(
        '<?xml version="1.0" encoding="utf-8"?>\n<common/>\n<torlan>\n  <advanced>\n'
        "    <waitMode>1</waitMode>\n    <replyWaitTimer>1000</replyWaitTimer>\n"
        "  </advanced>\n</torlan>\n")
    sys.path.insert(0, str(build / "python"))
    import hvxlib
    from hvxlib import _hvxlib

    print(f"bench_python: load average {load_average()} (1, 5, 15 min)")
    address = free_loopback_address()
    sim = subprocess.Popen([str(build / "bin" / "wn2-sim"), "--address", address,
                            "--no-discovery"], stdout=subprocess.DEVNULL)
    try:
        for _ in range(50):
            if hvxlib.detect(usb=False, address=address):
                break
            time.sleep(0.1)
        with hvxlib.open(address) as cam:
            cam.frame_rate = 1000
            print(f"camera {address}: {cam.resolution[0]} x {cam.resolution[1]}, "
                  f"{cam.frame_rate} frames/s, {cam.frame_size} bytes a frame")
            count = args.frames

            wall, cpu = time.monotonic(), time.process_time()
            frames, failed, _, _ = _hvxlib._decode_in_callback(cam, count, count / 100 + 30)
            c_wall, c_cpu = time.monotonic() - wall, time.process_time() - cpu

            sequences = []
            # Timed from the transfer's start, as the C path is.
            wall, cpu = time.monotonic(), time.process_time()
            with cam.stream(buffers=1000) as stream:
                for f in stream.frames(count=count, timeout=10.0):
                    sequences.append(f.sequence)
                    assert f.image is not None
                py_wall, py_cpu = time.monotonic() - wall, time.process_time() - cpu
            statistics = stream.statistics

        gaps = sum((b - a) % 65536 - 1 for a, b in zip(sequences, sequences[1:]))
        print(f"C callback, decoding:   {frames} frames ({failed} refused) in {c_wall:.2f} s, "
              f"{frames / c_wall:.1f} frames/s, CPU {c_cpu / max(frames, 1) * 1e6:.0f} us/frame")
        print(f"hvxlib, NumPy arrays:   {len(sequences)} frames in {py_wall:.2f} s, "
              f"{len(sequences) / py_wall:.1f} frames/s, "
              f"CPU {py_cpu / max(len(sequences), 1) * 1e6:.0f} us/frame")
        overhead = py_cpu / max(len(sequences), 1) - c_cpu / max(frames, 1)
        print(f"binding overhead:       {overhead * 1e6:.0f} us/frame CPU, "
              f"ratio {py_cpu / max(len(sequences), 1) / max(c_cpu / max(frames, 1), 1e-9):.2f} "
              "against the C path")
        print(f"lost:                   {gaps} sequence numbers skipped, "
              f"{statistics['dropped']} dropped for want of a buffer, "
              f"{statistics.get('images_missing', 0)} images missing, "
              f"{statistics.get('images_incomplete', 0)} incomplete")
    finally:
        sim.terminate()
        sim.wait(timeout=10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
