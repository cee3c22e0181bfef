// hvxlib._hvxlib: the typed layer over HVXLIB's C exports. Every call that
// may wait (detection, opening, camera commands, frames) runs with the GIL
// released. hvxlib/__init__.py adds the friendly names on top.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

#include "HVXLIB.h"
#include "callback_baseline.h"
#include "camera.h"
#include "decode.h"
#include "errors.h"
#include "hvx_version.h"
#include "record_export.h"
#include "record_file.h"
#include "session_bridge.h"
#include "stream.h"

namespace py = pybind11;
using namespace hvxpy;

namespace {

using Pair = std::tuple<std::uint32_t, std::uint32_t>;

// Reads one value through Camera::run, which gets the export's name and a lambda that hands the
// getter the camera handle; the getter fills a value-initialized local, which is returned by copy.
template <class T>
T getValue(Camera& camera, const char* name, HVX_STATUS (*get)(HVX_HANDLE, T*)) {
    T value{};
    camera.run(name, [&](HVX_HANDLE h) { return get(h, &value); });
    return value;
}

// Same as getValue, for exports with two outputs; the tuple keeps the getter's argument order,
// first output first.
Pair getPair(Camera& camera, const char* name,
             HVX_STATUS (*get)(HVX_HANDLE, std::uint32_t*, std::uint32_t*)) {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    camera.run(name, [&](HVX_HANDLE h) { return get(h, &first, &second); });
    return {first, second};
}

// Writes one value through Camera::run under the export's name.
void setValue(Camera& camera, const char* name, HVX_STATUS (*set)(HVX_HANDLE, std::uint32_t),
              std::uint32_t value) {
    camera.run(name, [&](HVX_HANDLE h) { return set(h, value); });
}

// Unpacks the tuple into the setter's two arguments in order, so (a, b) becomes set(handle, a, b).
void setPair(Camera& camera, const char* name,
             HVX_STATUS (*set)(HVX_HANDLE, std::uint32_t, std::uint32_t), const Pair& value) {
    camera.run(name, [&](HVX_HANDLE h) { return set(h, std::get<0>(value), std::get<1>(value)); });
}

// Reads the camera's 64-entry quantization table; snapshot() needs it to decode a frame the camera
// has just sent.
QuantizationTable quantization(Camera& camera) {
    QuantizationTable table{};
    camera.run("HVX_GetQuantization2",
               [&](HVX_HANDLE h) { return HVX_GetQuantization2(h, table.data()); });
    return table;
}

QuantizationTable tableFrom(const py::object& values) {
    // ensure() accepts any array-like, such as a list or a NumPy array of another dtype, and
    // converts it to a C-ordered uint16 array; it yields an empty handle when conversion fails.
    auto array =
        py::array_t<std::uint16_t, py::array::c_style | py::array::forcecast>::ensure(values);
    // size() counts every element, so a flat list of 64 values and an 8 by 8 array both pass. A
    // list of 63 values, or an object that cannot be converted, raises hvxlib's error with
    // HVX_ERROR_ARGUMENT.
    if (!array || array.size() != 64) {
        raiseError("a quantization table has 64 values of 0 to 65535", HVX_ERROR_ARGUMENT);
    }
    QuantizationTable table{};
    std::copy(array.data(), array.data() + 64, table.begin());
    return table;
}

std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> detectDevices(
    std::uint32_t flags, std::uint32_t adapter, std::uint32_t target, std::uint32_t mode) {
    // Detection works before any camera is opened, so the SDK is started here; a second start
    // counts as success, so repeated calls are fine.
    initializeSdk();
    HVX_DEVICE_LIST list{};
    HVX_STATUS status;
    {
        py::gil_scoped_release release;
        // Built inside the released block because it touches no Python object.
        const HVX_DETECT_OPTIONS options{flags, adapter, target, mode};
        status = HVX_DetectDevice2(&options, &list);
    }
    check(status, "HVX_DetectDevice2");
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> devices;
    // Bounded by HVX_MAX_DEVICE as well as count, so a count larger than the fixed arrays cannot
    // read past them; device type 1 is reported as network and every other value as usb.
    for (std::uint32_t i = 0; i < list.count && i < HVX_MAX_DEVICE; ++i) {
        devices.emplace_back(list.deviceType[i] == 1 ? "network" : "usb", list.deviceNumber[i],
                             list.ipAddress[i]);
    }
    return devices;
}

// Transport counters under snake_case keys, shared by Stream.statistics and RecordResult.stream.
py::dict countsDict(const HVX_STREAM_STATISTICS& c) {
    py::dict d;
    d["images_complete"] = c.imagesComplete;
    d["images_incomplete"] = c.imagesIncomplete;
    d["images_missing"] = c.imagesMissing;
    d["packets_late"] = c.packetsLate;
    d["packets_duplicate"] = c.packetsDuplicate;
    d["packets_out_of_window"] = c.packetsOutOfWindow;
    d["packets_invalid"] = c.packetsInvalid;
    d["packets_ring_full"] = c.packetsRingFull;
    d["packets_without_stream"] = c.packetsWithoutStream;
    return d;
}

py::dict statisticsDict(const StreamStatistics& s) {
    py::dict d;
    d["received"] = s.received;
    d["dropped"] = s.dropped;
    // Transport counters are merged in only when s.transport is set; otherwise the dict holds just
    // received and dropped.
    if (s.transport) {
        for (auto item : countsDict(*s.transport)) {
            d[item.first] = item.second;
        }
    }
    return d;
}

// Python-style indexing, where a negative index counts from the end. With 10 frames, -1 becomes 9,
// while -11 and 10 both raise IndexError rather than hvxlib's error. Because of that, iterating a
// Record through __getitem__ stops cleanly at the end.
std::uint64_t checkedIndex(const RecordFile& record, std::int64_t index) {
    const auto size = std::int64_t(record.size());
    if (index < 0) {
        index += size;
    }
    if (index < 0 || index >= size) {
        PyErr_SetString(PyExc_IndexError, "record frame index out of range");
        throw py::error_already_set();
    }
    return std::uint64_t(index);
}

py::object recordItem(RecordFile& record, const py::object& key) {
    // Slices are resolved against the frame count: compute() clamps start and stop and gives the
    // number of frames. With 10 frames, [::-1] gives start 9, step -1 and count 10, and [2:8:3]
    // gives start 2, step 3 and count 2.
    if (py::isinstance<py::slice>(key)) {
        py::ssize_t start = 0, stop = 0, step = 0, count = 0;
        if (!key.cast<py::slice>().compute(py::ssize_t(record.size()), &start, &stop, &step,
                                           &count)) {
            // compute() has already set the Python error, for example ValueError for a zero step.
            throw py::error_already_set();
        }
        // An empty slice can resolve to a start at or past the end; for example, [20:] on 10
        // frames gives start 10. Passing 0 with count 0 keeps the start inside the record.
        return record.images(std::uint64_t(count > 0 ? start : 0), step, std::uint64_t(count));
    }
    // Any other key must convert to an integer; the cast raises for anything else.
    return record.image(checkedIndex(record, key.cast<std::int64_t>()));
}

}  // namespace

