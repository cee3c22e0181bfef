// MenuBar: the recent-camera list and the display-info settings, through the
// settings store as a restart sees them.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>

#include "menu_bar.h"
#include "window_test_support.h"

namespace {

// Returns a handle on the same settings store the MenuBar uses, so a test can seed values before a
// MenuBar is built or read what one saved after it is gone.
QSettings store() {
    return QSettings(QStringLiteral("ARVENTA"), QStringLiteral("LorvexQuick"));
}

// Collects the labels of a menu's actions in display order, which is what the user sees in the
// menu.
QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << action->text();
    }
    return texts;
}

// Reduces the recent list to its addresses in order, so the ordering can be compared without the
// connection times.
QStringList addresses(const MenuBar& menus) {
    QStringList list;
    for (const RecentCamera& camera : menus.recentCameras()) {
        list << camera.ipAddress;
    }
    return list;
}

// The viewer state is reset both before and after each test because several tests build a second
// MenuBar that reads back whatever the first one stored.
struct MenuBarTest : ::testing::Test {
    void SetUp() override { window_test::resetViewerState(); }
    void TearDown() override { window_test::resetViewerState(); }
};

}  // namespace

// With nothing stored, the text is blue and all ten display-info actions start checked; the recent
// menu holds one disabled placeholder instead of having no actions at all.
TEST_F(MenuBarTest, WithoutSettingsEverythingShowsInBlueAndTheRecentListIsEmpty) {
    MenuBar menus;
    EXPECT_EQ(menus.textColor(), QColor(Qt::blue));
    ASSERT_EQ(menus.displayInfoActions().size(), 10u);
    for (const auto& [key, action] : menus.displayInfoActions()) {
        EXPECT_TRUE(action->isChecked()) << key.toStdString();
    }
    const QList<QAction*> recent = menus.recentCameraMenu()->actions();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(recent.first()->text(), QStringLiteral("(empty)"));
    EXPECT_FALSE(recent.first()->isEnabled());
}

