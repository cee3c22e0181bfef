// MovieFile: opening a recorded pair, reading its header as a player does,
// decoding frames, the playback position and the drop-frame report.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "codec/encoder.h"
#include "device_controller.h"
#include "hvx_camera_test_support.h"
#include "movie_file.h"

using namespace camera_test;

namespace {

// Each frame is 800 pixels wide. kFrameSize is the raw frame size the header declares: 16 + 16 *
// 200 = 3216 bytes, which cihText echoes as framesize:3216.
constexpr int kHeight = 16;
constexpr int kFrameSize = 16 + kHeight * 200;

// Copies the type 0 table into the vector form that encodeNetworkFrame and codecPicture take.
std::vector<std::uint16_t> normalTable() {
    const auto table = hvx_camera::quantizationTableOf(0);
    return {table.begin(), table.end()};
}

// Gives `entries` values counting up from 16. This lets tests build a quantization line of the
// wrong length (63 or 65), or recognise the kept line by its start, 16 17 18.
QString tableText(int entries) {
    QStringList values;
    for (int i = 0; i < entries; ++i) {
        values << QString::number(16 + i);
    }
    return values.join(QLatin1Char(' '));
}

// Builds a header that opens. Tests break it by replacing one of its lines or by passing a table
// of the wrong length.
QString cihFor(std::uint32_t frameCount, const QString& table = tableText(64)) {
    return QStringLiteral(
               "framerate:1000\nshutterFps:2000\nexposeon:100\nexposeoff:200\nwidth:800\n"
               "height:%1\nframesize:%2\nframecount:%3\nquantization:%4\nfiletype:0\n"
               "colortype:0\ndropframe:0")
        .arg(kHeight)
        .arg(kFrameSize)
        .arg(frameCount)
        .arg(table);
}

// Encodes an 800 x kHeight grey picture whose bytes count up from the low byte of `sequence`,
// wrapping at 256, so frames with different sequences differ. The sequence and damaged flag go
// into the frame fields that infoText and the drop report read back.
std::vector<std::uint8_t> networkFrame(std::uint16_t sequence, bool damaged = false) {
    std::vector<std::uint8_t> pixels(800 * kHeight);
    std::iota(pixels.begin(), pixels.end(), std::uint8_t(sequence));
    const auto table = normalTable();
    codec::NetworkFrameFields fields;
    fields.sequence = sequence;
    fields.damaged = damaged;
    return codec::encodeNetworkFrame(pixels.data(), kHeight, table.data(), fields);
}

// Each test gets its own temporary directory, and log_ collects the debug lines for the test's
// whole run.
class MovieFileTest : public ::testing::Test {
  protected:
    QString path(const QString& name) const { return dir_.filePath(name); }

