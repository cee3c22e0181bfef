/*
 * Builds the playback panel and turns every button press, slider move, speed change and loop
 * change into a PlaybackEvent emitted through playbackEvent. updateControl reads the frame count,
 * position, range and trigger mark from the DeviceController's current device on every call. It
 * runs again after go to frame, after each range-end command and after each view update, so the
 * panel follows whatever the device accepted. The free functions triggerTimeText and
 * playbackReadoutText format the readout. Drop info writes a CSV next to the movie file, running
 * the write through background::run.
 */
#include "playback_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

#include "background_work.h"
#include "device_controller.h"
#ifdef LORVEX_WITH_EXPORT
#include "export_dialog.h"
#endif
#include "movie_file.h"
#include "playback_slider.h"
#include "user_prompts.h"

namespace {

// A speed's divisor is stored as its combo item data, and speedDivisor reads it back from the
// current item.
struct Speed {
    const char* text;
    int divisor;
};
// "Every frame" first: it is the default and plays as before speeds existed.
constexpr Speed kSpeeds[] = {{"Every frame", 0}, {"1x", 1},       {"1/2x", 2},      {"1/4x", 4},
                             {"1/10x", 10},      {"1/100x", 100}, {"1/1000x", 1000}};

// Up to `decimals` places, without trailing zeros: "4", "12.5", "333.3".
QString trimmedNumber(double value, int decimals) {
    // Fixed notation followed by trimming: 12.500 becomes "12.5" and 4.000 becomes "4". The dot
    // check keeps the zeros of an integer such as "100".
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    // A small negative value that rounds to zero prints as "-0", which is shown as "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

}  // namespace

QString triggerTimeText(std::int64_t framesFromTrigger, int frameRate) {
    if (frameRate <= 0) {
        return {};
    }
    // Worked examples: -2 frames at 500 fps gives -4 ms, and 1 frame at 2000 fps gives 0.5 ms,
    // which is then shown as "500 µs".
    const double milliseconds = double(framesFromTrigger) * 1000.0 / frameRate;
    // The trigger frame itself skips the µs branch and reads "t = 0 ms".
    if (framesFromTrigger != 0 && std::abs(milliseconds) < 1.0) {
        return QStringLiteral("t = %1 µs").arg(trimmedNumber(milliseconds * 1000.0, 1));
    }
    return QStringLiteral("t = %1 ms").arg(trimmedNumber(milliseconds, 3));
}

QString playbackReadoutText(std::uint32_t frame, std::uint32_t frames,
                            std::optional<std::uint64_t> triggerFrame, int frameRate) {
    QString text = QStringLiteral("frame %1 / %2").arg(frame).arg(frames);
    if (triggerFrame) {
        const QString time =
            triggerTimeText(std::int64_t(frame) - std::int64_t(*triggerFrame), frameRate);
        if (!time.isEmpty()) {
            text += QStringLiteral(", ") + time;
        }
    }
    return text;
}

PlaybackControl::PlaybackControl(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setAlignment(Qt::AlignHCenter);

    slider_ = new PlaybackSlider(Qt::Horizontal, this);
    slider_->setTickPosition(QSlider::TicksAbove);
    // Drags arrive as sliderMoved, and clicks on the groove and key presses arrive as frameChosen
    // (connected below); both go to move.
    connect(slider_, &QSlider::sliderMoved, this, &PlaybackControl::move);
    grid->addWidget(slider_, 0, 0);
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("playbackReadout"));
    // The readout, the go-to box and drop info stay hidden until updateControl finds a playback
    // device.
    readout_->hide();
    grid->addWidget(readout_, 0, 1);
    connect(slider_, &PlaybackSlider::frameChosen, this, &PlaybackControl::move);
    gotoFrame_ = new QSpinBox(this);
    gotoFrame_->setObjectName(QStringLiteral("gotoFrame"));
    gotoFrame_->setPrefix(QStringLiteral("Go to frame "));
    // Without keyboard tracking the typed number is only taken when editing finishes (Enter or
    // loss of focus), not on every keystroke.
    gotoFrame_->setKeyboardTracking(false);
    connect(gotoFrame_, &QSpinBox::editingFinished, this, &PlaybackControl::gotoFrame);
    gotoFrame_->hide();
    grid->addWidget(gotoFrame_, 0, 2);

