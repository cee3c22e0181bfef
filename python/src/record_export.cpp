/*
 * Exports a record by turning the Python request into the export library's options, preparing a
 * job with the GIL released, then running it, also with the GIL released. A per-frame callback
 * takes the GIL back to check for Ctrl-C and to call `progress`. An exception from either is
 * stored and raises the atomic cancel flag the job polls. After the run, a stored exception is
 * re-raised before the job's own status is looked at. On success the outcome is copied from the
 * job's result and from the job itself.
 */
#include "record_export.h"

#include <atomic>

#include "errors.h"
#include "hvx_export/export_job.h"

namespace py = pybind11;

namespace hvxpy {

ExportOutcome exportRecord(const RecordFile& record, const ExportRequest& request,
                           const py::object& progress) {
    hvx_export::ExportOptions options;
    options.record = record.cihPath();
    options.output = request.output;
    // A format is only looked up when one was given; a name that sequenceFormatNamed rejects
    // leaves the option empty and is raised as an argument error.
    if (request.format) {
        options.sequenceFormat = hvx_export::sequenceFormatNamed(*request.format);
        if (!options.sequenceFormat) {
            raiseError("format must be \"tiff\" or \"png\", not \"" + *request.format + "\"",
                       HVX_ERROR_ARGUMENT);
        }
    }
    options.first = request.first;
    options.last = request.last;
    options.step = request.step;
    options.fps = request.fps;
    options.gains = hvx_export::Gains{request.gains[0], request.gains[1], request.gains[2]};
    options.force = request.force;

    std::string refusal;
    std::unique_ptr<hvx_export::ExportJob> job;
    {
        py::gil_scoped_release release;
        // prepare can take time, so it runs without the GIL; a refused request comes back as a
        // null job with its reason in `refusal`.
        job = hvx_export::ExportJob::prepare(options, &refusal);
    }
    if (!job) {
        raiseError(refusal, HVX_ERROR_ARGUMENT);
    }

    // After each frame, with the GIL: Ctrl-C and the caller's callback; an
    // exception from either cancels the run and is raised once it stopped.
    std::atomic<bool> cancel{false};
    std::optional<py::error_already_set> raised;
    const auto onFrame = [&](std::uint64_t done, std::uint64_t total) {
        py::gil_scoped_acquire acquire;
        try {
            if (PyErr_CheckSignals() != 0) {
                throw py::error_already_set();
            }
            if (!progress.is_none()) {
                progress(done, total);
            }
        } catch (py::error_already_set& error) {
            // Moving the caught error keeps Python's exception state so it can be restored after
            // the run, once the GIL is held by this thread again.
            raised = std::move(error);
            cancel = true;
        }
    };
    hvx_export::ExportResult result;
    {
        py::gil_scoped_release release;
        result = job->run(onFrame, &cancel);
    }
    // A stored Python exception wins over the run's status, so a cancelled run raises
    // KeyboardInterrupt or the callback's own exception, not "the export stopped".
    if (raised) {
        raised->restore();
        throw py::error_already_set();
    }
    if (result.status != hvx_export::ExportStatus::Done) {
        raiseError(result.error.empty() ? "the export stopped" : result.error, std::nullopt);
    }
    ExportOutcome outcome;
    outcome.output = request.output;
    outcome.format = hvx_export::formatName(job->format());
    outcome.frames = result.written;
    outcome.outputBytes = result.outputBytes;
    outcome.adjusted = job->adjusted();
    outcome.dropped = result.dropped;
    outcome.damaged = result.damaged;
    outcome.undecodable = result.undecodable;
    outcome.seconds = result.seconds;
    return outcome;
}

}  // namespace hvxpy
