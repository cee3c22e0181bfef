// HvxCamera through the real HVXLIB and transports, against virtual network
// cameras on loopback and the virtual USB camera: opening, the caches and the
// pause guard, live frames, capture, suspension for a device search.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <thread>

#include "HVXLIB.h"
#include "hvx_camera.h"
#include "hvx_camera_test_support.h"
#include "movie_file.h"
#include "viewer_types.h"

using namespace camera_test;

namespace {

// Fixture for the network camera tests; it can start a colour simulator or one with injected
// faults. camera_ is declared last, so it closes before the simulator stops and before folder_ and
// log_ go away.
class NetworkHvxCamera : public ::testing::Test {
  protected:
    void open(int lastOctet, bool colour = false, netsim::FaultOptions faults = {}) {
        address_ = loopback(83, lastOctet);
        simulator_ = startNetworkCamera(address_, colour, faults);
        ASSERT_TRUE(simulator_);
        camera_ = std::make_unique<HvxCamera>(networkName(address_), 0);
        ASSERT_TRUE(camera_->isOpen());
    }

    // What the live thread does: fetch and decode with the device lock held.
    QImage liveFrame(QImage::Format format) {
        // The image matches the camera's current resolution, and it is zero-filled so any pixel
        // the read leaves untouched stays black.
        const QSize size = camera_->resolution();
        QImage image(size, format);
        image.fill(0);
        std::lock_guard device(camera_->deviceLock());
        camera_->readLiveFrame(image.bits(), size);
        return image;
    }

    // Both a streaming flag and a positive measured rate are required, so the callers know that
    // frames are really arriving.
    void startStreamingAndWaitForFrames() {
        camera_->startStreaming();
        ASSERT_TRUE(camera_->isStreaming());
        ASSERT_TRUE(waitUntil([this] { return camera_->measuredFps() > 0.0; }));
    }

