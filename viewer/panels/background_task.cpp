/*
 * Shows a modal progress dialog while a worker thread runs the work, and a nested event loop keeps
 * the GUI thread drawing. Every 30 ms a timer copies TaskProgress into the dialog, passes Cancel
 * on as cancelRequested, and quits the loop once the worker has set finished. The worker is joined
 * after the loop, so the locals it uses by reference outlive it.
 */
#include "background_task.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include <thread>

namespace {

constexpr int kSteps = 1000;
constexpr int kRefreshMs = 30;

}  // namespace

void runWithProgress(QWidget* parent, const QString& title, const QString& label, bool cancellable,
                     const std::function<void(TaskProgress&)>& work) {
    TaskProgress progress;
    QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, kSteps, parent);
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoClose(false);
    // Without these two settings the dialog would hide or reset itself when its value reaches the
    // maximum.
    dialog.setAutoReset(false);
    if (!cancellable) {
        dialog.setCancelButton(nullptr);
    }
    dialog.setMinimumDuration(0);
    dialog.setValue(0);

    std::atomic<bool> finished{false};
    QEventLoop loop;
    QTimer refresh;
    refresh.setInterval(kRefreshMs);
    QObject::connect(&refresh, &QTimer::timeout, &loop, [&] {
        const std::uint64_t total = progress.total;
        if (total == 0) {
            dialog.setRange(0, 0);  // busy
        } else {
            dialog.setRange(0, kSteps);
            dialog.setValue(int(progress.done * kSteps / total));
        }
        if (dialog.wasCanceled()) {
            progress.cancelRequested = true;
        }
        if (finished) {
            loop.quit();
        }
    });
    std::thread worker([&] {
        work(progress);
        finished = true;
    });
    refresh.start();
    loop.exec();
    worker.join();
}
