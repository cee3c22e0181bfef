// HvxCamera's single-frame capture: the newest fetched frame as a one-frame
// .mdat file with its .cih header (the shared record writer), so the viewer
// opens it as a record, and as a PNG picture.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <vector>

#include "arventa/record/record_files.h"
#include "hvx_camera.h"
#include "hvx_camera_decode.h"

namespace {

bool ensureDirectoryOf(const QString& path) {
    const QFileInfo info(path);
    const QString directory = info.dir().path();
    return QDir(directory).exists() || QDir().mkpath(directory);
}

std::filesystem::path localPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

bool HvxCamera::capture(const QString& mdatPath, const QString& pngPath, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    // Copied under the state lock; the files are written without it, so the
    // live view and the overlay go on meanwhile.
    std::vector<std::uint8_t> frame;
    std::uint32_t delivered = 0;
    QSize size;
    hvx_camera::QuantizationTable table{};
    WhiteBalanceGains gains;
    bool colour = false;
    arventa::record::CihHeader header;
    {
        std::lock_guard state(stateLock_);
        if (transferBuffer_ == nullptr || transfer_.size == 0) {
            return fail(QStringLiteral("no live frame available"));
        }
        if (resolution_.width() <= 0 || resolution_.height() <= 0) {
            return fail(QStringLiteral("invalid resolution"));
        }
        if (!decodeTable_) {
            return fail(QStringLiteral("quantization table is not ready"));
        }
        // One frame of the transfer size, zero beyond the delivered data.
        const std::uint32_t block = transferSize_ != 0 ? transferSize_ : transfer_.size;
        delivered = std::min(transfer_.size, transferCapacity_);
        frame.assign(std::max(block, delivered), 0);
        std::copy_n(transferBuffer_.get(), delivered, frame.begin());
        size = resolution_;
        table = *decodeTable_;
        gains = gains_;
        colour = imageFormat_ == 3;
        header = recordHeader();
        header.frameSize = block;
        header.frameCount = 1;
    }
    if (!ensureDirectoryOf(mdatPath) || !ensureDirectoryOf(pngPath)) {
        return fail(QStringLiteral("failed to create capture directory"));
    }

    std::string why;
    auto writer = arventa::record::MdatWriter::create(localPath(mdatPath), header.frameSize, &why);
    if (writer == nullptr) {
        return fail(
            QStringLiteral("failed to open capture.mdat (%1)").arg(QString::fromStdString(why)));
    }
    if (!writer->write(frame.data(), delivered) || !writer->close()) {
        return fail(QStringLiteral("failed to write capture.mdat (%1)")
                        .arg(QString::fromStdString(writer->error())));
    }
    // The header beside it makes the capture a record the viewer opens.
    if (!arventa::record::writeCihFile(arventa::record::cihPathFor(localPath(mdatPath)), header,
                                       &why)) {
        return fail(
            QStringLiteral("failed to write capture.cih (%1)").arg(QString::fromStdString(why)));
    }

    QImage image(size, colour ? QImage::Format_BGR888 : QImage::Format_Grayscale8);
    if (image.isNull()) {
        return fail(QStringLiteral("failed to allocate capture image"));
    }
    const hvx_camera::DecodeTarget target{image.bits(), image.size(), image.bytesPerLine(), colour};
    if (hvx_camera::decodeFrame(target, frame.data(), table, gains) != HVX_SUCCEEDED) {
        return fail(QStringLiteral("failed to decode capture frame"));
    }
    if (!image.save(pngPath, "PNG")) {
        return fail(QStringLiteral("failed to write capture.png"));
    }
    return true;
}
