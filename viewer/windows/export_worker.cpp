#include "export_worker.h"

#include <QSize>

#include "hvx_camera_decode.h"

ExportWorker::ExportWorker(std::unique_ptr<hvx_export::ExportJob> job, QObject* parent)
    : QThread(parent), job_(std::move(job)) {
    // The cameras' decode lock: the decoder's gains are process-wide, and a
    // live view may decode a colour camera with its own gains meanwhile.
    job_->setDecoder([](std::uint8_t* dst, std::uint32_t width, std::uint32_t height,
                        const std::uint8_t* frame, const std::uint16_t* table, bool colour,
                        const hvx_export::Gains& gains) {
        hvx_camera::QuantizationTable quantization{};
        std::copy(table, table + quantization.size(), quantization.begin());
        const hvx_camera::DecodeTarget target{dst, QSize(int(width), int(height)),
                                              qsizetype(width) * (colour ? 3 : 1), colour};
        return hvx_camera::decodeFrame(
            target, frame, quantization,
            WhiteBalanceGains{float(gains.red), float(gains.green), float(gains.blue)});
    });
}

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
