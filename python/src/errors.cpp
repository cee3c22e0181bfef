/*
 * Turns HVXLIB failures into Python exceptions built by hvxlib._errors.make_error, and starts the
 * SDK with the GIL released, treating an already-started SDK as success.
 */
#include "errors.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace hvxpy {

void raiseError(const std::string& message, std::optional<HVX_STATUS> status) {
    py::object make = py::module_::import("hvxlib._errors").attr("make_error");
    py::object error = status ? make(message, *status) : make(message, py::none());
    // Raised under the exact type make_error chose.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

void initializeSdk() {
    HVX_STATUS status;
    {
        py::gil_scoped_release release;
        status = HVX_Initialize();
    }
    if (status != HVX_ERROR_ALREADY_INITIALIZED) {
        check(status, "HVX_Initialize");
    }
}

}  // namespace hvxpy