    auto* row = new QHBoxLayout();
    row->setAlignment(Qt::AlignVCenter);
    const QSize transport(40, 40);
    const QSize rangeEnd(25, 40);
    row->addStretch();
    row->addWidget(addIconButton(QStringLiteral(":/images/arrow_back.svg"), 20, rangeEnd,
                                 &PlaybackControl::setStart));
    row->addSpacing(20);
    row->addWidget(addIconButton(QStringLiteral(":/images/fast_rewind.svg"), 30, transport,
                                 &PlaybackControl::skipToStart));
    row->addWidget(addIconButton(QStringLiteral(":/images/skip_previous.svg"), 30, transport,
                                 &PlaybackControl::stepPrevious));
    row->addWidget(addIconButton(QStringLiteral(":/images/pause.svg"), 30, transport,
                                 &PlaybackControl::pause));
    QPushButton* reverse = addIconButton(QStringLiteral(":/images/play.svg"), 30, transport,
                                         &PlaybackControl::playReverse);
    reverse->setObjectName(QStringLiteral("playReverse"));
    reverse->setToolTip(QStringLiteral("Play reverse"));
    {
        // The play icon mirrored.
        const QPixmap forward = QIcon(QStringLiteral(":/images/play.svg")).pixmap(30, 30);
        // The reverse button reuses the forward icon flipped horizontally rather than loading an
        // icon of its own.
        reverse->setIcon(QIcon(QPixmap::fromImage(forward.toImage().mirrored(true, false))));
    }
    row->addWidget(reverse);
    row->addWidget(
        addIconButton(QStringLiteral(":/images/play.svg"), 30, transport, &PlaybackControl::play));
    row->addWidget(addIconButton(QStringLiteral(":/images/skip_next.svg"), 30, transport,
                                 &PlaybackControl::stepNext));
    row->addWidget(addIconButton(QStringLiteral(":/images/fast_forward.svg"), 30, transport,
                                 &PlaybackControl::skipToEnd));
    row->addSpacing(20);
    row->addWidget(addIconButton(QStringLiteral(":/images/arrow_forward.svg"), 20, rangeEnd,
                                 &PlaybackControl::setEnd));
    row->addSpacing(20);
    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("playbackSpeed"));
    for (const Speed& speed : kSpeeds) {
        // The item's index follows kSpeeds, so index 0, "Every frame" with divisor 0, is the
        // initial choice.
        speed_->addItem(QString::fromUtf8(speed.text), speed.divisor);
    }
    // A speed change is sent at once, so a view that is already playing changes speed without a
    // new play command.
    connect(speed_, &QComboBox::currentIndexChanged, this,
            [this] { send(PlaybackEvent::SetSpeed, speedDivisor()); });
    row->addWidget(speed_);
    loop_ = new QCheckBox(QStringLiteral("loop"), this);
    loop_->setObjectName(QStringLiteral("loop"));
    // The box is checked before its signal is connected, so starting with loop on sends no event.
    loop_->setChecked(true);
    connect(loop_, &QCheckBox::toggled, this,
            [this](bool on) { send(PlaybackEvent::SetLoop, on ? 1 : 0); });
    row->addWidget(loop_);
    row->addSpacing(20);
    dropInfo_ = new QPushButton(QStringLiteral("drop info"), this);
    dropInfo_->setMaximumSize(100, 40);
    connect(dropInfo_, &QPushButton::pressed, this, &PlaybackControl::exportDropInfo);
    dropInfo_->hide();
    row->addWidget(dropInfo_);
#ifdef LORVEX_WITH_EXPORT
    // export_ exists only in builds with LORVEX_WITH_EXPORT; otherwise it stays null, which is why
    // updateControl checks it.
    export_ = new QPushButton(QStringLiteral("export"), this);
    export_->setMaximumSize(100, 40);
    connect(export_, &QPushButton::clicked, this,
            [this] { ExportDialog::exportCurrentFile(this); });
    export_->hide();
    row->addWidget(export_);
#endif
    row->addStretch();
    grid->addLayout(row, 1, 0);
}

QPushButton* PlaybackControl::addIconButton(const QString& icon, int iconSize,
                                            const QSize& maximumSize,
                                            void (PlaybackControl::*command)()) {
    // The button is parented to the panel, which owns it; each call adds one button and one
    // connection to the given member command.
    auto* button = new QPushButton(QIcon(icon), QString(), this);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setMaximumSize(maximumSize);
    // On press: a held button should not wait for its release.
    connect(button, &QPushButton::pressed, this, command);
    return button;
}

void PlaybackControl::send(int type, int value) {
    PlaybackEvent event{type, value};
    emit playbackEvent(&event);
}

int PlaybackControl::speedDivisor() const {
    return speed_->currentData().toInt();
}

void PlaybackControl::sendPlaySettings() {
    send(PlaybackEvent::SetSpeed, speedDivisor());
    send(PlaybackEvent::SetLoop, loop_->isChecked() ? 1 : 0);
}

void PlaybackControl::gotoFrame() {
    // The spin box range set in updateControl already limits the value to the file's frames.
    move(gotoFrame_->value());
    updateControl();
}