    DebugLines log_;
    QTemporaryDir folder_;
    std::uint32_t address_ = 0;
    std::unique_ptr<netsim::VirtualCamera> simulator_;
    std::unique_ptr<HvxCamera> camera_;
};

TEST_F(NetworkHvxCamera, OpensAndReadsTheCamera) {
    open(2);
    // Detection found exactly the one simulated camera on this address.
    EXPECT_TRUE(log_.contains(QStringLiteral("detected device count : 1")));
    EXPECT_TRUE(log_.contains(QStringLiteral("[SUCCESS] HVX_OpenDevice2")));
    // Nothing fails but the expose delay, which this camera does not have.
    EXPECT_EQ(log_.count(QStringLiteral("[FAIL]")),
              log_.count(QStringLiteral("[FAIL] HVX_GetExposeDelay : 26")))
        << log_.lines().join('\n').toStdString();

    EXPECT_EQ(camera_->cameraModel(), CameraModel::Wn2);
    EXPECT_EQ(camera_->resolution(), QSize(800, 600));
    EXPECT_EQ(camera_->maxResolution(), QSize(800, 600));
    EXPECT_EQ(camera_->resolutions().first(), QSize(800, 600));
    EXPECT_EQ(camera_->resolutions().last(), QSize(800, 8));
    // The camera's limits are 5 to 50000 frames/s.
    const QList<int> rates = camera_->frameRates();
    ASSERT_FALSE(rates.isEmpty());
    EXPECT_EQ(rates.first(), 10);
    EXPECT_EQ(rates.last(), 50000);
    EXPECT_EQ(rates.count(1000), 1);
    EXPECT_TRUE(rates.contains(800));
    EXPECT_EQ(camera_->shutterFpsList(), rates);

    EXPECT_EQ(camera_->serialNumber(), 12345678u);
    EXPECT_EQ(camera_->deviceVersion(), QStringLiteral("256"));
    EXPECT_EQ(camera_->hardwareVersion(), QStringLiteral("1"));
    EXPECT_EQ(camera_->imageFormat(), 2);
    EXPECT_EQ(camera_->colorType(), 0);
    EXPECT_EQ(camera_->frameRate(), 1000);
    EXPECT_EQ(camera_->shutterFps(), 1000);
    // 16 + 600 × 200 = 120016, the same figure the CIH text reports as framesize.
    EXPECT_EQ(camera_->rawFrameSize(), 16u + 600u * 200u);
    EXPECT_EQ(camera_->quantizationType(), 0);
    EXPECT_FALSE(camera_->isLedOff());
    QList<int> mac;
    EXPECT_TRUE(camera_->macAddress(mac));
    EXPECT_EQ(mac, (QList<int>{0x02, 0x48, 0x56, 0x58, 0x00, 0x02}));
    EXPECT_EQ(camera_->ipAddressOctets(), (QList<int>{127, 0, 83, 2}));
    // Feature numbers 1 through 9 are reported present and 0 absent.
    for (int feature = 1; feature <= 9; ++feature) {
        EXPECT_TRUE(camera_->hasFeature(feature)) << feature;
    }
    EXPECT_FALSE(camera_->hasFeature(0));
    EXPECT_FALSE(camera_->isFile());

    const QString cih = camera_->cihText();
    EXPECT_TRUE(cih.contains(QStringLiteral("framesize:120016")));
    // The CIH quantization line must yield a full 64-entry table.
    EXPECT_EQ(quantizationFromCih(cih).size(), 64u);
}

TEST_F(NetworkHvxCamera, NameWithoutAnAddressStaysClosed) {
    // A name with no parenthesised address and a zero address argument cannot be resolved, so the
    // camera stays closed and logs why.
    HvxCamera unnamed(QStringLiteral("WN-2"), 0);
    EXPECT_FALSE(unnamed.isOpen());
    EXPECT_TRUE(log_.contains(QStringLiteral("[FAIL] Invalid camera IP: WN-2")));
    // A USB name whose index is not a number is rejected the same way.
    HvxCamera badUsb(QStringLiteral("WQ1(x)"), 0);
    EXPECT_FALSE(badUsb.isOpen());
    EXPECT_TRUE(log_.contains(QStringLiteral("[FAIL] Invalid WQ1 device name: WQ1(x)")));

    // An address given with the name is used instead of the name's.
    address_ = loopback(83, 3);
    simulator_ = startNetworkCamera(address_);
    // A nonzero address argument opens the camera even though the name carries no address.
    HvxCamera addressed(QStringLiteral("WN-2"), address_);
    EXPECT_TRUE(addressed.isOpen());
}

TEST_F(NetworkHvxCamera, SettersWhileStreamingStopAndRestartTheStream) {
    open(4);
    startStreamingAndWaitForFrames();
    log_.clear();

    // Getters answer from the caches and leave the stream alone.
    EXPECT_EQ(camera_->frameRate(), 1000);
    EXPECT_EQ(camera_->shutterFps(), 1000);
    // Taken while streaming; the log check below shows that it, like the two rates above, did not
    // pause the transfer.
    const ExposeTime expose = camera_->exposeTime();
    EXPECT_GT(expose.on, 0u);
    EXPECT_EQ(log_.count(QStringLiteral("HVX_EndXferData")), 0);
    // Reads the exposeon value from the CIH text; mid(9) skips the nine characters of "exposeon:",
    // and the result is 0 when no such line exists.
    const auto cihExposeOn = [this] {
        const QStringList lines = camera_->cihText().split(QLatin1Char('\n'));
        const QStringList found = lines.filter(QRegularExpression(QStringLiteral("^exposeon:")));
        return found.isEmpty() ? 0u : found.first().mid(9).toUInt();
    };
    const unsigned clocksAt1000 = cihExposeOn();
    EXPECT_GT(clocksAt1000, 0u);

    // A setter during streaming has to stop the transfer, apply the value and start it again. The
    // log order below checks that sequence.
    camera_->setFrameRate(500);
    // The camera lengthened its exposure for the slower rate: the overlay's
    // expose time and the record header's clocks follow it.
    EXPECT_GT(camera_->exposeTime().on, expose.on);
    EXPECT_GT(cihExposeOn(), clocksAt1000);
    const QStringList lines = log_.lines();
    // indexOf matches whole lines only, so these find the exact success messages; the restart must
    // come after the stop.
    const int stopped = int(lines.indexOf(QStringLiteral("[SUCCESS] HVX_EndXferData")));
    const int restarted = int(lines.indexOf(QStringLiteral("[SUCCESS] HVX_BeginXferData")));
    ASSERT_GE(stopped, 0) << lines.join('\n').toStdString();
    EXPECT_GT(restarted, stopped);
    EXPECT_EQ(log_.count(QStringLiteral("[FAIL]")), 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(camera_->isStreaming());
    EXPECT_EQ(camera_->frameRate(), 500);
    EXPECT_EQ(camera_->shutterFps(), 500);
    // Frames must flow again after the restart.
    EXPECT_TRUE(waitUntil([this] { return camera_->measuredFps() > 0.0; }));

    // This setter also leaves the camera streaming once it returns.
    camera_->setLedOff(true);
    EXPECT_TRUE(camera_->isStreaming());
    camera_->finishStreaming();
    EXPECT_FALSE(camera_->isStreaming());
    // Now asked from HVXLIB: the camera took both.
    EXPECT_EQ(camera_->frameRate(), 500);
    EXPECT_TRUE(camera_->isLedOff());
}

TEST_F(NetworkHvxCamera, ACameraThatStopsSendingIsReportedSilent) {
    // Enough packets to open the camera and stream some frames, then nothing.
    open(12, false, netsim::FaultOptions{.silentAfter = 20000});
    startStreamingAndWaitForFrames();
    EXPECT_FALSE(camera_->isSilent());
    // Allowed up to 20 seconds, since silence is only noticed some time after the last packet.
    EXPECT_TRUE(waitUntil([this] { return camera_->isSilent(); }, std::chrono::seconds(20)));
}

TEST_F(NetworkHvxCamera, CaptureBeforeAnyFrameFails) {
    open(5);
    const QString mdat = folder_.filePath(QStringLiteral("capture.mdat"));
    const QString png = folder_.filePath(QStringLiteral("capture.png"));
    QString error;
    // With no frame read yet, capture fails with this message and creates neither file.
    EXPECT_FALSE(camera_->capture(mdat, png, &error));
    EXPECT_EQ(error, QStringLiteral("no live frame available"));
    EXPECT_FALSE(QFileInfo::exists(mdat));
    EXPECT_FALSE(QFileInfo::exists(png));
}

// A live frame is the camera's picture as the codec decodes it, and the
// capture holds the same frame and picture.
void expectLiveFrameMatchesCapture(HvxCamera& camera, const QImage& live, const QString& folder,
                                   CodecGains gains = {}) {
    // The nested new/dir folders do not exist yet, so capture must create them.
    const QString mdat = folder + QStringLiteral("/new/dir/capture.mdat");
    const QString png = folder + QStringLiteral("/new/dir/capture.png");
    QString error;
    ASSERT_TRUE(camera.capture(mdat, png, &error)) << error.toStdString();
    const std::vector<std::uint8_t> frame = readFile(mdat);
    ASSERT_EQ(frame.size(), camera.rawFrameSize());
    const std::vector<std::uint16_t> table = quantizationFromCih(camera.cihText());
    ASSERT_EQ(table.size(), 64u);
    // Colour is taken from the image format: BGR888 means three bytes per pixel, otherwise one.
    const bool colour = live.format() == QImage::Format_BGR888;
    const std::vector<std::uint8_t> expected =
        codecPicture(frame, live.width(), live.height(), colour, table, gains);
    // The decoded picture must not be all black, or the comparisons would prove nothing.
    ASSERT_NE(std::count(expected.begin(), expected.end(), 0), std::ptrdiff_t(expected.size()));
    EXPECT_TRUE(packedRows(live) == expected);
    const QImage saved(png);
    ASSERT_FALSE(saved.isNull());
    // The saved PNG is converted to the live image's format before being compared byte for byte.
    EXPECT_TRUE(packedRows(saved.convertToFormat(live.format())) == expected);
}

TEST_F(NetworkHvxCamera, LiveFrameDecodesToTheCameraPicture) {
    open(6);
    // No stream is started; the single live read is enough to give capture a frame to save.
    const QImage live = liveFrame(QImage::Format_Grayscale8);
    expectLiveFrameMatchesCapture(*camera_, live, folder_.path());
    const QString info = camera_->infoText();
    EXPECT_TRUE(info.contains(QStringLiteral("sequenceNo:"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("framerate:1000\nshutterFps:1/1000\n")));
    EXPECT_TRUE(info.contains(QStringLiteral("width:800\nheight:600\nquantization:\n 16 11 10")));
    // The camera's clock was set to the computer's at open.
    const int at = int(info.indexOf(QStringLiteral("datetime:")));
    ASSERT_GE(at, 0);
    // Skips the nine characters of "datetime:" and parses the next 19, which is the length of the
    // pattern.
    const QDateTime stamp =
        QDateTime::fromString(info.mid(at + 9, 19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(stamp.isValid()) << info.toStdString();
    // The camera's time must be within ten minutes of now.
    EXPECT_LT(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 600);
    // The header is the frame's first 16 bytes: format version 1, monochrome.
    EXPECT_TRUE(info.contains(QStringLiteral("header:01a7")));
}

TEST_F(NetworkHvxCamera, ColourLiveFrameDecodesWithTheGains) {
    open(7, true);
    // The colour camera reports image format 3, where the monochrome one reported 2.
    EXPECT_EQ(camera_->imageFormat(), 3);
    camera_->setWhiteBalance(WhiteBalanceGains{1.5f, 1.0f, 0.5f});
    const QImage live = liveFrame(QImage::Format_BGR888);
    // The codec gains are the white-balance factors scaled by 4096: 1.5 → 6144, 1.0 → 4096, 0.5 →
    // 2048.
    expectLiveFrameMatchesCapture(*camera_, live, folder_.path(), CodecGains{6144, 4096, 2048});

    // The gains are kept for the camera's serial number.
    camera_.reset();
    camera_ = std::make_unique<HvxCamera>(networkName(address_), 0);
    const WhiteBalanceGains kept = camera_->whiteBalance();
    EXPECT_FLOAT_EQ(kept.r, 1.5f);
    EXPECT_FLOAT_EQ(kept.g, 1.0f);
    EXPECT_FLOAT_EQ(kept.b, 0.5f);
}

TEST_F(NetworkHvxCamera, ColourReplayDecodesWithTheFileGainsWhileALiveCameraUsesItsOwn) {
    // A live thread decodes with the camera's gains of 2.0, 1.0 and 0.25, while the file is
    // replayed 20 times with neutral gains. Every replay must match the neutral picture.
    open(9, true);
    camera_->setWhiteBalance(WhiteBalanceGains{2.0f, 1.0f, 0.25f});
    startStreamingAndWaitForFrames();
    liveFrame(QImage::Format_BGR888);

    // One colour frame of the camera as a recorded pair.
    const QString mdat = folder_.filePath(QStringLiteral("clip.mdat"));
    QString error;
    ASSERT_TRUE(camera_->capture(mdat, folder_.filePath(QStringLiteral("clip.png")), &error))
        << error.toStdString();
    const std::vector<std::uint8_t> frame = readFile(mdat);
    const std::vector<std::uint16_t> table = quantizationFromCih(camera_->cihText());
    ASSERT_EQ(table.size(), 64u);
    // A one-frame colour header is written by hand, using the camera's quantization table, so
    // MovieFile can open the captured frame as a recording.
    arventa::record::CihHeader header;
    header.width = 800;
    header.height = 600;
    header.frameSize = frame.size();
    header.frameCount = 1;
    header.colorType = 1;
    header.quantization.emplace();
    std::copy(table.begin(), table.end(), header.quantization->begin());
    const QString cih = folder_.filePath(QStringLiteral("clip.cih"));
    ASSERT_TRUE(arventa::record::writeCihFile(cih.toStdString(), header));
    MovieFile file(cih);
    ASSERT_TRUE(file.isOpen());
    // Default CodecGains are the neutral gains that the replay is expected to use.
    const std::vector<std::uint8_t> expected =
        codecPicture(frame, 800, 600, true, table, CodecGains{});

    // The live view decodes with the camera's gains all the while.
    std::atomic<bool> done{false};
    std::atomic<int> liveDecodes{0};
    std::thread live([&] {
        while (!done) {
            liveFrame(QImage::Format_BGR888);
            ++liveDecodes;
        }
    });
    // The replay loop waits until the live thread has decoded at least once, so the two overlap.
    ASSERT_TRUE(waitUntil([&] { return liveDecodes > 0; }));
    QImage replay(file.resolution(), QImage::Format_BGR888);
    int mismatches = 0;
    for (int round = 0; round < 20; ++round) {
        replay.fill(0);
        file.readFrame(replay.bits(), 0);
        mismatches += packedRows(replay) == expected ? 0 : 1;
    }
    // The live thread is stopped and joined before the result is checked, so no decode runs while
    // the fixture is torn down.
    done = true;
    live.join();
    EXPECT_EQ(mismatches, 0) << "the file's neutral gains, not the camera's";
}

TEST_F(NetworkHvxCamera, SuspendAndReopenRestoreTheSettings) {
    open(8);
    // reopen on a camera that was never suspended returns true without logging a reopen.
    EXPECT_TRUE(camera_->reopen());  // never suspended: nothing to do
    EXPECT_FALSE(log_.contains(QStringLiteral("reopen device")));

    // Each of these differs from the value the other handle writes below, so only a real restore
    // can bring them back.
    camera_->setFrameRate(500);
    camera_->setLedOff(true);
    camera_->setQuantizationType(1);
    camera_->setSyncOutTimes(3);
    camera_->setSignalTiming(TrigInDelay, 12.5);
    camera_->setGeneralOutSignal(0, SignalCode::TrigPos);
    startStreamingAndWaitForFrames();
    {
        // suspend is called with the device lock held, as is reopen below; afterwards the camera
        // reports itself closed.
        std::lock_guard device(camera_->deviceLock());
        ASSERT_TRUE(camera_->suspend());
    }
    EXPECT_FALSE(camera_->isOpen());
    EXPECT_TRUE(log_.contains(QStringLiteral("[SUCCESS] HVX_CloseDevice(suspend) : ") +
                              networkName(address_)));

    // Meanwhile someone else resets the camera.
    {
        // A second HVXLIB handle opens the same camera directly and writes a different value for
        // every setting set above.
        const HVX_DETECT_OPTIONS detect{2, 0, address_, 1};
        HVX_DEVICE_LIST list{};
        ASSERT_EQ(HVX_DetectDevice2(&detect, &list), HVX_SUCCEEDED);
        HVX_HANDLE other = nullptr;
        ASSERT_EQ(HVX_OpenDevice2(0, &other), HVX_SUCCEEDED);
        EXPECT_EQ(HVX_SetFramerateShutter(other, 1000, 1000), HVX_SUCCEEDED);
        EXPECT_EQ(HVX_SetLEDMode(other, 1), HVX_SUCCEEDED);
        // Writes quantization type 0's table, unlike type 1 set above.
        const auto normal = hvx_camera::quantizationTableOf(0);
        EXPECT_EQ(HVX_SetQuantization2(other, normal.data()), HVX_SUCCEEDED);
        EXPECT_EQ(HVX_SetSyncOutTimes(other, 1), HVX_SUCCEEDED);
        EXPECT_EQ(HVX_SetTrigInDelay(other, 0), HVX_SUCCEEDED);
        EXPECT_EQ(HVX_SetGeneralOutSignal(other, 0, 0), HVX_SUCCEEDED);
        ASSERT_EQ(HVX_CloseDevice(other), HVX_SUCCEEDED);
    }

    {
        std::lock_guard device(camera_->deviceLock());
        // reopen must bring back the stream and every setting the other handle overwrote.
        ASSERT_TRUE(camera_->reopen());
    }
    EXPECT_TRUE(
        log_.contains(QStringLiteral("[SUCCESS] reopen device : ") + networkName(address_)));
    EXPECT_TRUE(camera_->isOpen());
    EXPECT_TRUE(camera_->isStreaming());
    // Streaming is finished first so that the getters below ask HVXLIB, not the caches.
    camera_->finishStreaming();
    EXPECT_EQ(camera_->frameRate(), 500);
    EXPECT_TRUE(camera_->isLedOff());
    EXPECT_EQ(camera_->quantizationType(), 1);
    EXPECT_EQ(camera_->syncOutTimes(), 3);
    EXPECT_DOUBLE_EQ(camera_->signalTiming(TrigInDelay), 12.5);
    EXPECT_EQ(camera_->generalOutSignal(0), SignalCode::TrigPos);
}

// The USB camera's colour picture is 1246 pixels wide: its image rows are
// padded to 3740 bytes, which no pixel pitch of the decoder describes.
TEST(UsbHvxCamera, ColourLiveFrameLandsInPaddedImageRows) {
    // Opens the virtual USB camera that the global test environment selects, with colour turned
    // on.
    DebugLines log;
    QTemporaryDir folder;
    HvxCamera camera(QStringLiteral("WQ1(0)"), 0);
    ASSERT_TRUE(camera.isOpen()) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[SUCCESS] HVX_OpenDevice")));
    EXPECT_EQ(camera.cameraModel(), CameraModel::Wq1);
    ASSERT_EQ(camera.imageFormat(), 3);
    const QSize size = camera.resolution();
    ASSERT_EQ(size.width(), 1246);
    QImage live(size, QImage::Format_BGR888);
    // 1246 × 3 = 3738 bytes of pixels, padded by QImage to 3740, a multiple of 4.
    ASSERT_EQ(live.bytesPerLine(), 3740);
    live.fill(0);
    {
        std::lock_guard device(camera.deviceLock());
        // The read must honour the two padding bytes at the end of each row.
        camera.readLiveFrame(live.bits(), size);
    }
    // packedRows drops those two bytes per row before the comparison.
    expectLiveFrameMatchesCapture(camera, live, folder.path());
    // This camera reports no date and time, and it has no MAC or IP address; setting an address
    // fails.
    EXPECT_TRUE(camera.infoText().contains(QStringLiteral("datetime:N/A")));
    QList<int> mac;
    EXPECT_FALSE(camera.macAddress(mac));
    EXPECT_EQ(mac, QList<int>(6, 0));
    EXPECT_TRUE(camera.ipAddressOctets().isEmpty());
    EXPECT_FALSE(camera.setIpAddress(127, 0, 0, 9));
}

}  // namespace
