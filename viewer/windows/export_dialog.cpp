/*
 * Builds the export form from a recorded file, keeps the format box and the output path in step,
 * turns the fields into export options and runs the prepared job on an ExportWorker behind a
 * progress dialog. The constructor reads the file's path, frame count, playback range, rate and
 * white balance once, so later steps read only the widgets. formatChosen puts the chosen format's
 * suffix on the path, and outputEdited picks a format from a typed or browsed path. Each of the
 * two is wired to a signal that only user actions emit, so neither one's change sets off the
 * other. startExport owns the worker until workerFinished hands it to deleteLater and reports the
 * result.
 */
#include "export_dialog.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "device_controller.h"
#include "export_worker.h"
#include "idevice.h"
#include "user_prompts.h"

using hvx_export::OutputFormat;

namespace {

// Window title of the dialog, its progress dialog and every message box it raises.
const QString kTitle = QStringLiteral("Export");

// Pairs a format with its text in the box and the suffix its output path takes.
struct FormatEntry {
    OutputFormat format;
    const char* text;
    const char* suffix;  // empty for a folder
};
// The order here is the order of the box, so TIFF, the first entry, is selected at the start and
// matches the default folder output.
constexpr FormatEntry kFormats[] = {
    {OutputFormat::Tiff, "TIFF sequence (folder)", ""},
    {OutputFormat::Png, "PNG sequence (folder)", ""},
    {OutputFormat::Ffv1, "FFV1 video, lossless (.mkv)", ".mkv"},
    {OutputFormat::H264, "H.264 video (.mp4)", ".mp4"},
    {OutputFormat::Mjpeg, "Motion JPEG video (.avi)", ".avi"},
};

// QFile::encodeName gives the path's bytes in the local file-name encoding, so names outside ASCII
// reach the filesystem path as the file system stores them.
std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The path without a video suffix: the stem a format's suffix goes onto.
QString withoutVideoSuffix(const QString& path) {
    // Only the first matching suffix is removed, and folder entries, which have no suffix, are
    // skipped. For example "/d/run.MP4" gives "/d/run", and "/d/run_frames" comes back unchanged.
    for (const FormatEntry& entry : kFormats) {
        const QString suffix = QString::fromLatin1(entry.suffix);
        if (!suffix.isEmpty() && path.endsWith(suffix, Qt::CaseInsensitive)) {
            return path.left(path.size() - suffix.size());
        }
    }
    return path;
}

}  // namespace

// colour_ decides only whether the gain boxes can be edited.
ExportDialog::ExportDialog(IDevice* file, QWidget* parent)
    : QDialog(parent), cihPath_(file->name()), colour_(file->imageFormat() == 3) {
    setWindowTitle(kTitle);
    auto* form = new QFormLayout();

    format_ = new QComboBox(this);
    for (const FormatEntry& entry : kFormats) {
        format_->addItem(QString::fromLatin1(entry.text), int(entry.format));
    }
    form->addRow(QStringLiteral("Format"), format_);

    auto* outputRow = new QHBoxLayout();
    const QFileInfo cih(cihPath_);
    // Proposes a folder next to the record and named after it: "/data/run.cih" gives
    // "/data/run_frames". completeBaseName drops only the last suffix.
    output_ = new QLineEdit(
        cih.absolutePath() + QLatin1Char('/') + cih.completeBaseName() + QStringLiteral("_frames"),
        this);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    outputRow->addWidget(output_);
    outputRow->addWidget(browse);
    form->addRow(QStringLiteral("Output"), outputRow);

    // With 100 frames the boxes span 0..99. A file with no frames gives -1, which is clamped to a
    // 0..0 range so the boxes stay valid.
    const int lastFrame = int(file->frameCount()) - 1;
    const PlaybackRange range = file->playbackRange();
    first_ = new QSpinBox(this);
    last_ = new QSpinBox(this);
    for (QSpinBox* box : {first_, last_}) {
        box->setRange(0, std::max(lastFrame, 0));
    }
    // QSpinBox clamps these values into the range set above, so a playback range that runs past
    // the last frame is cut at it.
    first_->setValue(int(range.start));
    last_->setValue(int(range.end));
    form->addRow(QStringLiteral("First frame"), first_);
    form->addRow(QStringLiteral("Last frame"), last_);
    step_ = new QSpinBox(this);
    // A one-frame file has lastFrame 0, and max(0, 1) still gives the step the range 1..1.
    step_->setRange(1, std::max(lastFrame, 1));
    form->addRow(QStringLiteral("Every n-th frame"), step_);

    fps_ = new QDoubleSpinBox(this);
    fps_->setRange(0.1, 100000.0);
    fps_->setDecimals(2);
    // The video rate starts at 30 and not at the recorded rate; the tool tip shows the recorded
    // rate.
    fps_->setValue(30.0);
    fps_->setSuffix(QStringLiteral(" frames/s"));
    fps_->setToolTip(
        QStringLiteral("Playback rate of a video; recorded at %1 frames/s").arg(file->frameRate()));
    form->addRow(QStringLiteral("Playback rate"), fps_);

    auto* gainsRow = new QHBoxLayout();
    const WhiteBalanceGains gains = file->whiteBalance();
    const float proposed[3] = {gains.r, gains.g, gains.b};
    // The gains start from the file's white balance. The boxes can be edited only for a colour
    // file, but options() reads all three either way.
    for (int i = 0; i < 3; ++i) {
        gains_[i] = new QDoubleSpinBox(this);
        gains_[i]->setRange(0.05, 16.0);
        gains_[i]->setSingleStep(0.05);
        gains_[i]->setValue(proposed[i]);
        gains_[i]->setEnabled(colour_);
        gainsRow->addWidget(gains_[i]);
    }
    form->addRow(QStringLiteral("Gains R, G, B"), gainsRow);

    auto* buttons = new QHBoxLayout();
    export_ = new QPushButton(QStringLiteral("Export"), this);
    // As the default button, Export is also triggered by Enter in the output field.
    export_->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addStretch();
    buttons->addWidget(export_);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &ExportDialog::browse);
    // textEdited fires only on user edits and not on setText, so formatChosen rewriting the path
    // does not come back here.
    connect(output_, &QLineEdit::textEdited, this, &ExportDialog::outputEdited);
    // activated fires only when the user chooses, so the index changes made in outputEdited do not
    // rewrite the path.
    connect(format_, &QComboBox::activated, this, &ExportDialog::formatChosen);
    connect(export_, &QPushButton::clicked, this, &ExportDialog::startExport);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

