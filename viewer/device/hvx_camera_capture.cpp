// HvxCamera's single-frame capture: the newest fetched frame as a one-frame
// .mdat file (the shared record writer) and as a PNG picture.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>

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
    const auto fail = [error](const char* reason) {
        if (error != nullptr) {
            *error = QString::fromLatin1(reason);
        }
        return false;
    };
    std::lock_guard state(stateLock_);
    if (transferBuffer_ == nullptr || transfer_.size == 0) {
        return fail("no live frame available");
    }
    if (resolution_.width() <= 0 || resolution_.height() <= 0) {
        return fail("invalid resolution");
    }
    if (!decodeTable_) {
        return fail("quantization table is not ready");
    }
    if (!ensureDirectoryOf(mdatPath) || !ensureDirectoryOf(pngPath)) {
        return fail("failed to create capture directory");
    }

    // One frame of the transfer size, zero beyond the delivered data.
    const std::uint32_t block = transferSize_ != 0 ? transferSize_ : transfer_.size;
    const std::uint32_t delivered = std::min(transfer_.size, transferCapacity_);
    std::string why;
    auto writer = arventa::record::MdatWriter::create(localPath(mdatPath), block, &why);
    if (writer == nullptr) {
        return fail("failed to open capture.mdat");
    }
    if (!writer->write(transferBuffer_.get(), delivered) || !writer->close()) {
        return fail("failed to write capture.mdat");
    }

    const bool colour = imageFormat_ == 3;
    QImage image(resolution_, colour ? QImage::Format_BGR888 : QImage::Format_Grayscale8);
    if (image.isNull()) {
        return fail("failed to allocate capture image");
    }
    const hvx_camera::DecodeTarget target{image.bits(), image.size(), image.bytesPerLine(), colour};
    if (hvx_camera::decodeFrame(target, transferBuffer_.get(), *decodeTable_, gains_) !=
        HVX_SUCCEEDED) {
        return fail("failed to decode capture frame");
    }
    if (!image.save(pngPath, "PNG")) {
        return fail("failed to write capture.png");
    }
    return true;
}
