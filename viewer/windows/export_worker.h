#pragma once
// Runs one prepared export off the GUI thread. progressed() reaches the GUI
// thread queued; cancel() may be called from any thread and makes the job
// stop before its next frame and remove its partial output.
//
// Threads: constructed, started and destroyed on the GUI thread; run() on
// the worker thread; result() read after finished().

#include <QThread>

#include <atomic>
#include <memory>

#include "hvx_export/export_job.h"

class ExportWorker : public QThread {
    Q_OBJECT

  public:
    ExportWorker(std::unique_ptr<hvx_export::ExportJob> job, QObject* parent = nullptr);
    // Cancels and waits for the worker.
    ~ExportWorker() override;

    const hvx_export::ExportJob& job() const { return *job_; }
    // Valid once finished() was emitted.
    const hvx_export::ExportResult& result() const { return result_; }

  signals:
    void progressed(qulonglong done, qulonglong total);

  public slots:
    void cancel() { cancel_ = true; }

  protected:
    void run() override;

  private:
    // Owned by the worker thread while it runs.
    std::unique_ptr<hvx_export::ExportJob> job_;
    hvx_export::ExportResult result_;
    std::atomic<bool> cancel_{false};
};
