// The main window's layout, menus, toolbar, link label and shell targets.
#include "infowindows/UnitAbout.h"
#include "infowindows/UnitMore.h"
#include "settings/Unit2.h"
#include "support/MainWindowFixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mendora::test;

namespace {

// gtest runs SetUp before every TEST_F body below, so start() is called once per test before the
// body reaches window(), windows(), fakes or folder.
class MainWindow : public MainWindowFixture, public testing::Test {
protected:
    void SetUp() override { start(); }
};

// The rectangle is in the coordinates of the widget's parent, so each expected rectangle below is
// a position inside that parent.
QRect geometryOf(const QWidget *w) {
    return w->geometry();
}

TEST_F(MainWindow, DesignedSizeAndPositions) {
    TMainForm &w = window();
    w.show();
    // The central widget opens at 520 x 343, and its minimum size is the same;
    // LayoutFollowsTheSize relies on that minimum when it shrinks the window.
    EXPECT_EQ(w.centralwidget->size(), QSize(520, 343));
    EXPECT_EQ(w.centralwidget->minimumSize(), QSize(520, 343));
    EXPECT_EQ(geometryOf(w.ToolBar1), QRect(0, 0, 520, 57));
    // The list is inset 8 pixels on the left and right and starts at 64, below the 57-pixel
    // toolbar; its height 343 - 110 = 233 leaves the bottom strip for the face picture and the
    // link label.
    EXPECT_EQ(geometryOf(w.Lv), QRect(8, 64, 520 - 16, 343 - 110));
    // y 304 is 343 - 39 and Label2's y of 312 is 343 - 31, the same offsets from the bottom that
    // LayoutFollowsTheSize checks at other sizes.
    EXPECT_EQ(w.FaceIco->geometry(), QRect(8, 304, 33, 33));
    EXPECT_EQ(w.Label2->pos(), QPoint(56, 312));
    // A font set in points reports pixelSize() as -1, so the point size is converted at 96 dpi
    // instead; for example 12 pt * 96 / 72 = 16 pixels.
    EXPECT_EQ(w.Label2->font().pixelSize() > 0 ? w.Label2->font().pixelSize()
                                               : qRound(w.Label2->font().pointSizeF() * 96 / 72),
              16);
    EXPECT_EQ(w.Panel1->size(), QSize(329, 185));
    // Panel1 starts hidden, but its size and position are still checked, so it is already placed
    // correctly once it is shown.
    EXPECT_FALSE(w.Panel1->isVisible());
    // Centred on the outer size 528 x 397.
    EXPECT_EQ(w.Panel1->pos(), QPoint((528 - 329) / 2, (397 - 185) / 2));
    EXPECT_EQ(w.Label1->text(), "Checking and Fixing");
    EXPECT_EQ(w.Label1->pos(), QPoint(112, 32));
    EXPECT_EQ(geometryOf(w.ProgressBar1), QRect(40, 64, 249, 16));
    EXPECT_EQ(geometryOf(w.ProgressBar2), QRect(40, 88, 249, 17));
    EXPECT_EQ(w.FilenameLabel->pos(), QPoint(24, 128));
    EXPECT_EQ(w.StatueLabel->pos(), QPoint(24, 152));
    EXPECT_EQ(geometryOf(w.StopButton), QRect(232, 144, 75, 25));
    EXPECT_EQ(w.StopButton->text(), "Stop");
    // findChild looks widgets up by objectName, so a null result means that widget lacks its
    // designed object name.
    for (const char *name : {"Lv", "Panel1", "FaceIco", "Label2", "MainMenu", "ToolBar1",
                             "StatueLabel", "FilenameLabel", "ProgressBar1", "ProgressBar2"})
        EXPECT_NE(w.findChild<QObject *>(name), nullptr) << name;
}

TEST_F(MainWindow, LayoutFollowsTheSize) {
    TMainForm &w = window();
    w.show();
    // This is the height the window adds around the central widget, such as the menu bar. Adding
    // it back in resize() gives a central widget exactly ch high.
    const int menu = w.height() - w.centralwidget->height();
    // The odd sizes test the integer halving in the centring. 521 x 344 is one pixel over the
    // minimum.
    const std::pair<int, int> sizes[] = {{800, 600}, {1001, 777}, {521, 344}};
    for (const auto &[cw, ch] : sizes) {
        w.resize(cw, ch + menu);
        ASSERT_EQ(w.centralwidget->size(), QSize(cw, ch));
        EXPECT_EQ(geometryOf(w.Lv), QRect(8, 64, cw - 16, ch - 110));
        EXPECT_EQ(w.FaceIco->pos(), QPoint(8, ch - 39));
        EXPECT_EQ(w.Label2->pos(), QPoint(56, ch - 31));
        // Panel1 is centred on the outer size cw + 8 by ch + 54. At 1001 x 777 that gives ((1009 -
        // 329) / 2, (831 - 185) / 2) = (340, 323).
        EXPECT_EQ(w.Panel1->pos(), QPoint((cw + 8 - 329) / 2, (ch + 54 - 185) / 2));
        EXPECT_EQ(w.ToolBar1->width(), cw);
    }
    // This asks for a size below the minimum. The central widget stays at 520 x 343.
    w.resize(300, 200);
    EXPECT_EQ(w.centralwidget->size(), QSize(520, 343)) << "never smaller than designed";
}

TEST_F(MainWindow, ToolbarButtons) {
    TMainForm &w = window();
    struct Button {
        QToolButton *button;
        int left;
        const char *hint;
    };
    // Each button is 55 wide. The lefts leave an 8-pixel gap after the second, third and fourth
    // buttons, for example 55 + 55 = 110 against 118, and no gap between the last three.
    const Button buttons[] = {
        {w.ToolButton1, 0, "Add media file"},
        {w.ToolButton2, 55, "Delete media file"},
        {w.ToolButton4, 118, "Start check and fix"},
        {w.ToolButton5, 181, "Preferences"},
        {w.ToolHomepage, 244, ""},
        {w.ToolEmail, 299, ""},
        {w.ToolContent, 354, ""},
    };
    for (const auto &b : buttons) {
        EXPECT_EQ(b.button->size(), QSize(55, 54)) << b.button->objectName().toStdString();
        EXPECT_EQ(b.button->x(), b.left) << b.button->objectName().toStdString();
        EXPECT_EQ(b.button->toolTip().toStdString(), b.hint);
        EXPECT_EQ(b.button->iconSize(), QSize(48, 48));
        EXPECT_FALSE(b.button->icon().isNull());
        // A button either has no caption or shows only its icon, so no text ever appears next to
        // the picture.
        EXPECT_TRUE(b.button->text().isEmpty() ||
                    b.button->toolButtonStyle() == Qt::ToolButtonIconOnly);
    }
    // BigIcoList holds 7 pictures, indexes 0 to 6, so this eighth button has none.
    EXPECT_TRUE(w.ToolButton8->isHidden());
    EXPECT_TRUE(w.ToolButton8->icon().isNull()) << "picture 7 does not exist";
    EXPECT_EQ(w.IcoList.size(), 12u)
        << "with the damaged, not checked, repaired and moved to the trash marks";
    EXPECT_EQ(w.BigIcoList.size(), 7u);
    // value(0) returns an empty QSize when the icon has no sizes, so an empty icon fails the check
    // instead of reading out of range.
    EXPECT_EQ(w.IcoList[5].availableSizes().value(0), QSize(16, 16));
    EXPECT_EQ(w.BigIcoList[5].availableSizes().value(0), QSize(48, 48));
}

TEST_F(MainWindow, MenuTree) {
    TMainForm &w = window();
    struct Item {
        QAction *action;
        const char *caption;
        const char *shortcut;
        bool picture;
        bool visible;
    };
    const Item items[] = {
        {w.AddFile1, "Add File", "F2", true, true},
        {w.AddFolder1, "Add Folder...", "Shift+F2", false, true},
        {w.DeleteFile1, "Delete File", "F3", true, true},
        {w.SaveReport1, "Save Report...", "Ctrl+S", false, true},
        {w.Close1, "Exit", "", false, true},
        {w.SelectAll1, "Select All", "F4", false, true},
        {w.InvertSelection1, "Invert Selection", "", false, true},
        {w.menuFix, "Fix", "F5", true, true},
        {w.ConverttoWave1, "Convert to Wave", "F6", false, false},
        {w.Preferences1, "Preferences...", "F9", true, true},
        {w.Content1, "Contents", "F1", true, true},
        {w.Homepage1, "Webpage", "", true, true},
        {w.EMail1, "E-Mail", "", true, true},
        {w.More3, "More Software", "", false, true},
        {w.About, "About", "", false, true},
    };
    for (const auto &item : items) {
        EXPECT_EQ(item.action->text().toStdString(), item.caption);
        // QKeySequence::toString gives text such as "Shift+F2", and an empty string for an action
        // with no shortcut.
        EXPECT_EQ(item.action->shortcut().toString().toStdString(), item.shortcut) << item.caption;
        EXPECT_EQ(!item.action->icon().isNull(), item.picture) << item.caption;
        // ConverttoWave1 is hidden, yet it still keeps its F6 shortcut, which
        // FunctionKeysIncludingTheHiddenF6 presses.
        EXPECT_EQ(item.action->isVisible(), item.visible) << item.caption;
    }
    QStringList menus;
    for (QAction *menu : w.MainMenu->actions())
        menus << menu->text();
    EXPECT_EQ(menus, QStringList({"File", "Edit", "Tool", "Option", "Help"}));
    const QList<QAction *> file = w.File1->actions();
    // ASSERT stops the test here if the count differs, so the indexing below never goes out of
    // range.
    ASSERT_EQ(file.size(), 7);
    EXPECT_EQ(file[0], w.AddFile1);
    EXPECT_EQ(file[1], w.AddFolder1);
    EXPECT_EQ(file[2], w.DeleteFile1);
    EXPECT_TRUE(file[3]->isSeparator());
    EXPECT_EQ(file[4], w.SaveReport1);
    EXPECT_TRUE(file[5]->isSeparator());
    EXPECT_EQ(file[6], w.Close1);
}

TEST_F(MainWindow, FunctionKeysIncludingTheHiddenF6) {
    TMainForm &w = window();
    w.show();
    // QAction shortcuts default to the window context, so the keys below reach the actions only
    // once the window is active.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QSignalSpy wave(w.ConverttoWave1, &QAction::triggered);
    QSignalSpy fix(w.menuFix, &QAction::triggered);
    QSignalSpy selectAll(w.SelectAll1, &QAction::triggered);
    // F6 must trigger the hidden ConverttoWave1 and must not fall through to the Fix action.
    QTest::keyClick(&w, Qt::Key_F6);
    EXPECT_EQ(wave.count(), 1);
    EXPECT_EQ(fix.count(), 0);
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_EQ(fix.count(), 1);
    QTest::keyClick(&w, Qt::Key_F4);
    EXPECT_EQ(selectAll.count(), 1);
    QTest::keyClick(&w, Qt::Key_F2);
    // The file dialog goes through the fake dialogs, which record one filter list for each dialog
    // opened.
    EXPECT_EQ(fakes.dialogs.filters.size(), 1u) << "F2 opens the file dialog";
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_EQ(fakes.shell.opened,
              std::vector<std::string>{mendora::programFolder + "/MendoraHelp.chm"});

    TForm2 &preferences = windows().form2;
    bool shown = false;
    // The zero timer fires inside the event loop that the modal dialog runs. It records whether
    // the dialog is shown and modal, then rejects it so that keyClick can return; without the
    // reject the test would not return.
    QTimer::singleShot(0, [&] {
        shown = preferences.isVisible() && preferences.isModal();
        preferences.reject();
    });
    QTest::keyClick(&w, Qt::Key_F9);
    EXPECT_TRUE(shown) << "F9 shows the Preferences dialog modally";
}

TEST_F(MainWindow, LinkLabelLooksAndClick) {
    TMainForm &w = window();
    w.show();
    QLabel *label = w.Label2;
    EXPECT_EQ(label->text(), "Corvanta Software, Inc.");
    // This is the resting look, checked before the hover and again after the Leave event.
    const auto resting = [&] {
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(192, 192, 192));
        // This is the same grey packed into 24 bits with the alpha byte masked off: 192 * 65536 +
        // 192 * 256 + 192 = 12632256.
        EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb() & 0xFFFFFF, 12632256u);
        EXPECT_TRUE(label->font().italic());
        EXPECT_FALSE(label->font().bold());
        EXPECT_FALSE(label->font().underline());
    };
    resting();
    // A move with no button, sent straight to the label, enters the label's own event handling
    // without moving a real cursor.
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), label->mapToGlobal(QPointF(3, 3)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(label, &move);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(label->font().underline());
    EXPECT_FALSE(label->font().italic());
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
    resting();
    // The click goes to the fake shell, which records the web page instead of opening it.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(fakes.shell.opened, std::vector<std::string>{"https://www.example.com/mendora/"});
}

