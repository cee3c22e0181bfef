/*
 * Runs the prepared job on the worker thread, turns its progress callback into progressed() and
 * hands it the cancel flag.
 */
#include "export_worker.h"

ExportWorker::ExportWorker(std::unique_ptr<hvx_export::ExportJob> job, QObject* parent)
    : QThread(parent), job_(std::move(job)) {}

ExportWorker::~ExportWorker() {
    cancel();
    wait();
}

void ExportWorker::run() {
    result_ = job_->run(
        [this](std::uint64_t done, std::uint64_t total) {
            emit progressed(qulonglong(done), qulonglong(total));
        },
        &cancel_);
}