    void write(const QString& name, const QByteArray& bytes) const {
        // Creates missing parent folders first, so names such as d.cih/x.cih land inside a folder.
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void writeFrames(const QString& name, const std::vector<std::vector<std::uint8_t>>& frames,
                     std::size_t cutLast = 0) const {
        QByteArray bytes;
        for (const auto& frame : frames) {
            bytes.append(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
        }
        // cutLast bytes are chopped from the end, leaving the last frame short.
        bytes.chop(qsizetype(cutLast));
        write(name, bytes);
    }
    // The failure text of opening `name`, empty when it opens.
    static std::string openFailure(const QString& cihPath) {
        // The constructor reports failures by throwing std::runtime_error, and its message is
        // returned. A file that is constructed but not open gives "not open"; an open one gives
        // the empty string.
        try {
            MovieFile file(cihPath);
            return file.isOpen() ? std::string() : std::string("not open");
        } catch (const std::runtime_error& error) {
            return error.what();
        }
    }

    QTemporaryDir dir_;
    DebugLines log_;
};

// good.CIH fails on its upper-case suffix even though good.mdat exists. nopair.cih has no mdat,
// nocih.cih exists only as an mdat, and folder.mdat is a folder. A missing mdat and a folder in
// its place fail with different texts.
TEST_F(MovieFileTest, EveryConstructionFailureHasItsText) {
    const QByteArray frame(kFrameSize, '\0');
    write(QStringLiteral("good.mdat"), frame);
    write(QStringLiteral("good.CIH"), cihFor(1).toUtf8());
    write(QStringLiteral("nopair.cih"), cihFor(1).toUtf8());
    write(QStringLiteral("nocih.mdat"), frame);
    QDir().mkpath(path(QStringLiteral("folder.mdat")));
    write(QStringLiteral("folder.cih"), cihFor(1).toUtf8());
    // Invalid headers come from a width of 0, a negative height, a missing framesize line, or a
    // quantization line with 63 or 65 values.
    const struct {
        const char* name;
        QString cih;  // empty: no .cih written here
        const char* failure;
    } cases[] = {
        {"good.CIH", {}, "Unavailable suffix"},
        {"good.txt", {}, "Unavailable suffix"},
        {"nopair.cih", {}, "Couldn't open dat file"},
        {"nocih.cih", {}, "Couldn't open cih file"},
        {"w0.cih", cihFor(1).replace("width:800", "width:0"), "Invalid cih : width/height"},
        {"hneg.cih", cihFor(1).replace("height:16", "height:-16"), "Invalid cih : width/height"},
        {"size.cih", cihFor(1).replace(QStringLiteral("framesize:%1").arg(kFrameSize), QString()),
         "Invalid cih : framesize"},
        {"q63.cih", cihFor(1, tableText(63)), "Invalid cih : quantization"},
        {"q65.cih", cihFor(1, tableText(65)), "Invalid cih : quantization"},
        {"folder.cih", {}, "Couldn't open mdat file"},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // A header given as text is written together with a frame-sized mdat at the path
        // mdatPathFor derives, so only the header's own flaw can fail the open.
        if (!c.cih.isEmpty()) {
            write(name, c.cih.toUtf8());
            write(MovieFile::mdatPathFor(name), frame);
        }
        EXPECT_EQ(openFailure(path(name)), c.failure) << c.name;
    }

    // The device factory logs the reason and registers nothing.
    DeviceController* controller = DeviceController::instance();
    // A failed open through the controller returns false and logs the constructor's text after
    // "Open File Failed". No File device is registered.
    EXPECT_FALSE(controller->openDevice(DeviceType::File, path(QStringLiteral("q63.cih"))));
    EXPECT_TRUE(log_.contains(QStringLiteral("Open File Failed Invalid cih : quantization")));
    EXPECT_TRUE(controller->deviceNames(DeviceType::File).isEmpty());
    DeviceController::destroyInstance();
}

TEST_F(MovieFileTest, ReadsTheHeaderAsAPlayerDoes) {
    // Line breaks of either form, keys in any order, a later line winning, and
    // lines that are not exactly one key and one value ignored.
    QString cih = cihFor(3);
    // With a second colon the framerate line is not one key and one value, so it is ignored, and
    // no other framerate line is left; the frame rate reads as 0.
    cih.replace(QStringLiteral("framerate:1000"), QStringLiteral("framerate:7:8"));
    cih.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    // The later shutterFps, 4000, wins over 2000. The 63-value quantization line is skipped rather
    // than failing the open, and unknown keys such as dropframes are ignored.
    cih += QStringLiteral("\r\nshutterFps:4000\r\nquantization:%1\r\nunknown:1\r\ndropframes:5")
               .arg(tableText(63));
    write(QStringLiteral("h.cih"), cih.toUtf8());
    writeFrames(QStringLiteral("h.mdat"), {networkFrame(1), networkFrame(2), networkFrame(3)});

    MovieFile file(path(QStringLiteral("h.cih")));
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.frameRate(), 0);
    EXPECT_EQ(file.shutterFps(), 4000);
    EXPECT_EQ(file.resolution(), QSize(800, kHeight));
    EXPECT_EQ(file.frameCount(), 3u);
    EXPECT_EQ(file.rawFrameSize(), std::uint32_t(kFrameSize));
    EXPECT_EQ(file.exposeTime().on, 100u);
    // colortype:0 gives image format 2, the 8-bit grey format.
    EXPECT_EQ(file.imageFormat(), 2);
    EXPECT_TRUE(file.hasFeature(DeviceFeature::Playback));
    EXPECT_FALSE(file.hasFeature(DeviceFeature::Recording));
    // The 64-value line stays: the 63-value one after it is ignored.
    EXPECT_TRUE(file.infoText().contains(QStringLiteral("quantization:\n 16 17 18")));
    // The text is rebuilt from the parsed values in a fixed key order. Framecount comes out as 0
    // and the quantization line is left out, although the file reports 3 frames.
    EXPECT_EQ(file.cihText(), QStringLiteral("framerate:0\nshutterFps:4000\nexposeon:100\n"
                                             "exposeoff:200\nwidth:800\nheight:16\n"
                                             "framesize:3216\nframecount:0\nfiletype:0\n"
                                             "colortype:0\ndropframe:0"));
}

TEST_F(MovieFileTest, APairInsideAFolderNamedLikeAHeaderOpens) {
    write(QStringLiteral("d.cih/x.cih"), cihFor(1).toUtf8());
    writeFrames(QStringLiteral("d.cih/x.mdat"), {networkFrame(9)});
    // Only the file's own suffix is replaced, not the .cih in the folder name.
    EXPECT_EQ(MovieFile::mdatPathFor(path(QStringLiteral("d.cih/x.cih"))),
              path(QStringLiteral("d.cih/x.mdat")));
    EXPECT_EQ(openFailure(path(QStringLiteral("d.cih/x.cih"))), "");
}

TEST_F(MovieFileTest, DecodesAFrameAndShowsItsSequenceNumber) {
    // The header carries the same table the frames were encoded with, so the decode can be
    // compared byte for byte with codecPicture's.
    const QString table = [] {
        QStringList values;
        for (std::uint16_t v : normalTable()) {
            values << QString::number(v);
        }
        return values.join(' ');
    }();
    write(QStringLiteral("p.cih"), cihFor(2, table).toUtf8());
    const auto second = networkFrame(41);
    writeFrames(QStringLiteral("p.mdat"), {networkFrame(40), second});

    MovieFile file(path(QStringLiteral("p.cih")));
    QImage image(file.resolution(), QImage::Format_Grayscale8);
    image.fill(0);
    // Indexes start at 0, so 1 is the second frame, sequence 41. infoText then ends with that
    // frame's sequence number.
    file.readFrame(image.bits(), 1);
    EXPECT_EQ(packedRows(image), codecPicture(second, 800, kHeight, false, normalTable()));
    EXPECT_TRUE(file.infoText().endsWith(QStringLiteral("\nsequenceNo:41")));
    // A good decode writes no [FAIL] line.
    EXPECT_EQ(log_.count(QStringLiteral("[FAIL]")), 0);

    // Outside the file: the picture stays.
    image.fill(7);
    // Index 2 is past the two frames, so the buffer keeps the 7 it was filled with.
    file.readFrame(image.bits(), 2);
    EXPECT_EQ(image.constScanLine(0)[0], 7);
}

// With range 2..5, relative moves that leave the range wrap to its other end: 6 becomes 2 and 1
// becomes 5. Absolute moves wrap over the whole file, so -1 becomes 9 and 10 becomes 0.
TEST_F(MovieFileTest, StepsWrapInsideTheRangeAndMovesClampToTheFile) {
    std::vector<std::vector<std::uint8_t>> frames(10, std::vector<std::uint8_t>(kFrameSize));
    write(QStringLiteral("r.cih"), cihFor(10).toUtf8());
    writeFrames(QStringLiteral("r.mdat"), frames);
    MovieFile file(path(QStringLiteral("r.cih")));
    // With no range set, the range ends at the last frame, 9 of 10.
    EXPECT_EQ(file.playbackRange().end, 9u);
    file.setPlaybackRange(2, 5);

    file.setCurrentFrame(6, false);  // stepping past the range end
    EXPECT_EQ(file.currentFrame(), 2u);
    file.setCurrentFrame(1, false);  // stepping back past the range start
    EXPECT_EQ(file.currentFrame(), 5u);
    file.setCurrentFrame(4, false);
    EXPECT_EQ(file.currentFrame(), 4u);

    file.setCurrentFrame(8, true);  // absolute moves ignore the range
    EXPECT_EQ(file.currentFrame(), 8u);
    file.setCurrentFrame(-1, true);
    EXPECT_EQ(file.currentFrame(), 9u);
    file.setCurrentFrame(10, true);
    EXPECT_EQ(file.currentFrame(), 0u);
}

// The frame count drops to the 34 frames the mdat holds, the half-cut last one included. A warning
// names both counts, and absolute moves clamp to frame 33.
TEST_F(MovieFileTest, OnlyTheFramesTheMdatHoldsArePlayable) {
    // A header claiming far more frames than its 34, the last cut short.
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint16_t i = 0; i < 34; ++i) {
        frames.push_back(networkFrame(i));
    }
    write(QStringLiteral("c.cih"), cihFor(999999999).toUtf8());
    writeFrames(QStringLiteral("c.mdat"), frames, kFrameSize / 2);
    MovieFile file(path(QStringLiteral("c.cih")));
    EXPECT_EQ(file.frameCount(), 34u);
    EXPECT_EQ(file.playbackRange().end, 33u);
    file.setCurrentFrame(-1, true);
    EXPECT_EQ(file.currentFrame(), 33u);
    EXPECT_TRUE(log_.contains(
        QStringLiteral("[WARN] framecount 999999999 is more than the mdat holds : 34")));

