#!/usr/bin/env python3
"""Opens the first camera, takes 100 frames through a stream and prints their
sequence numbers; first_camera.c in Python.

  first_camera.py            the first USB camera
  first_camera.py A.B.C.D    the network camera at that address
"""

import sys

import hvxlib

FRAME_COUNT = 100
WAIT_SECONDS = 10


def main() -> int:
    # USB cameras only, or ask the one network address: no broadcast.
    if len(sys.argv) > 1:
        found = hvxlib.detect(usb=False, address=sys.argv[1])
    else:
        found = hvxlib.detect(usb=True, network=False)
    if not found:
        print("no camera found", file=sys.stderr)
        return 1

    sequences = []
    with hvxlib.open(found[0]) as cam, cam.stream() as stream:
        try:
            for frame in stream.frames(count=FRAME_COUNT, timeout=WAIT_SECONDS, decode=False):
                sequences.append(frame.sequence)
        except hvxlib.TimeoutError:
            pass

    for sequence in sequences:
        print(sequence)
    if len(sequences) < FRAME_COUNT:
        print(f"only {len(sequences)} frames in {WAIT_SECONDS} seconds", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except hvxlib.Error as error:
        print(f"failed: {error}", file=sys.stderr)
        sys.exit(1)