// Eleven distinct addresses are added one second apart, which is one more than the cap of ten;
// re-adding the fifth must move it to the front with its new time rather than add it a second
// time.
TEST_F(MenuBarTest, TheSameAddressMovesToTheFrontAndTheListKeepsTen) {
    const QDateTime at(QDate(2024, 5, 6), QTime(7, 8, 9));
    {
        MenuBar menus;
        // Each add goes to the front, so after this loop the order runs from the eleventh address
        // down to the second, and the first has been dropped at the cap.
        for (int i = 1; i <= 11; ++i) {
            menus.addRecentCamera(QStringLiteral("10.0.0.%1").arg(i), at.addSecs(i));
        }
        // The base time is used here rather than the fifth entry's earlier time, so the restart
        // check can tell the refreshed entry from the old one.
        menus.addRecentCamera(QStringLiteral("10.0.0.5"), at);
        QStringList expected{QStringLiteral("10.0.0.5")};
        // Expected order: the fifth address first, then the eleventh down to the second with the
        // fifth skipped, which gives ten entries.
        for (int i = 11; i >= 2; --i) {
            if (i != 5) {
                expected << QStringLiteral("10.0.0.%1").arg(i);
            }
        }
        EXPECT_EQ(addresses(menus), expected);
        // The menu label puts the connection time, to the second, in parentheses after the
        // address.
        EXPECT_EQ(menuTexts(menus.recentCameraMenu()).first(),
                  QStringLiteral("10.0.0.5 (2024-05-06 07:08:09)"));
    }
    // After a restart: the same list, in the same order, with its times.
    MenuBar restarted;
    // The first MenuBar was destroyed at the end of the block, so these values can only come from
    // the store.
    ASSERT_EQ(restarted.recentCameras().size(), 10);
    EXPECT_EQ(restarted.recentCameras().first().ipAddress, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(restarted.recentCameras().first().connectedAt, at);
    // The second entry is the eleventh address with the base time plus 11 s, which shows that
    // times other than the first also survive the round trip.
    EXPECT_EQ(restarted.recentCameras().at(1).connectedAt, at.addSecs(11));
}

// Stored entries have the form address, tab, time. The seeded list holds one entry with no tab,
// one with an empty address, and one whose time does not parse.
TEST_F(MenuBarTest, AnEntryWithoutTabLoadsWithoutTimeAndIsSavedWithATab) {
    store().setValue(QStringLiteral("recentCamera/entries"),
                     QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("\t2024-01-01"),
                                 QStringLiteral("192.168.1.21\tnot a time")});
    MenuBar menus;
    // The entry with the empty address is dropped and two remain. Neither has a valid time, so
    // each menu label is the bare address with no parenthesised time.
    ASSERT_EQ(menus.recentCameras().size(), 2);
    EXPECT_FALSE(menus.recentCameras().at(0).connectedAt.isValid());
    EXPECT_EQ(menuTexts(menus.recentCameraMenu()),
              (QStringList{QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.21")}));

    // Saving writes every entry with a tab, even when its time is empty, so the stored form comes
    // out uniform.
    menus.saveRecentCameras();
    EXPECT_EQ(store().value(QStringLiteral("recentCamera/entries")).toStringList(),
              (QStringList{QStringLiteral("192.168.1.20\t"), QStringLiteral("192.168.1.21\t")}));
}

TEST_F(MenuBarTest, ARecentEntryEmitsItsAddress) {
    MenuBar menus;
    menus.addRecentCamera(QStringLiteral("10.1.2.3"), QDateTime());
    // An invalid time is taken as now.
    EXPECT_TRUE(menus.recentCameras().first().connectedAt.isValid());
    // The spy is attached before the trigger. The signal's first argument carries the address as a
    // string.
    QSignalSpy triggered(&menus, &MenuBar::recentCameraTriggered);
    menus.recentCameraMenu()->actions().first()->trigger();
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered.first().first().toString(), QStringLiteral("10.1.2.3"));
}

// Unchecking one action emits the full map of all ten keys, not only the key that changed.
TEST_F(MenuBarTest, DisplayInfoSettingsComeBackWithoutEmitting) {
    {
        MenuBar menus;
        QSignalSpy visibility(&menus, &MenuBar::displayInfoVisibilityChanged);
        menus.displayInfoActions().at(QStringLiteral("width"))->setChecked(false);
        ASSERT_EQ(visibility.size(), 1);
        const auto map = visibility.first().first().value<DisplayInfoVisibility>();
        EXPECT_FALSE(map.value(QStringLiteral("width")));
        EXPECT_TRUE(map.value(QStringLiteral("height")));
        EXPECT_EQ(map.size(), 10);
    }
    // Only hidden keys are stored, so one unchecked action gives a one-element list, already saved
    // by the time the first MenuBar is gone.
    EXPECT_EQ(store().value(QStringLiteral("displayInfo/hiddenKeys")).toStringList(),
              QStringList{QStringLiteral("width")});
    // The colour is written straight into the store, which tests loading without going through the
    // menu.
    store().setValue(QStringLiteral("displayInfo/textColor"), QColor(Qt::darkGreen));

    MenuBar restarted;
    QSignalSpy visibility(&restarted, &MenuBar::displayInfoVisibilityChanged);
    QSignalSpy color(&restarted, &MenuBar::displayInfoTextColorChanged);
    // Loading sets the check states and the colour without emitting either signal; announcing them
    // is the separate publishDisplayInfo step.
    restarted.loadDisplayInfoSettings();
    EXPECT_EQ(visibility.size(), 0);
    EXPECT_EQ(color.size(), 0);
    EXPECT_FALSE(restarted.displayInfoActions().at(QStringLiteral("width"))->isChecked());
    EXPECT_TRUE(restarted.displayInfoActions().at(QStringLiteral("height"))->isChecked());
    EXPECT_EQ(restarted.textColor(), QColor(Qt::darkGreen));

    // Publishing sends the colour first, then the map.
    QList<int> order;
    // Each lambda appends its own marker, so the list records the order in which the signals
    // arrive.
    QObject::connect(&restarted, &MenuBar::displayInfoTextColorChanged, [&] { order << 0; });
    QObject::connect(&restarted, &MenuBar::displayInfoVisibilityChanged, [&] { order << 1; });
    restarted.publishDisplayInfo();
    EXPECT_EQ(order, (QList<int>{0, 1}));
}

TEST_F(MenuBarTest, AStoredTextThatIsNoColourLeavesBlue) {
    // A stored string that does not parse as a colour leaves the default blue in place of an
    // invalid colour.
    store().setValue(QStringLiteral("displayInfo/textColor"), QStringLiteral("no such colour"));
    MenuBar menus;
    EXPECT_EQ(menus.textColor(), QColor(Qt::blue));
}