void PlaybackControl::updateControl() {
    IDevice* device = DeviceController::instance()->currentDevice();
    const bool file = device != nullptr && device->hasFeature(DeviceFeature::Playback);
    if (export_ != nullptr) {
        export_->setVisible(file);
    }
    if (!file) {
        dropInfo_->hide();
        readout_->hide();
        gotoFrame_->hide();
        slider_->setTriggerFrame(std::nullopt);
        return;
    }
    dropInfo_->show();
    const std::uint32_t frames = device->frameCount();
    const std::uint32_t position = device->currentFrame();
    const PlaybackRange range = device->playbackRange();
    std::optional<std::uint64_t> trigger;
    // Only a MovieFile has a trigger mark; any other playback device shows no trigger.
    if (auto* movie = dynamic_cast<MovieFile*>(device); movie != nullptr && movie->triggerMark()) {
        trigger = movie->triggerMark()->frame;
    }
    // The range must be set before setOuterRange, because setOuterRange clamps to the slider's
    // current minimum and maximum.
    slider_->setRange(0, int(frames) - 1);
    slider_->setOuterRange(int(range.start), int(range.end));
    slider_->setValue(int(position));
    // A header may mark a frame that the file was cut short before.
    slider_->setTriggerFrame(trigger && *trigger < frames ? std::optional<int>(int(*trigger))
                                                          : std::nullopt);
    // The readout takes the unchecked trigger, so its time is still shown for a mark past the end
    // of the file.
    readout_->setText(playbackReadoutText(position, frames, trigger, device->frameRate()));
    readout_->show();
    gotoFrame_->setRange(0, std::max(0, int(frames) - 1));
    gotoFrame_->show();
    // Not under the user's typing.
    if (!gotoFrame_->hasFocus()) {
        // The blocker keeps this programmatic setValue from emitting the spin box's signals.
        const QSignalBlocker quiet(gotoFrame_);
        gotoFrame_->setValue(int(position));
    }
    // setOuterRange does not repaint by itself, so the new range appears only through this update.
    slider_->update();
}

void PlaybackControl::currentViewUpdated(DeviceView* view) {
    (void)view;
    updateControl();
}

void PlaybackControl::exportDropInfo() {
    auto* file = dynamic_cast<MovieFile*>(DeviceController::instance()->currentDevice());
    if (file == nullptr) {
        qDebug() << "[FAIL] drop info export : no movie file selected";
        return;
    }
    const QFileInfo cih(file->name());
    // completeBaseName drops only the last suffix, so "run1.cih" gives "run1_drop.csv" in the same
    // folder.
    const QString path = cih.absolutePath() + QLatin1Char('/') + cih.completeBaseName() +
                         QStringLiteral("_drop.csv");
    const QString shownPath = QDir::toNativeSeparators(path);
    if (QFile::exists(path)) {
        const auto answer =
            prompts::question(this, QStringLiteral("Drop info"),
                              QStringLiteral("%1 already exists.\nOverwrite it?").arg(shownPath),
                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        // Cancel is the default button; any answer other than Yes leaves the existing file
        // untouched.
        if (answer != QMessageBox::Yes) {
            return;
        }
    }
    QString error;
    bool written = false;
    // The report reads every frame of the .mdat: the window keeps drawing.
    background::run([&] { written = file->writeDropReport(path, &error); });
    if (written) {
        qDebug().noquote() << "[SUCCESS] drop info export :" << path;
        prompts::information(this, QStringLiteral("Drop info"),
                             QStringLiteral("Drop info exported.\n%1").arg(shownPath));
    } else {
        qDebug().noquote() << "[FAIL] drop info export :" << error;
        prompts::warning(this, QStringLiteral("Drop info"),
                         QStringLiteral("Failed to export the drop info.\nError: %1").arg(error));
    }
}

void PlaybackControl::move(int frame) {
    qDebug() << "PlaybackControl::move";
    // The panel does not move the slider itself; the position comes back through the next
    // updateControl.
    send(PlaybackEvent::Move, frame);
}

void PlaybackControl::play() {
    qDebug() << "PlaybackControl::play";
    // The speed and loop are sent before Play, so the view has them before it starts.
    sendPlaySettings();
    send(PlaybackEvent::Play);
}

void PlaybackControl::playReverse() {
    qDebug() << "PlaybackControl::playReverse";
    sendPlaySettings();
    send(PlaybackEvent::PlayReverse);
}

void PlaybackControl::pause() {
    qDebug() << "PlaybackControl::pause";
    send(PlaybackEvent::Pause);
}

void PlaybackControl::stepNext() {
    qDebug() << "PlaybackControl::stepNext";
    send(PlaybackEvent::StepNext);
}

void PlaybackControl::stepPrevious() {
    qDebug() << "PlaybackControl::stepPrevious";
    send(PlaybackEvent::StepPrevious);
}

void PlaybackControl::skipToEnd() {
    qDebug() << "PlaybackControl::skipToEnd";
    send(PlaybackEvent::SkipToEnd);
}

void PlaybackControl::skipToStart() {
    qDebug() << "PlaybackControl::skipToStart";
    send(PlaybackEvent::SkipToStart);
}

void PlaybackControl::setEnd() {
    qDebug() << "PlaybackControl::setEnd";
    // The range end is taken at the slider's current value, and updateControl then reads back the
    // range the device actually keeps.
    send(PlaybackEvent::SetRangeEnd, slider_->value());
    updateControl();
}

void PlaybackControl::setStart() {
    qDebug() << "PlaybackControl::setStart";
    send(PlaybackEvent::SetRangeStart, slider_->value());
    updateControl();
}