    const QString csv = path(QStringLiteral("c.csv"));
    QString error;
    // writeDropReport returns false and fills `error` when it fails.
    ASSERT_TRUE(file.writeDropReport(csv, &error)) << error.toStdString();
    QFile report(csv);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = report.readAll().split('\n');
    // Splitting on newlines gives the title, 34 frame rows, and an empty piece after the final
    // newline.
    ASSERT_EQ(rows.size(), 1 + 34 + 1);  // the title, the frames, the empty end
    // rows[0] is the title, so rows[33] is frame 32: sequence 32, one more than the previous
    // frame, not dropped, not damaged. The short last frame gets * in the damaged column.
    EXPECT_EQ(rows[33], QByteArray("32,32,1,,"));
    EXPECT_EQ(rows[34], QByteArray("33,33,1,,*")) << "the frame cut short";
}

TEST_F(MovieFileTest, DropReportMarksGapsDamageAndAShortFile) {
    // 65534, 65535, 0 (a wrap, difference 1), 4 (three frames lost), an
    // unreadable frame, 6 marked damaged, 7 cut short, and a frame the
    // header claims that the file does not hold (not listed).
    std::vector<std::vector<std::uint8_t>> frames = {networkFrame(65534),
                                                     networkFrame(65535),
                                                     networkFrame(0),
                                                     networkFrame(4),
                                                     std::vector<std::uint8_t>(kFrameSize, 0x55),
                                                     networkFrame(6, true),
                                                     networkFrame(7)};
    // The header claims 8 frames, but the mdat holds 7, so the eighth is not listed.
    write(QStringLiteral("d.cih"), cihFor(8).toUtf8());
    writeFrames(QStringLiteral("d.mdat"), frames, kFrameSize / 2);

    MovieFile file(path(QStringLiteral("d.cih")));
    const QString csv = path(QStringLiteral("d.csv"));
    QString error;
    ASSERT_TRUE(file.writeDropReport(csv, &error)) << error.toStdString();
    QFile report(csv);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // The difference is counted modulo 65536, so 65535 to 0 gives 1, and a difference above 1 (0
    // to 4 gives 4) gets * under drop. The unreadable frame has no sequence and is damaged. Frame
    // 6 gets no difference because the frame before it had no sequence. Frame 7 is damaged for
    // being cut short.
    EXPECT_EQ(report.readAll(),
              QByteArray("frame no,sequence no,defference from previous frame,drop,damaged\n"
                         "0,65534,,,\n"
                         "1,65535,1,,\n"
                         "2,0,1,,\n"
                         "3,4,4,*,\n"
                         "4,,,,*\n"
                         "5,6,,,*\n"
                         "6,7,1,,*\n"));

    // The folder for this path does not exist, so the open fails with this text.
    EXPECT_FALSE(file.writeDropReport(path(QStringLiteral("missing/d.csv")), &error));
    EXPECT_EQ(error, QStringLiteral("failed to open output csv"));
}

}  // namespace
