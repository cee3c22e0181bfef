// HvxCamera's I/O signals, sync-in mode, signal timings, clock and address
// against a virtual network camera on loopback.

#include <gtest/gtest.h>

#include <QImage>

#include <mutex>

#include "hvx_camera.h"
#include "hvx_camera_test_support.h"
#include "viewer_types.h"

using namespace camera_test;

namespace {

// Each test opens its own simulated camera at a different last address octet, so no two tests
// share a device. Members are destroyed in reverse order: camera_ is destroyed before simulator_,
// and log_ outlives both, so the close messages are still collected.
class HvxCameraIo : public ::testing::Test {
  protected:
    // Builds the loopback address, starts the network simulator on it, then opens HvxCamera by its
    // network name with a zero address argument, so the address comes from the name.
    void open(int lastOctet) {
        address_ = loopback(84, lastOctet);
        simulator_ = startNetworkCamera(address_);
        ASSERT_TRUE(simulator_);
        camera_ = std::make_unique<HvxCamera>(networkName(address_), 0);
        ASSERT_TRUE(camera_->isOpen());
    }

    // Counts the commands the simulator has executed. Tests take it before and after a rejected
    // call to prove that nothing reached the camera.
    std::uint64_t commandsSoFar() const { return simulator_->stats().commandsExecuted; }

    DebugLines log_;
    std::uint32_t address_ = 0;
    std::unique_ptr<netsim::VirtualCamera> simulator_;
    std::unique_ptr<HvxCamera> camera_;
};

TEST_F(HvxCameraIo, ReadsHvxlibAnswersWhileTransferringLeaveTheStreamAlone) {
    open(2);
    camera_->startStreaming();
    ASSERT_TRUE(camera_->isStreaming());
    // Cleared after streaming starts, so the counts below see only messages from the reads.
    log_.clear();
    // The first request asks HVXLIB; the second is cached. The identity reads
    // are what the record panel does on every view switch.
    for (int round = 0; round < 2; ++round) {
        QList<int> in;
        camera_->supportedGeneralInSignals(in);
        EXPECT_EQ(in, (QList<int>{1, 2, 5, 6}));
        QList<int> out;
        camera_->supportedGeneralOutSignals(out);
        EXPECT_EQ(out, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(camera_->ipAddressOctets(), (QList<int>{127, 0, 84, 2}));
        QList<int> mac;
        EXPECT_TRUE(camera_->macAddress(mac));
        EXPECT_NE(mac, QList<int>(6, 0));
    }
    // A read that had to pause the transfer would log HVX_EndXferData. None means every answer in
    // both rounds came without stopping the stream.
    EXPECT_EQ(log_.count(QStringLiteral("HVX_EndXferData")), 0) << "no stream pause";
    EXPECT_EQ(log_.count(QStringLiteral("[FAIL]")), 0);
    EXPECT_TRUE(camera_->isStreaming());
}

TEST_F(HvxCameraIo, GeneralSignalsAreWrittenInHvxCodesAndReadBack) {
    open(3);
    camera_->setGeneralInSignal(0, SignalCode::TrigPos);
    EXPECT_EQ(camera_->generalInSignal(0), SignalCode::TrigPos);
    camera_->setGeneralOutSignal(1, SignalCode::PtpPpNeg);
    EXPECT_EQ(camera_->generalOutSignal(1), SignalCode::PtpPpNeg);
    EXPECT_EQ(camera_->generalOutSignal(2), SignalCode::NoSignal);

    // The snapshot is taken after the supported writes, so the comparison covers only the rejected
    // write below.
    const std::uint64_t before = commandsSoFar();
    camera_->setGeneralInSignal(0, SignalCode::PtpPpPos);
    EXPECT_TRUE(
        log_.contains(QStringLiteral("[WARN] unsupported general in signal, not written : 7")));
    // The unsupported code is dropped before any command is sent. The earlier TrigPos stays in
    // place.
    EXPECT_EQ(commandsSoFar(), before);
    EXPECT_EQ(camera_->generalInSignal(0), SignalCode::TrigPos);
}

TEST_F(HvxCameraIo, SyncInModeTimingsAndSyncOutTimes) {
    open(4);
    EXPECT_EQ(camera_->syncInModes(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(camera_->syncInMode(), 0);
    camera_->setSyncInMode(SyncInMode::ExternalNeg);
    EXPECT_EQ(camera_->syncInMode(), SyncInMode::ExternalNeg);
    camera_->setSyncInMode(SyncInMode::Internal);
    EXPECT_EQ(camera_->syncInMode(), SyncInMode::Internal);

    camera_->setSignalTiming(SyncOutWidth, 12.5);
    EXPECT_DOUBLE_EQ(camera_->signalTiming(SyncOutWidth), 12.5);
    // A negative timing reads back as 0.0: the value is clamped at zero rather than refused.
    camera_->setSignalTiming(SyncOutWidth, -4.0);
    EXPECT_DOUBLE_EQ(camera_->signalTiming(SyncOutWidth), 0.0);
    camera_->setSyncOutTimes(4);
    EXPECT_EQ(camera_->syncOutTimes(), 4);
    // Nothing fails but the expose delay, which this camera does not have.
    EXPECT_EQ(log_.count(QStringLiteral("[FAIL]")),
              log_.count(QStringLiteral("[FAIL] HVX_GetExposeDelay : 26")))
        << log_.lines().join('\n').toStdString();
}

TEST_F(HvxCameraIo, ClockIsSetFromBcdWords) {
    open(5);
    // Takes a BCD date word and a BCD time word. The clock only shows in infoText after a frame
    // has been read, which is why a live frame is fetched below.
    camera_->setTimeOfDay(0x00260101, 0x00120000);
    const QSize size = camera_->resolution();
    QImage image(size, QImage::Format_Grayscale8);
    {
        // Held as the live thread holds it while fetching and decoding.
        std::lock_guard device(camera_->deviceLock());
        camera_->readLiveFrame(image.bits(), size);
    }
    EXPECT_TRUE(camera_->infoText().contains(QStringLiteral("datetime:2026-01-01 12:00")))
        << camera_->infoText().toStdString();

    // A date that does not exist is not sent.
    const std::uint64_t before = commandsSoFar();
    // The earlier snapshot must still match afterwards: validation happens before any command goes
    // out.
    camera_->setTimeOfDay(0x00261399, 0x00120000);
    EXPECT_EQ(commandsSoFar(), before);
}

TEST_F(HvxCameraIo, AnOctetOutOfRangeWritesNoAddress) {
    open(6);
    const std::uint64_t before = commandsSoFar();
    // Each octet must be in 0 to 255, so 256 in the last place and -1 in the first are both
    // refused without a command.
    EXPECT_FALSE(camera_->setIpAddress(127, 0, 84, 256));
    EXPECT_FALSE(camera_->setIpAddress(-1, 0, 84, 7));
    EXPECT_EQ(commandsSoFar(), before);
    EXPECT_FALSE(log_.contains(QStringLiteral("HVX_SetNetworkInfo")));
    // The camera still answers with the address it was opened at.
    EXPECT_EQ(camera_->ipAddressOctets(), (QList<int>{127, 0, 84, 6}));
}

}  // namespace
