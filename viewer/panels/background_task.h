#pragma once
// Runs slow work (a memory save, a capture) on a thread of its own while the
// GUI thread keeps drawing: a modal progress dialog shows how far it got and,
// where the work allows, offers Cancel.
//
// Threads: called on the GUI thread; the work runs on a worker thread and
// reports through TaskProgress only.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QWidget;

struct TaskProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};  // 0: unknown, the dialog shows that it is busy
    std::atomic<bool> cancelRequested{false};
};

// Returns when the work has returned. cancellable: the dialog has a Cancel
// button that sets cancelRequested; the work decides what that means.
void runWithProgress(QWidget* parent, const QString& title, const QString& label, bool cancellable,
                     const std::function<void(TaskProgress&)>& work);
