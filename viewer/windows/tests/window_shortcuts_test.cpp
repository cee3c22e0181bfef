// The main window's keys on a recorded file in the active view, and the
// shortcuts dialog built from the actions.

#include <gtest/gtest.h>

#include <QAction>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "about_dialog.h"
#include "device_controller.h"
#include "device_view.h"
#include "device_view_area.h"
#include "main_window.h"
#include "menu_bar.h"
#include "playback_control.h"
#include "playback_thread.h"
#include "shortcuts_dialog.h"
#include "window_fixture.h"

namespace {

// Adds a recorded file and its view to the window fixture; both pointers stay null until
// openActiveFile runs.
struct WindowShortcutsTest : window_test::WindowFixture {
    IDevice* file = nullptr;
    DeviceView* fileView = nullptr;

    // A 60-frame recording in the active view, the window shown and active,
    // the focus on the picture.
    void openActiveFile() {
        // writeRecording returns the .cih path, and that same path opens the device, finds its
        // view and looks up the device.
        const QString cih =
            window_test::writeRecording(folder.path(), QStringLiteral("keys"), 60, 16);
        ASSERT_TRUE(DeviceController::instance()->openDevice(DeviceType::File, cih));
        fileView = window->deviceViewArea()->findView(DeviceType::File, cih);
        ASSERT_NE(fileView, nullptr);
        // Makes the file's view both the area's active sub-window and the window's current one, so
        // the shortcuts act on it.
        window->deviceViewArea()->setActiveSubWindow(fileView);
        window->currentWindowChanged(fileView);
        file = DeviceController::instance()->device(cih);
        ASSERT_NE(file, nullptr);
        window->show();
        window->activateWindow();
        // Window-context shortcuts only fire for the active window, so no key is sent before
        // activation is confirmed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        fileView->widget()->setFocus();
    }
};

}  // namespace

TEST_F(WindowShortcutsTest, KeysOnTheWindowMoveAndPlayTheActiveFile) {
    openActiveFile();
    // A range of 5..50 and frame 20 are the starting point for the sequence of cases below.
    file->setPlaybackRange(5, 50);
    file->setCurrentFrame(20, true);

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::uint32_t frame;
    };
    // Each case starts from the frame the previous one left: 20, then Right 21, Shift+Right 31,
    // Left 30, Shift+Left 20, End 50 (the range end) and Home 5 (the range start).
    for (const Case& c :
         {Case{Qt::Key_Right, Qt::NoModifier, 21}, Case{Qt::Key_Right, Qt::ShiftModifier, 31},
          Case{Qt::Key_Left, Qt::NoModifier, 30}, Case{Qt::Key_Left, Qt::ShiftModifier, 20},
          Case{Qt::Key_End, Qt::NoModifier, 50}, Case{Qt::Key_Home, Qt::NoModifier, 5}}) {
        // Keys go to the window rather than to the focused picture, because the actions are
        // window-wide.
        QTest::keyClick(window.get(), c.key, c.modifiers);
        EXPECT_EQ(file->currentFrame(), c.frame)
            << QKeySequence(c.key | c.modifiers).toString().toStdString();
    }

    // [ and ] put the range's ends on the current frame.
    file->setCurrentFrame(12, true);
    // Pressing [ at frame 12 and then ] at frame 40 must give the range 12..40.
    QTest::keyClick(window.get(), Qt::Key_BracketLeft);
    file->setCurrentFrame(40, true);
    QTest::keyClick(window.get(), Qt::Key_BracketRight);
    EXPECT_EQ(file->playbackRange().start, 12u);
    EXPECT_EQ(file->playbackRange().end, 40u);

    // A file view's frame thread is expected to be a PlaybackThread; a null cast ends the test
    // here.
    auto* thread = dynamic_cast<PlaybackThread*>(fileView->frameThread());
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(thread->isPlaying());
    // Space toggles playing, so two presses in a row give playing and then stopped.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(thread->isPlaying());
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_FALSE(thread->isPlaying());

    // A text field keeps its editing keys.
    QSpinBox* field = window->playbackControl()->gotoFrameBox();
    // With the go-to-frame box focused, Right, Home and Space must edit the field, so the frame
    // and the playing state stay as they were.
    field->setFocus();
    const std::uint32_t before = file->currentFrame();
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Space);
    EXPECT_EQ(file->currentFrame(), before);
    EXPECT_FALSE(thread->isPlaying());
}

// The view opens in fit mode. Plus switches fit off, Minus lowers the percent, and 0 turns fit
// back on. The second 0 must leave fit on, since zoomToFit only ever switches fit on.
TEST_F(WindowShortcutsTest, ZoomKeysZoomTheActiveViewAndZeroFitsIt) {
    openActiveFile();
    ASSERT_TRUE(fileView->fitToWindow());
    QTest::keyClick(window.get(), Qt::Key_Plus);
    EXPECT_FALSE(fileView->fitToWindow());
    const int zoomedIn = fileView->zoomPercent();
    QTest::keyClick(window.get(), Qt::Key_Minus);
    EXPECT_LT(fileView->zoomPercent(), zoomedIn);
    QTest::keyClick(window.get(), Qt::Key_0);
    EXPECT_TRUE(fileView->fitToWindow());
    QTest::keyClick(window.get(), Qt::Key_0);
    EXPECT_TRUE(fileView->fitToWindow());
}

TEST_F(WindowShortcutsTest, TheShortcutsDialogListsEveryActionWithItsKeys) {
    const QList<QAction*> actions = ShortcutsDialog::shortcutActions(window.get());
    QStringList texts;
    for (QAction* action : actions) {
        texts << action->text();
    }
    // Spot checks across the playback, zoom, window and menu actions, not a full list.
    for (const char* expected :
         {"Play / pause", "Next frame", "Ten frames forward", "Go to the range end", "Zoom in",
          "Full screen", "Open...", "Export...", "Quit"}) {
        EXPECT_TRUE(texts.contains(QString::fromLatin1(expected))) << expected;
    }
    EXPECT_TRUE(
        window->menus()->quitAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));

    // The dialog is built from the same list of actions, one table row per action.
    ShortcutsDialog dialog(actions);
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->rowCount(), actions.size());
    // The row of an action is its index in the list, so this checks that the dialog keeps the
    // actions' order. Column 0 holds the text and column 1 the key in native text.
    const int play = int(texts.indexOf(QStringLiteral("Play / pause")));
    EXPECT_EQ(table->item(play, 0)->text(), QStringLiteral("Play / pause"));
    EXPECT_EQ(table->item(play, 1)->text(),
              QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText));
}

// The library gives no version of its own, so the test requires the path of the loaded shared
// object, followed by the words that the version is not reported.
TEST(AboutText, GivesTheProgramAndQtVersionsAndTheLoadedHvxlib) {
    const QString text = about_dialog::aboutText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("LorvexQuick "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion()))))
        << text.toStdString();
    // HVXLIB tells no version: the file that is loaded stands for it.
    EXPECT_TRUE(text.contains(QRegularExpression(
        QStringLiteral("HVXLIB: /\\S*libHVXLIB\\.so\\S* \\(version not reported\\)"))))
        << text.toStdString();
}
