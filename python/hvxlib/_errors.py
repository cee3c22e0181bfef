"""The exceptions of hvxlib: one class per kind of failure, each carrying the
HVXLIB status code and its name. The compiled module raises them through
make_error()."""

from __future__ import annotations

import builtins
from typing import Optional

# The status codes of HVXLIB.h, by the names its macros give them.
STATUS_NAMES = {
    0: "HVX_SUCCEEDED",
    1: "HVX_ERROR_NOT_INITIALIZED",
    2: "HVX_ERROR_ALREADY_INITIALIZED",
    3: "HVX_ERROR_DEVICE_NUMBER",
    4: "HVX_ERROR_NULL_HANDLE",
    5: "HVX_ERROR_ARGUMENT",
    6: "HVX_ERROR_OUT_OF_RANGE",
    7: "HVX_ERROR_FRAMERATE_RANGE",
    8: "HVX_ERROR_EXPOSE_TIMING",
    9: "HVX_ERROR_CREATE_DEVICE",
    10: "HVX_ERROR_NOT_OPEN",
    13: "HVX_ERROR_LIBRARY_MISSING",
    14: "HVX_ERROR_LOCK_TIMEOUT",
    15: "HVX_ERROR_READ_COMMAND",
    16: "HVX_ERROR_WRITE_COMMAND",
    17: "HVX_ERROR_BUFFER_TOO_SMALL",
    20: "HVX_ERROR_START_TRANSFER",
    21: "HVX_ERROR_NO_FRAME",
    22: "HVX_ERROR_END_TRANSFER",
    23: "HVX_ERROR_BUSY",
    25: "HVX_ERROR_SYNC_MODE",
    26: "HVX_ERROR_NOT_SUPPORTED",
    32: "HVX_ERROR_GPU_NOT_SETUP",
    33: "HVX_ERROR_ADAPTERS",
    34: "HVX_ERROR_DISCOVERY",
    35: "HVX_ERROR_NETWORK_SETTING",
    37: "HVX_ERROR_NO_EXTERNAL_SYNC",
}


def status_name(status: int) -> str:
    """The macro name of an HVXLIB status code, or "status N" for one it has no name for."""
    return STATUS_NAMES.get(status, f"status {status}")


class Error(Exception):
    """A call of HVXLIB failed, or hvxlib could not do what was asked.

    status is the HVXLIB status code (None when the failure is not one, for
    example a file that cannot be read) and name its macro name.
    """

    def __init__(self, message: str, status: Optional[int] = None) -> None:
        self.status = status
        self.name = status_name(status) if status is not None else None
        text = f"{message}: {self.name} ({status})" if status is not None else message
        super().__init__(text)


class NotOpenError(Error):
    """The camera is closed (HVX_ERROR_NOT_OPEN)."""


class BusyError(Error):
    """The camera is transferring frames and cannot do this now (HVX_ERROR_BUSY)."""


class TimeoutError(Error, builtins.TimeoutError):
    """Nothing came in time: no frame, or the camera's lock (HVX_ERROR_NO_FRAME,
    HVX_ERROR_LOCK_TIMEOUT). Also a builtins.TimeoutError."""


class ArgumentError(Error, ValueError):
    """A value HVXLIB refused before talking to the camera (HVX_ERROR_ARGUMENT,
    HVX_ERROR_OUT_OF_RANGE, HVX_ERROR_FRAMERATE_RANGE, HVX_ERROR_EXPOSE_TIMING).
    Also a ValueError."""


_CLASSES = {
    10: NotOpenError,
    23: BusyError,
    14: TimeoutError,
    21: TimeoutError,
    5: ArgumentError,
    6: ArgumentError,
    7: ArgumentError,
    8: ArgumentError,
}


def make_error(message: str, status: Optional[int] = None) -> Error:
    """The exception for a failure: the subclass that fits the status code."""
    cls = _CLASSES.get(status, Error) if status is not None else Error
    return cls(message, status)
