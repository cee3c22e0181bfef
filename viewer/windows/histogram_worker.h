#pragma once
// Computes histograms off the GUI thread. Only the newest picture waits: a
// picture handed over while another waits replaces it, so a slow computation
// skips pictures instead of queueing them.
//
// Threads: submit() and the destructor on the owner's thread (the GUI
// thread); computed() is emitted on the worker thread and reaches GUI
// receivers queued.

#include <QImage>
#include <QObject>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "histogram.h"

class HistogramWorker : public QObject {
    Q_OBJECT

  public:
    explicit HistogramWorker(QObject* parent = nullptr);
    // Drops the waiting picture and joins the thread after its current one.
    ~HistogramWorker() override;
    HistogramWorker(const HistogramWorker&) = delete;
    HistogramWorker& operator=(const HistogramWorker&) = delete;

    // `grey` counts a grey picture delivered as RGB as one channel.
    // `generation` comes back with the result so that the receiver can drop
    // results of pictures it no longer shows.
    void submit(const QImage& image, bool grey, int generation);

  signals:
    void computed(int generation, const Histogram& histogram);

  private:
    struct Job {
        QImage image;
        bool grey = false;
        int generation = 0;
    };
    void run();

    // Guards the two members below.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;  // mutex_
    bool stopping_ = false;       // mutex_
    std::thread thread_;
};
