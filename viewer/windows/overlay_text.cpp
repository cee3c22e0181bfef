/*
 * Builds the strings a device view draws over its picture. filterInfoText splits newline-separated
 * text into entries keyed by the text before the first colon, and drops the entries that the
 * visibility map marks false. recordingText and triggerRecordingText build the recording
 * indicators from frame counts, adding seconds only when the frame rate is positive. None of the
 * functions keeps state, so they can be called in any order.
 */
#include "overlay_text.h"

#include <QStringList>

#include <utility>
#include <vector>

QString filterInfoText(const QString& infoText, const DisplayInfoVisibility& visibility) {
    if (visibility.isEmpty()) {
        return infoText;
    }
    // Each entry keeps its key for the lookup and its whole text, continuation lines included, so
    // hiding a key also hides the lines that follow it.
    struct Entry {
        QString key;
        QString text;
    };
    std::vector<Entry> entries;
    for (const QString& line : infoText.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // indexOf gives -1 for a line without a colon and 0 for a line that starts with one, and
        // neither starts an entry; "Gain: 6" gets the key "Gain", with nothing trimmed.
        if (colon >= 1) {
            entries.push_back({line.left(colon), line});
        } else if (!entries.empty()) {
            entries.back().text += QLatin1Char('\n') + line;
        }
    }
    QStringList shown;
    for (const Entry& entry : entries) {
        // The default of true makes any key missing from the map visible.
        if (visibility.value(entry.key, true)) {
            shown << entry.text;
        }
    }
    return shown.join(QLatin1Char('\n'));
}

QString recordingText(bool memory, std::uint64_t recordedFrames, std::uint64_t framesLimit,
                      int frameRate, std::uint64_t droppedFrames, std::uint64_t missingFrames) {
    QString text = memory ? QStringLiteral("REC(MEM) ") : QStringLiteral("REC ");
    if (framesLimit != 0) {
        text += QStringLiteral("%1/%2").arg(recordedFrames).arg(framesLimit);
    } else {
        text += QString::number(recordedFrames);
    }
    if (frameRate > 0) {
        // One decimal place: 1200 frames at 2000 fps gives " (0.6s)".
        text += QStringLiteral(" (%1s)").arg(double(recordedFrames) / frameRate, 0, 'f', 1);
    }
    if (droppedFrames > 0 || missingFrames > 0) {
        text += QStringLiteral(" dropped %1 missing %2").arg(droppedFrames).arg(missingFrames);
    }
    return text;
}

QString triggerRecordingText(const arventa::record::TriggerRecorder::Progress& progress,
                             int frameRate) {
    using State = arventa::record::TriggerRecorder::State;
    const bool armed = progress.state == State::Armed;
    // Armed with no pre-trigger frames wanted leaves no count worth showing.
    if (armed && progress.preWanted == 0) {
        return QStringLiteral("ARMED");
    }
    // Any state other than Armed is shown as TRIGGERED and counted by the frames taken after the
    // trigger.
    const std::uint64_t frames = armed ? progress.preHeld : progress.postTaken;
    QString text = QStringLiteral("%1 %2/%3")
                       .arg(armed ? QStringLiteral("ARMED") : QStringLiteral("TRIGGERED"))
                       .arg(frames)
                       .arg(armed ? progress.preWanted : progress.postWanted);
    if (frameRate > 0) {
        text += QStringLiteral(" (%1s)").arg(double(frames) / frameRate, 0, 'f', 1);
    }
    return text;
}
