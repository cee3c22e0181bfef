#pragma once
// "Export": writes a recorded file's frames as a TIFF or PNG sequence or as
// a video through the export library hvx uses. The dialog proposes the
// file's playback range, a format (from the output's extension, or a folder
// for a sequence), the playback rate and the gains; "Export" runs the job on
// an ExportWorker behind a progress dialog whose Cancel removes the partial
// output. The dialog copies what it needs from the file at construction and
// keeps no device.
//
// Threads: GUI thread.

#include <QDialog>
#include <QString>

#include <memory>

#include "hvx_export/export_job.h"

class ExportWorker;
class IDevice;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QSpinBox;

class ExportDialog : public QDialog {
    Q_OBJECT

  public:
    // `file` is a recorded file (a device with the playback feature).
    ExportDialog(IDevice* file, QWidget* parent = nullptr);
    ~ExportDialog() override;

    // Opens the dialog for the current device when it is a recorded file;
    // false (with a warning) otherwise.
    static bool exportCurrentFile(QWidget* parent);

    QLineEdit* outputEdit() const { return output_; }
    QComboBox* formatBox() const { return format_; }
    QSpinBox* firstBox() const { return first_; }
    QSpinBox* lastBox() const { return last_; }
    QSpinBox* stepBox() const { return step_; }
    QDoubleSpinBox* fpsBox() const { return fps_; }
    QPushButton* exportButton() const { return export_; }
    // While an export runs; null otherwise.
    ExportWorker* worker() const { return worker_.get(); }
    QProgressDialog* progressDialog() const { return progress_; }

    // The export the fields ask for.
    hvx_export::ExportOptions options() const;

  signals:
    // A worker is about to start (it has not run yet).
    void exportStarted(ExportWorker* worker);
    // An export ended (done, failed or cancelled), after its message.
    void exportFinished(const hvx_export::ExportResult& result);

  public slots:
    // Checks the fields and the output (asking before replacing one), then
    // starts the export; false when it did not start.
    bool startExport();

  private slots:
    void browse();
    void outputEdited();
    void formatChosen();
    void workerFinished();

  private:
    const QString cihPath_;
    const bool colour_;
    QLineEdit* output_ = nullptr;
    QComboBox* format_ = nullptr;
    QSpinBox* first_ = nullptr;
    QSpinBox* last_ = nullptr;
    QSpinBox* step_ = nullptr;
    QDoubleSpinBox* fps_ = nullptr;
    QDoubleSpinBox* gains_[3] = {};
    QPushButton* export_ = nullptr;
    QProgressDialog* progress_ = nullptr;  // child, while an export runs
    std::unique_ptr<ExportWorker> worker_;
};