// Registers the free functions first, then Frame, Stream, RecordResult, Camera, DropRow,
// ExportResult and Record.
PYBIND11_MODULE(_hvxlib, m) {
    m.doc() = "The compiled layer of hvxlib over HVXLIB's C exports; use the hvxlib package.";
    // The version text comes from hvx_version.h.
    m.attr("__version__") = HVX_VERSION_TEXT;

    m.def("detect_devices", &detectDevices, py::arg("flags"), py::arg("adapter"), py::arg("target"),
          py::arg("mode"),
          "HVX_DetectDevice2: a list of (kind, device number, IPv4 address as int).");
    m.def(
        "decode",
        [](py::buffer raw, const py::object& table) {
            // The buffer protocol accepts bytes, bytearray, memoryview or a NumPy array. The byte
            // length is items times item size, so 100 uint16 items count as 200 bytes. Both
            // arguments are converted before decodeFrame runs, so a bad table raises before any
            // decoding.
            const py::buffer_info info = raw.request();
            return decodeFrame(static_cast<const std::uint8_t*>(info.ptr),
                               std::size_t(info.size * info.itemsize), tableFrom(table));
        },
        py::arg("raw"), py::arg("quantization"),
        "Decodes one raw frame with its 64-entry quantization table into a new array.");

    // A Frame is itself a Python buffer; raw wraps the Frame in a memoryview, which keeps the
    // Frame alive for as long as the view exists.
    py::class_<Frame>(m, "Frame", py::buffer_protocol(), "One frame of a stream.")
        .def_buffer([](Frame& f) {
            // Exposes the frame's raw bytes as a one-dimensional byte buffer. The const_cast only
            // satisfies buffer_info's pointer type, and the final true marks the buffer read-only.
            return py::buffer_info(const_cast<std::uint8_t*>(f.data()), py::ssize_t(f.size()),
                                   true);
        })
        .def_property_readonly("raw", [](py::object self) { return py::memoryview(self); })
        .def_readonly("image", &Frame::image)
        .def_readonly("sequence", &Frame::sequence)
        .def_readonly("timestamp", &Frame::timestamp)
        .def_property_readonly("incomplete", &Frame::incomplete)
        .def_property_readonly("size", &Frame::size)
        .def("__repr__", [](const Frame& f) {
            // Appends " incomplete" only for incomplete frames.
            return "<hvxlib.Frame sequence=" + std::to_string(f.sequence) +
                   " size=" + std::to_string(f.size()) + (f.incomplete() ? " incomplete>" : ">");
        });

    // Held by shared_ptr so Camera.stream can return the FrameStream built with make_shared.
    // __exit__ closes the stream and returns None, so an exception raised inside the with block
    // still propagates.
    py::class_<FrameStream, std::shared_ptr<FrameStream>>(m, "Stream",
                                                          "A continuous transfer of a camera.")
        .def("next_frame", &FrameStream::next, py::arg("timeout") = 5.0, py::arg("decode") = true)
        .def("close", &FrameStream::close)
        .def_property_readonly("running", &FrameStream::running)
        .def_property_readonly("waiting", &FrameStream::waiting)
        .def_property_readonly("statistics",
                               [](FrameStream& s) { return statisticsDict(s.statistics()); })
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](FrameStream& s, const py::args&) { s.close(); });

    py::class_<RecordOutcome>(m, "RecordResult", "What cam.record() wrote.")
        .def_readonly("mdat_path", &RecordOutcome::mdatPath)
        .def_property_readonly("cih_path",
                               [](const RecordOutcome& r) -> py::object {
                                   // An empty .cih path is shown to Python as None.
                                   if (r.cihPath.empty()) {
                                       return py::none();
                                   }
                                   return py::cast(r.cihPath);
                               })
        .def_readonly("frames", &RecordOutcome::frames)
        .def_readonly("sequence_gaps", &RecordOutcome::sequenceGaps)
        .def_readonly("missing_frames", &RecordOutcome::missingFrames)
        .def_readonly("dropped_frames", &RecordOutcome::droppedFrames)
        .def_readonly("incomplete_frames", &RecordOutcome::incompleteFrames)
        .def_readonly("repeated_frames", &RecordOutcome::repeatedFrames)
        .def_readonly("frames_per_second", &RecordOutcome::framesPerSecond)
        .def_readonly("stop_reason", &RecordOutcome::stopReason)
        .def_property_readonly("stream",
                               [](const RecordOutcome& r) -> py::object {
                                   // Transport counters appear only when the outcome carries them;
                                   // otherwise the property is None.
                                   return r.stream ? py::object(countsDict(*r.stream))
                                                   : py::object(py::none());
                               })
        .def("__repr__", [](const RecordOutcome& r) {
            return "<hvxlib.RecordResult " + std::to_string(r.frames) + " frames to " +
                   r.mdatPath.string() + ">";
        });

    // Held by shared_ptr so a Stream can share ownership of its camera and keep it alive after
    // Python drops the Camera object.
    py::class_<Camera, std::shared_ptr<Camera>> camera(m, "Camera", "An open camera.");
    camera
        .def_static(
            "open_network",
            [](std::uint32_t address) {
                // A network target carries the IPv4 address as an integer and no USB number.
                return Camera::open(CameraTarget{true, address, 0});
            },
            py::arg("address"))
        .def_static(
            "open_usb",
            [](std::uint32_t number) {
                // A USB target carries only its device number.
                return Camera::open(CameraTarget{false, 0, number});
            },
            py::arg("number"))
        .def("close", &Camera::close)
        .def_property_readonly("closed", [](const Camera& c) { return !c.isOpen(); })
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Camera& c, const py::args&) { c.close(); })
        .def("__repr__",
             [](const Camera& c) {
                 // A closed camera still describes its target, with " closed" added.
                 return "<hvxlib.Camera " + c.target().describe() + (c.isOpen() ? ">" : " closed>");
             })
        .def_property_readonly(
            "kind", [](const Camera& c) { return c.target().network ? "network" : "usb"; })
        .def_property_readonly("address",
                               [](const Camera& c) -> py::object {
                                   // Only network cameras have an address; formatIPv4 turns the
                                   // integer into dotted text.
                                   if (!c.target().network) {
                                       return py::none();
                                   }
                                   return py::str(formatIPv4(c.target().address));
                               })
        .def_property_readonly("usb_number",
                               [](const Camera& c) -> py::object {
                                   // Only USB cameras have a device number.
                                   if (c.target().network) {
                                       return py::none();
                                   }
                                   return py::int_(c.target().usbNumber);
                               })
        // Frame rate and shutter are one setting: a new frame rate alone
        // takes the longest exposure (shutter = frame rate), as `hvx set` does.
        .def_property(
            "frame_rate",
            [](Camera& c) {
                // The export returns (frame rate, shutter); frame_rate takes the first value.
                return std::get<0>(getPair(c, "HVX_GetFramerateShutter", &HVX_GetFramerateShutter));
            },
            [](Camera& c, std::uint32_t rate) {
                // Both values are set to the new rate.
                setPair(c, "HVX_SetFramerateShutter", &HVX_SetFramerateShutter, {rate, rate});
            })
        .def_property(
            "shutter_fps",
            [](Camera& c) {
                // The second value of the same pair.
                return std::get<1>(getPair(c, "HVX_GetFramerateShutter", &HVX_GetFramerateShutter));
            },
            [](Camera& c, std::uint32_t shutter) {
                // Reads the current rate so that only the shutter changes: with a rate of 1000,
                // setting 2000 sends (1000, 2000). The read and the write are two separate camera
                // calls.
                const auto rate =
                    std::get<0>(getPair(c, "HVX_GetFramerateShutter", &HVX_GetFramerateShutter));
                setPair(c, "HVX_SetFramerateShutter", &HVX_SetFramerateShutter, {rate, shutter});
            })
        .def(
            "set_frame_rate",
            [](Camera& c, std::uint32_t rate, std::optional<std::uint32_t> shutter) {
                // The shutter defaults to the rate: set_frame_rate(500) sends (500, 500), and
                // set_frame_rate(500, 4000) sends (500, 4000).
                setPair(c, "HVX_SetFramerateShutter", &HVX_SetFramerateShutter,
                        {rate, shutter.value_or(rate)});
            },
            py::arg("rate"), py::arg("shutter") = py::none())
        .def_property_readonly("frame_rate_limit",
                               [](Camera& c) {
                                   // The export fills two values, which are returned as a tuple in
                                   // the order written.
                                   std::array<std::uint32_t, 2> limit{};
                                   c.run("HVX_GetFramerateLimit", [&](HVX_HANDLE h) {
                                       return HVX_GetFramerateLimit(h, limit.data());
                                   });
                                   return Pair{limit[0], limit[1]};
                               })
        .def_property_readonly(
            "max_frame_rate",
            [](Camera& c) { return getValue(c, "HVX_GetMaxFramerate", &HVX_GetMaxFramerate); })
        .def_property(
            "resolution",
            [](Camera& c) { return getPair(c, "HVX_GetResolution", &HVX_GetResolution); },
            [](Camera& c, const Pair& size) {
                setPair(c, "HVX_SetResolution", &HVX_SetResolution, size);
            })
        .def_property_readonly(
            "max_resolution",
            [](Camera& c) { return getPair(c, "HVX_GetMaxResolution", &HVX_GetMaxResolution); })
        .def_property_readonly("resolution_limit",
                               [](Camera& c) {
                                   // The six values are returned as a Python list, in the export's
                                   // order.
                                   std::array<std::uint32_t, 6> limit{};
                                   c.run("HVX_GetResolutionLimit", [&](HVX_HANDLE h) {
                                       return HVX_GetResolutionLimit(h, limit.data());
                                   });
                                   return limit;
                               })
        .def_property(
            "expose_time",
            [](Camera& c) { return getPair(c, "HVX_GetExposeTime", &HVX_GetExposeTime); },
            [](Camera& c, const Pair& ns) {
                // The pair passes through unchanged in both directions.
                setPair(c, "HVX_SetExposeTime", &HVX_SetExposeTime, ns);
            })
        .def_property(
            "expose_clocks",
            [](Camera& c) {
                return getPair(c, "HVX_GetExposeTime_Clock", &HVX_GetExposeTime_Clock);
            },
            [](Camera& c, const Pair& clocks) {
                setPair(c, "HVX_SetExposeTime_Clock", &HVX_SetExposeTime_Clock, clocks);
            })
        .def_property_readonly(
            "min_expose_time",
            [](Camera& c) { return getPair(c, "HVX_GetMinExposeTime", &HVX_GetMinExposeTime); })
        .def_property(
            "quantization",
            [](Camera& c) {
                // The array constructor, given no base, copies the values, so the array outlives
                // the local table.
                const auto table = quantization(c);
                return py::array_t<std::uint16_t>(py::ssize_t(table.size()), table.data());
            },
            [](Camera& c, const py::object& values) {
                // The table is validated before the camera is touched, so a bad table raises
                // without any camera call.
                const auto table = tableFrom(values);
                c.run("HVX_SetQuantization2",
                      [&](HVX_HANDLE h) { return HVX_SetQuantization2(h, table.data()); });
            })
        .def_property(
            "led", [](Camera& c) { return getValue(c, "HVX_GetLEDMode", &HVX_GetLEDMode) != 0; },
            [](Camera& c, bool on) { setValue(c, "HVX_SetLEDMode", &HVX_SetLEDMode, on ? 1 : 0); })
        .def_property(
            "sync_in_mode",
            [](Camera& c) { return getPair(c, "HVX_GetSyncInMode", &HVX_GetSyncInMode); },
            [](Camera& c, const Pair& mode) {
                setPair(c, "HVX_SetSyncInMode", &HVX_SetSyncInMode, mode);
            })
        .def_property(
            "ring_buffer_count",
            [](Camera& c) {
                return getValue(c, "HVX_GetRingBufferCount", &HVX_GetRingBufferCount);
            },
            [](Camera& c, std::uint32_t count) {
                setValue(c, "HVX_SetRingBufferCount", &HVX_SetRingBufferCount, count);
            })
        .def_property(
            "transfer_timeout",
            [](Camera& c) { return getPair(c, "HVX_GetXferTimeOut", &HVX_GetXferTimeOut); },
            [](Camera& c, const Pair& ms) {
                setPair(c, "HVX_SetXferTimeOut", &HVX_SetXferTimeOut, ms);
            })
        .def_property_readonly(
            "serial", [](Camera& c) { return getValue(c, "HVX_GetSerialNo", &HVX_GetSerialNo); })
        .def_property_readonly(
            "device_name",
            [](Camera& c) { return getValue(c, "HVX_GetDeviceName", &HVX_GetDeviceName); })
        .def_property_readonly(
            "device_type",
            [](Camera& c) { return getValue(c, "HVX_GetDeviceType", &HVX_GetDeviceType); })
        .def_property_readonly(
            "device_version",
            [](Camera& c) { return getValue(c, "HVX_GetDeviceVersion", &HVX_GetDeviceVersion); })
        .def_property_readonly(
            "colour",
            [](Camera& c) { return getValue(c, "HVX_GetColorType", &HVX_GetColorType) != 0; })
        .def_property_readonly("mac_address",
                               [](Camera& c) -> py::object {
                                   // USB cameras get None without calling the export.
                                   if (!c.target().network) {
                                       return py::none();
                                   }
                                   std::array<std::uint8_t, 6> mac{};
                                   c.run("HVX_GetMacAddress", [&](HVX_HANDLE h) {
                                       return HVX_GetMacAddress(h, mac.data());
                                   });
                                   // Eighteen bytes: six two-digit hex pairs, five colons and the
                                   // terminator.
                                   char text[18];
                                   std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x",
                                                 mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
                                   return py::str(text);
                               })
        .def_property_readonly(
            "frame_size",
            [](Camera& c) { return getValue(c, "HVX_GetXferDataSize", &HVX_GetXferDataSize); })
        .def_property_readonly("max_frame_size",
                               [](Camera& c) {
                                   return getValue(c, "HVX_GetMaxXferDataSize",
                                                   &HVX_GetMaxXferDataSize);
                               })
        .def_property_readonly("sensor_temperature",
                               [](Camera& c) {
                                   return getValue(c, "HVX_GetSensorTemperature",
                                                   &HVX_GetSensorTemperature);
                               })
        .def_property_readonly(
            "transferring",
            [](Camera& c) { return getValue(c, "HVX_IsXferring", &HVX_IsXferring) != 0; })
        .def("reset_sequence_number",
             [](Camera& c) {
                 c.run("HVX_ResetSequenceNo", [](HVX_HANDLE h) { return HVX_ResetSequenceNo(h); });
             })
        .def("snapshot",
             [](Camera& c) {
                 // Takes the newest frame, then reads the table in force now; decodeFrame gets the
                 // image shape from the frame's own header.
                 const auto frame = grabNewestFrame(c);
                 return decodeFrame(frame.data(), frame.size(), quantization(c));
             })
        .def(
            "stream",
            [](std::shared_ptr<Camera> c, std::size_t buffers) {
                // Takes the owning pointer rather than a reference and moves it into the stream,
                // so the camera stays alive while the stream exists; buffers is passed on
                // unchanged.
                return std::make_shared<FrameStream>(std::move(c), buffers);
            },
            py::arg("buffers") = 256)
        .def(
            "record",
            [](Camera& c, const std::filesystem::path& path, std::uint64_t frames, double seconds) {
                // Exactly one of frames or seconds must be given. frames=100 alone gives false ==
                // true and passes, while giving both, or neither, makes the two sides equal and
                // raises.
                if ((frames == 0) == (seconds <= 0.0)) {
                    raiseError("give either frames or seconds", HVX_ERROR_ARGUMENT);
                }
                RecordOutcome outcome = recordToFile(c, path, frames, seconds);
                // A failure reported in the outcome is raised with the outcome's failed status.
                if (!outcome.error.empty()) {
                    raiseError(outcome.error, outcome.failedStatus);
                }
                // A run that ended without writing a frame is an error too, carrying the stop
                // reason.
                if (outcome.frames == 0) {
                    raiseError("no frame recorded: " + outcome.stopReason, HVX_ERROR_NO_FRAME);
                }
                return outcome;
            },
            py::arg("path"), py::kw_only(), py::arg("frames") = 0, py::arg("seconds") = 0.0);

    // bench/bench_python.py's baseline, not part of the package's interface.
    m.def(
        "_decode_in_callback",
        [](Camera& c, std::uint64_t count, double timeout) {
            const BaselineRun run = decodeInCallback(c, count, timeout);
            // Returns (frames, failed, first sequence, last sequence) as a plain tuple.
            return py::make_tuple(run.frames, run.failed, run.firstSequence, run.lastSequence);
        },
        py::arg("camera"), py::arg("count"), py::arg("timeout"));

    py::class_<DropRow>(m, "DropRow", "One line of a record's drop-frame report.")
        .def_readonly("frame", &DropRow::frame)
        .def_readonly("sequence", &DropRow::sequence)
        .def_readonly("difference", &DropRow::difference)
        .def_readonly("drop", &DropRow::drop)
        .def_readonly("damaged", &DropRow::damaged)
        .def("__iter__",
             [](const DropRow& r) {
                 // Iteration yields the five fields, so a row unpacks like a tuple.
                 return py::iter(
                     py::make_tuple(r.frame, r.sequence, r.difference, r.drop, r.damaged));
             })
        .def("__eq__",
             [](const DropRow& a, const py::object& b) {
                 // Equality goes through that tuple form, so a row equals any iterable with the
                 // same five values in order, including a plain tuple.
                 return py::tuple(py::cast(a)).equal(py::tuple(b));
             })
        .def("__repr__",
             [](const DropRow& r) { return std::string(py::repr(py::tuple(py::cast(r)))); });

    py::class_<ExportOutcome>(m, "ExportResult", "What Record.export() wrote.")
        .def_readonly("output", &ExportOutcome::output)
        .def_readonly("format", &ExportOutcome::format)
        .def_readonly("frames", &ExportOutcome::frames)
        .def_readonly("output_bytes", &ExportOutcome::outputBytes)
        .def_readonly("adjusted", &ExportOutcome::adjusted)
        .def_readonly("dropped_frames", &ExportOutcome::dropped)
        .def_readonly("damaged_frames", &ExportOutcome::damaged)
        .def_readonly("undecodable_frames", &ExportOutcome::undecodable)
        .def_readonly("seconds", &ExportOutcome::seconds)
        .def("__repr__", [](const ExportOutcome& r) {
            return "<hvxlib.ExportResult " + std::to_string(r.frames) + " frames to " +
                   r.output.string() + ">";
        });

    // len() is the frame count, indexing takes an int or a slice, and raw() takes the same
    // negative indices through checkedIndex.
    py::class_<RecordFile>(m, "Record", "A recorded pair of .cih and .mdat files.")
        .def(py::init<const std::filesystem::path&>(), py::arg("path"))
        .def("__len__", &RecordFile::size)
        .def("__getitem__", &recordItem, py::arg("index"))
        .def(
            "raw", [](RecordFile& r, std::int64_t i) { return r.raw(checkedIndex(r, i)); },
            py::arg("index"))
        .def("sequence_numbers", &RecordFile::sequenceNumbers)
        .def("drop_report", &RecordFile::dropReport)
        .def(
            "export",
            [](const RecordFile& r, const std::filesystem::path& output, double fps,
               std::optional<std::uint64_t> first, std::optional<std::uint64_t> last,
               std::uint64_t step, std::optional<std::array<double, 3>> gains,
               std::optional<std::string> format, bool force, const py::object& progress) {
                // The keyword arguments map one to one onto the request; first, last and format
                // stay empty when they are not given.
                ExportRequest request;
                request.output = output;
                request.fps = fps;
                request.first = first;
                request.last = last;
                request.step = step;
                // The three gains are copied only when given; otherwise the request keeps whatever
                // ExportRequest starts with.
                if (gains) {
                    std::copy(gains->begin(), gains->end(), request.gains);
                }
                request.format = std::move(format);
                request.force = force;
                // progress is handed on as the Python object it came in as, None when it is not
                // given.
                return exportRecord(r, request, progress);
            },
            py::arg("output"), py::arg("fps") = 30.0, py::arg("first") = py::none(),
            py::arg("last") = py::none(), py::arg("step") = 1, py::arg("gains") = py::none(),
            py::arg("format") = py::none(), py::arg("force") = false,
            py::arg("progress") = py::none())
        .def_property_readonly("cih_path", &RecordFile::cihPath)
        .def_property_readonly("mdat_path", &RecordFile::mdatPath)
        .def_property_readonly("frame_rate",
                               [](const RecordFile& r) { return r.header().framerate; })
        .def_property_readonly("shutter_fps",
                               [](const RecordFile& r) { return r.header().shutterFps; })
        .def_property_readonly("expose_clocks",
                               [](const RecordFile& r) {
                                   // Expose clocks as (on, off).
                                   return Pair{r.header().exposeOn, r.header().exposeOff};
                               })
        .def_property_readonly("resolution",
                               [](const RecordFile& r) {
                                   // Width first, then height.
                                   return Pair{r.header().width, r.header().height};
                               })
        .def_property_readonly("frame_size",
                               [](const RecordFile& r) { return r.header().frameSize; })
        .def_property_readonly("colour",
                               [](const RecordFile& r) { return r.header().colorType != 0; })
        .def_property_readonly("drop_frames",
                               [](const RecordFile& r) { return r.header().dropFrames; })
        .def_property_readonly("quantization", [](const RecordFile& r) {
            // The header's table is copied into a new one-dimensional uint16 array, so the array
            // does not depend on the Record staying alive.
            const auto& table = *r.header().quantization;
            return py::array_t<std::uint16_t>(py::ssize_t(table.size()), table.data());
        });
}