TEST_F(MainWindow, ShellTargets) {
    TMainForm &w = window();
    const std::string url = "https://www.example.com/mendora/";
    const std::string mail = "mailto:support@example.com";
    // The path is built with the same double slash, because targets are compared as strings,
    // character for character.
    const std::string help = folder.path() + "//MendoraHelp.chm";
    w.Homepage1->trigger();
    w.ToolHomepage->click();
    w.EMail1->trigger();
    w.ToolEmail->click();
    w.Content1->trigger();
    w.ToolContent->click();
    // Each target appears twice, once from the menu action and once from its toolbar button, in
    // the order they were triggered.
    EXPECT_EQ(fakes.shell.opened, (std::vector<std::string>{url, url, mail, mail, help, help}));
    EXPECT_TRUE(fakes.dialogs.messages.empty()) << "a missing help file is not reported";
}

} // namespace

namespace {

// This second unnamed namespace is the same namespace as the first, so the MainWindow fixture is
// still in scope.
TEST_F(MainWindow, AboutAndMoreSoftwareOpenModally) {
    TMainForm &w = window();
    w.show();
    TAboutForm &about = windows().about;
    TMoreForm &more = windows().more;
    for (auto [action, dialog] : {std::pair<QAction *, QDialog *>{w.About, &about},
                                  std::pair<QAction *, QDialog *>{w.More3, &more}}) {
        bool modal = false;
        // dialog is copied in through an init-capture because a structured binding cannot be
        // captured by name before C++20. modal is captured by reference and is set while trigger()
        // is still running the dialog.
        QTimer::singleShot(0, [&, dialog = dialog] {
            modal = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
            dialog->reject();
        });
        action->trigger();
        EXPECT_TRUE(modal) << dialog->windowTitle().toStdString();
    }
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(more.windowTitle(), "More Software");
}

} // namespace
