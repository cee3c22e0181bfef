/*
 * Runs one worker thread that sleeps on a condition variable until a job is pending or stop is
 * set. It takes the job under the mutex, computes the histogram unlocked and emits the result with
 * the job's generation. submit() overwrites any job not yet taken, and the destructor sets the
 * stop flag and joins.
 */
#include "histogram_worker.h"

HistogramWorker::HistogramWorker(QObject* parent) : QObject(parent) {
    thread_ = std::thread([this] { run(); });
}

HistogramWorker::~HistogramWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    thread_.join();
}

void HistogramWorker::submit(const QImage& image, bool grey, int generation) {
    {
        std::lock_guard lock(mutex_);
        pending_ = Job{image, grey, generation};
    }
    wake_.notify_one();
}

void HistogramWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // The predicate is checked under the lock before sleeping, so a notify sent before the
            // wait is not lost; the stop flag is tested first, so stopping wins over a waiting
            // job.
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            if (stopping_) {
                return;
            }
            job = std::move(*pending_);
            pending_.reset();
        }
        // Conversion happens only when asked and needed; a picture already in Grayscale8 is used
        // as it is.
        const bool convert = job.grey && job.image.format() != QImage::Format_Grayscale8;
        const Histogram histogram = computeHistogram(
            convert ? job.image.convertToFormat(QImage::Format_Grayscale8) : job.image);
        // No lock held: the receiver may submit again.
        emit computed(job.generation, histogram);
    }
}
