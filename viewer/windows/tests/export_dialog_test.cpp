// The export dialog offscreen, on records of the virtual camera's frames
// decoded through the real HVXLIB: it proposes the file's playback range,
// exports it, and a Cancel midway leaves no output.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "device_controller.h"
#include "export_dialog.h"
#include "export_worker.h"
#include "prompt_recorder.h"
#include "test_record.h"
#include "video_reader.h"

// Registers ExportResult with Qt's meta-type system, so that the QSignalSpy can keep the
// exportFinished argument in a QVariant and finishedResult can read it back with
// value<ExportResult>().
Q_DECLARE_METATYPE(hvx_export::ExportResult)

namespace {

namespace fs = std::filesystem;
using hvx_export::ExportResult;
using hvx_export::ExportStatus;
using hvx_export::OutputFormat;

// Each test gets its own temporary folder, which holds both the written record and the export
// output, and a PromptRecorder whose messages collect what the dialog reports; cih keeps the path
// of the record that openRecord wrote.
struct ExportDialogTest : ::testing::Test {
    QTemporaryDir folder;
    PromptRecorder prompts;
    fs::path cih;

    // Destroying the DeviceController singleton before and after each test keeps a device opened
    // by one test from being found by the next.
    void SetUp() override { DeviceController::destroyInstance(); }
    void TearDown() override { DeviceController::destroyInstance(); }

    // Writes a record of the given frame count into the temporary folder and opens it as a File
    // device named by its own path. A failed open is only an expectation failure here, so the
    // returned device can be null and each caller asserts on it.
    IDevice* openRecord(int frames) {
        export_test::RecordSpec spec;
        spec.frames = frames;
        cih = export_test::writeRecord(fs::path(folder.path().toStdString()), spec);
        const QString name = QString::fromStdString(cih.string());
        EXPECT_TRUE(DeviceController::instance()->openDevice(DeviceType::File, name));
        return DeviceController::instance()->device(name);
    }
    fs::path inFolder(const char* name) const {
        return fs::path(folder.path().toStdString()) / name;
    }
    // Waits up to 60 seconds for exactly one exportFinished emission. If none came, it returns a
    // default ExportResult instead of reading an empty spy, so the caller's status check fails
    // cleanly.
    static ExportResult finishedResult(QSignalSpy& finished) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 60'000));
        return finished.isEmpty() ? ExportResult{} : finished.first().first().value<ExportResult>();
    }
};

}  // namespace

// On a 12-frame record with playback range 4..8, the dialog proposes first 4 and last 8 and starts
// on Tiff; typing a name that ends in .mkv switches the format to Ffv1.
TEST_F(ExportDialogTest, ExportsThePlaybackRangeItProposesToTheVideoItsNameAsksFor) {
    IDevice* file = openRecord(12);
    ASSERT_NE(file, nullptr);
    file->setPlaybackRange(4, 8);
    ExportDialog dialog(file);
    EXPECT_EQ(dialog.firstBox()->value(), 4);
    EXPECT_EQ(dialog.lastBox()->value(), 8);
    EXPECT_EQ(dialog.formatBox()->currentData().toInt(), int(OutputFormat::Tiff));

    const fs::path video = inFolder("clip.mkv");
    // The field is cleared and then typed into with keyClicks, so the dialog reacts to the edits
    // as a user's typing would make them, and the format follows the name.
    dialog.outputEdit()->clear();
    QTest::keyClicks(dialog.outputEdit(), QString::fromStdString(video.string()));
    EXPECT_EQ(dialog.formatBox()->currentData().toInt(), int(OutputFormat::Ffv1));

    // Registration has to come before the spy connects, because the spy stores each emitted
    // argument as a QVariant.
    qRegisterMetaType<ExportResult>();
    QSignalSpy finished(&dialog, &ExportDialog::exportFinished);
    dialog.exportButton()->click();
    const ExportResult result = finishedResult(finished);
    ASSERT_EQ(result.status, ExportStatus::Done) << result.error;

    // The inclusive range 4..8 yields 5 pictures, and picture i must equal frame 4 + i of the
    // record as decoded from the record itself.
    const auto read = export_test::readVideo(video);
    ASSERT_TRUE(read.opened);
    ASSERT_EQ(read.pictures.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(read.pictures[std::size_t(i)] == export_test::decodedFrame(cih, 4 + i))
            << "frame " << 4 + i;
    }
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_TRUE(prompts.messages.back().text.startsWith(QStringLiteral("Exported 5 frames")))
        << prompts.messages.back().text.toStdString();
}

// A 30-frame export into a frames folder is cancelled after three frames; the result must say
// Cancelled with 3 written, the folder must not exist at all, and the dialog must have let go of
// its worker.
TEST_F(ExportDialogTest, CancelMidwayRemovesThePartialOutput) {
    IDevice* file = openRecord(30);
    ASSERT_NE(file, nullptr);
    ExportDialog dialog(file);
    const fs::path frames = inFolder("frames");
    dialog.outputEdit()->setText(QString::fromStdString(frames.string()));

    // The user presses Cancel once three frames are out: the worker waits
    // until the press has reached it, so the export is surely midway.
    QObject::connect(&dialog, &ExportDialog::exportStarted, [&](ExportWorker* worker) {
        // The progress dialog is taken when exportStarted fires, so the lambda below captures the
        // dialog that this export shows.
        QProgressDialog* progress = dialog.progressDialog();
        // DirectConnection runs the lambda on the thread that emits progressed.
        // BlockingQueuedConnection then runs the click on the progress dialog's thread and holds
        // the emitter until the click has run, so the cancel lands before the fourth frame. Qt
        // deadlocks on this if both threads are the same.
        QObject::connect(
            worker, &ExportWorker::progressed, worker,
            [progress](qulonglong done, qulonglong) {
                // Only the third report presses Cancel, which is why written must come back as
                // exactly 3.
                if (done == 3) {
                    QMetaObject::invokeMethod(
                        progress, [progress] { progress->findChild<QPushButton*>()->click(); },
                        Qt::BlockingQueuedConnection);
                }
            },
            Qt::DirectConnection);
    });
    qRegisterMetaType<ExportResult>();
    QSignalSpy finished(&dialog, &ExportDialog::exportFinished);
    // startExport is called directly, not through the button, and its return value says whether
    // the export began.
    ASSERT_TRUE(dialog.startExport());
    const ExportResult result = finishedResult(finished);

    EXPECT_EQ(result.status, ExportStatus::Cancelled);
    EXPECT_EQ(result.written, 3u);
    // Checking the folder itself, not single files, shows that the partial output was removed as a
    // whole.
    EXPECT_FALSE(fs::exists(frames));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_TRUE(prompts.messages.back().text.contains(QStringLiteral("cancelled")));
    EXPECT_EQ(dialog.worker(), nullptr);
}