ExportDialog::~ExportDialog() = default;  // a running worker is cancelled and waited for

// Returns at once after open(): the dialog is window-modal and not run in a nested loop, and it
// deletes itself when closed.
bool ExportDialog::exportCurrentFile(QWidget* parent) {
    IDevice* device = DeviceController::instance()->currentDevice();
    if (device == nullptr || !device->hasFeature(DeviceFeature::Playback)) {
        prompts::warning(parent, kTitle, QStringLiteral("Select the view of a recorded file."));
        return false;
    }
    auto* dialog = new ExportDialog(device, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return true;
}

hvx_export::ExportOptions ExportDialog::options() const {
    hvx_export::ExportOptions options;
    options.record = localPath(cihPath_);
    options.output = localPath(output_->text().trimmed());
    const auto format = OutputFormat(format_->currentData().toInt());
    // sequenceFormat is set only for the folder formats. A video choice reaches the options only
    // as the suffix that formatChosen put on the output path.
    if (!hvx_export::isVideo(format)) {
        options.sequenceFormat = format;
    }
    options.first = std::uint64_t(first_->value());
    options.last = std::uint64_t(last_->value());
    options.step = std::uint64_t(step_->value());
    options.fps = fps_->value();
    options.gains = {gains_[0]->value(), gains_[1]->value(), gains_[2]->value()};
    return options;
}

void ExportDialog::browse() {
    const QString chosen = prompts::saveFileName(
        this, kTitle, output_->text(),
        QStringLiteral("Video (*.mkv *.mp4 *.avi);;Folder for a TIFF or PNG sequence (*)"));
    // A cancelled file dialog gives an empty name and leaves the field alone. setText emits no
    // textEdited, so outputEdited is called by hand.
    if (!chosen.isEmpty()) {
        output_->setText(chosen);
        outputEdited();
    }
}

void ExportDialog::outputEdited() {
    // A video suffix picks its format; a folder keeps a sequence format.
    std::string ignored;
    const auto format = hvx_export::formatFor(localPath(output_->text()), std::nullopt, &ignored);
    const auto current = OutputFormat(format_->currentData().toInt());
    const QSignalBlocker quiet(format_);
    if (format && hvx_export::isVideo(*format)) {
        format_->setCurrentIndex(format_->findData(int(*format)));
    } else if (hvx_export::isVideo(current)) {
        format_->setCurrentIndex(format_->findData(int(OutputFormat::Tiff)));
    }
}

void ExportDialog::formatChosen() {
    const auto format = OutputFormat(format_->currentData().toInt());
    // The old video suffix is stripped before the new one is added. "/d/run.mp4" becomes "/d/run"
    // when PNG is chosen and "/d/run.mkv" when FFV1 is chosen.
    QString path = withoutVideoSuffix(output_->text().trimmed());
    for (const FormatEntry& entry : kFormats) {
        if (entry.format == format) {
            path += QString::fromLatin1(entry.suffix);
        }
    }
    output_->setText(path);
}

bool ExportDialog::startExport() {
    // A running export blocks a second one. The disabled button stops clicks; this check stops
    // direct calls of the slot.
    if (worker_) {
        return false;
    }
    hvx_export::ExportOptions options = this->options();
    std::string refusal;
    auto job = hvx_export::ExportJob::prepare(options, &refusal);
    // A refusal for an existing output is recognised by the end of its message. Only then is the
    // user asked, and a yes repeats prepare with force set.
    if (!job && QString::fromStdString(refusal).endsWith(QStringLiteral("already exists"))) {
        const auto answer = prompts::question(
            this, kTitle, QStringLiteral("%1.\nReplace it?").arg(QString::fromStdString(refusal)),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Yes) {
            return false;
        }
        options.force = true;
        job = hvx_export::ExportJob::prepare(options, &refusal);
    }
    // Also reached when the forced second prepare is refused.
    if (!job) {
        qDebug().noquote() << "[FAIL] export :" << QString::fromStdString(refusal);
        prompts::warning(this, kTitle,
                         QStringLiteral("Cannot export.\n%1").arg(QString::fromStdString(refusal)));
        return false;
    }

    // The progress dialog's range is an int, so the frame count is narrowed to one.
    const auto total = int(job->frameCount());
    worker_ = std::make_unique<ExportWorker>(std::move(job));
    progress_ = new QProgressDialog(QStringLiteral("Exporting %1 frames to %2...")
                                        .arg(total)
                                        .arg(QDir::toNativeSeparators(output_->text().trimmed())),
                                    QStringLiteral("Cancel"), 0, total, this);
    progress_->setWindowTitle(kTitle);
    // Window-modal with no delay, so it appears at once and blocks the dialog while the export
    // runs.
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(0);
    // It neither closes nor resets at the maximum, so the bar stays full until workerFinished
    // deletes it.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    // The cancel flag is atomic, so it can be set here while the job runs on the worker thread.
    connect(progress_, &QProgressDialog::canceled, worker_.get(), &ExportWorker::cancel);
    // progressed is emitted on the worker thread. With progress_ as context, the lambda runs
    // queued on the GUI thread. The total is ignored because the range was already set from
    // frameCount.
    connect(worker_.get(), &ExportWorker::progressed, progress_,
            [this](qulonglong done, qulonglong) { progress_->setValue(int(done)); });
    // finished is emitted on the worker thread and delivered queued to this GUI-thread object.
    connect(worker_.get(), &QThread::finished, this, &ExportDialog::workerFinished);
    export_->setEnabled(false);
    // Emitted before start() so a receiver can connect to the worker before its first signal.
    emit exportStarted(worker_.get());
    worker_->start();
    return true;
}

void ExportDialog::workerFinished() {
    // finished comes just before the thread ends. Waiting makes sure run() has returned before
    // result() is read.
    worker_->wait();
    // A copy, because the worker is passed to deleteLater below.
    const hvx_export::ExportResult result = worker_->result();
    const QString output = QDir::toNativeSeparators(output_->text().trimmed());
    // Queued signals of the finished worker may still be on their way.
    worker_.release()->deleteLater();
    // Drops the progress dialog's remaining connections to this dialog before the progress dialog
    // is deleted.
    progress_->disconnect(this);
    progress_->deleteLater();
    progress_ = nullptr;
    // worker_ is already null here, so the re-enabled button can start another export.
    export_->setEnabled(true);

    switch (result.status) {
        case hvx_export::ExportStatus::Done:
            qDebug().noquote() << "[SUCCESS] export :" << output << result.written << "frames";
            prompts::information(
                this, kTitle,
                QStringLiteral("Exported %1 frames to %2 in %3 s.\nDropped frames: %4, damaged "
                               "frames: %5 (exported as they are).")
                    .arg(result.written)
                    .arg(output)
                    .arg(result.seconds, 0, 'f', 1)
                    .arg(result.dropped)
                    .arg(result.damaged));
            break;
        case hvx_export::ExportStatus::Cancelled:
            qDebug().noquote() << "[INFO] export canceled :" << output;
            prompts::information(
                this, kTitle, QStringLiteral("Export cancelled; the partial output was removed."));
            break;
        case hvx_export::ExportStatus::Failed:
            qDebug().noquote() << "[FAIL] export :" << QString::fromStdString(result.error);
            prompts::warning(this, kTitle,
                             QStringLiteral("Export failed.\n%1\nThe partial output was removed.")
                                 .arg(QString::fromStdString(result.error)));
            break;
    }
    // Emitted for every outcome, after the message for that outcome.
    emit exportFinished(result);
}
