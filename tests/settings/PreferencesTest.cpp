// The Preferences dialog with real option files in a temporary program folder.
#include "inistore/IniFiles32.h"
#include "settings/Unit2.h"
#include "support/MainWindowFixture.h"

#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mendora::test;

namespace {

// The exact bytes a first OK writes when no option file exists: a leading blank line, the [option]
// section and all eleven keys at 0, every line ended by CRLF.
const std::string kDefaultFile = "\r\n[option]\r\nvideo1=0\r\nvideo2=0\r\nvideo3=0\r\nvideo4=0\r\n"
                                 "music1=0\r\nmusic2=0\r\nmusic3=0\r\nimage1=0\r\nimage2=0\r\n"
                                 "image3=0\r\nimage4=0\r\n";

// Each test starts a fresh main window with its own TForm2 on the program folder. The global Form2
// is pointed at it, and the tests expect the Preferences command to show this same instance.
class Preferences : public MainWindowFixture, public testing::Test {
protected:
    void SetUp() override {
        start();
        dialog = std::make_unique<TForm2>(mendora::programFolder, &window());
        Form2 = dialog.get();
    }
    // Cleared here because the dialog member is destroyed only after TearDown, so the global never
    // points at a destroyed dialog.
    void TearDown() override { Form2 = nullptr; }

    std::string optionFile() const { return folder.file("option.ini"); }
    std::string stored() const { return readBytes(optionFile()); }
    std::string value(const char *key) {
        return TIniFile32(optionFile()).ReadString("option", key, "<none>");
    }

    // Opens the dialog through the Preferences command and runs `inside`
    // while it is shown; `inside` ends the showing (OK, Cancel, Esc, ...).
    // Returns whether the dialog was shown at all.
    bool show(const std::function<void(TForm2 &)> &inside) {
        bool shown = false;
        // Queued before the trigger, so it fires inside the modal loop the command starts. If no
        // dialog came up by the time the command returned, shown is still false.
        QTimer::singleShot(0, [&] {
            shown = dialog->isVisible();
            if (shown) {
                inside(*dialog);
                // Without this the modal loop would never end, trigger would not return and the
                // test would hang.
                if (dialog->isVisible()) // left open by `inside`: cancel it
                    dialog->reject();
            }
        });
        // For a modal dialog this returns only after the showing has ended, by OK, Cancel or the
        // reject above.
        window().Preferences1->trigger();
        return shown;
    }
    // Button2 is the default button, and the tests treat it as the one that saves the option file.
    static void ok(TForm2 &d) { QTest::mouseClick(d.Button2, Qt::LeftButton); }
    // Clicks a button where its box or indicator is.
    static void click(QAbstractButton *b) {
        // The point is 6 px from the left edge and halfway down; for a button 17 px high the click
        // lands at (6, 8).
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }

    // Owned by the fixture; ChoicesComeBackAfterARestart replaces it to imitate a new run.
    std::unique_ptr<TForm2> dialog;
};

TEST_F(Preferences, WindowAndControls) {
    TForm2 &d = *dialog;
    EXPECT_EQ(d.windowTitle(), "Preferences");
    // Fixed pixel sizes and positions, checked exactly; any layout change must update these
    // numbers.
    EXPECT_EQ(d.size(), QSize(394, 308));
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(d.windowIcon().isNull());
    EXPECT_EQ(d.PageControl1->geometry(), QRect(8, 8, 377, 257));
    EXPECT_EQ(d.PageControl1->tabText(0), "Video");
    EXPECT_EQ(d.PageControl1->tabText(1), "Music");
    EXPECT_EQ(d.PageControl1->tabText(2), "Image");
    EXPECT_EQ(d.Button2->geometry(), QRect(216, 272, 75, 25));
    EXPECT_TRUE(d.Button2->isDefault());
    EXPECT_EQ(d.Button3->text(), "Cancel");
    EXPECT_EQ(d.GroupBox1->title(), "When find error in video file");
    EXPECT_EQ(d.GroupBox3->title(), "When find error in picture file");
    EXPECT_EQ(d.Panel1->geometry(), QRect(32, 64, 233, 129));
    EXPECT_EQ(d.VideoColor->geometry(), QRect(88, 56, 25, 25));
    EXPECT_EQ(d.Image4->text(), "Delete");
    EXPECT_EQ(d.ImageLabel2->text(), "Fill Color:");
    EXPECT_EQ(d.VideoMode->count(), 13);
    EXPECT_EQ(d.MusicMode->count(), 9);
    EXPECT_EQ(d.ImageMode->count(), 2);
    EXPECT_EQ(d.VideoMode->itemText(12), "Mode 13");
    EXPECT_TRUE(d.VideoMode->isEditable());
    EXPECT_GE(d.Video1->width(), d.Video1->sizeHint().width()) << "the caption fits";
    // Before the first showing nothing is selected and everything is enabled.
    for (QRadioButton *r : d.findChildren<QRadioButton *>()) {
        EXPECT_FALSE(r->isChecked()) << r->objectName().toStdString();
        EXPECT_TRUE(r->isEnabled()) << r->objectName().toStdString();
    }
}

// Each mode says what it does to a damaged file, in its item's tooltip:
// the same strategies by number on the Video and Music pages (5 and on all
// re-encode), Fill and Crop on the Image page.
TEST_F(Preferences, ModesSayWhatTheyDo) {
    TForm2 &d = *dialog;
    // An item without a tooltip gives an empty string, so the starts-with checks below fail for
    // it.
    const auto tip = [](QComboBox *box, int i) {
        return box->itemData(i, Qt::ToolTipRole).toString().toStdString();
    };
    const char *const strategies[] = {"Rebuild: ", "Skip damaged: ", "Cut: ", "Conceal: "};
    for (QComboBox *box : {d.VideoMode, d.MusicMode}) {
        // rfind(prefix, 0) == 0 is a starts-with test. For example, item 2 must begin "Cut: " and
        // item 7 must begin "Re-encode: ". Video items 4 to 12 and Music items 4 to 8 all
        // re-encode.
        for (int i = 0; i < box->count(); ++i)
            EXPECT_EQ(tip(box, i).rfind(i < 4 ? strategies[i] : "Re-encode: ", 0), 0u)
                << box->objectName().toStdString() << " " << i;
    }
    // Only the Video page's Conceal tip mentions the fill colour, matching the colour button that
    // only the Video and Image pages have.
    EXPECT_NE(tip(d.VideoMode, 3).find("fill colour"), std::string::npos);
    EXPECT_EQ(tip(d.MusicMode, 3).find("fill colour"), std::string::npos) << "music has none";
    EXPECT_EQ(tip(d.ImageMode, 0).rfind("Fill: ", 0), 0u);
    EXPECT_EQ(tip(d.ImageMode, 1).rfind("Crop: ", 0), 0u);
}

TEST_F(Preferences, FirstOkWritesTheDefaultFile) {
    // With no option file every key reads as 0. That checks the first radio of each pair (Auto,
    // then the first action) and Mode 1, and Auto greys out the action and fix settings.
    EXPECT_TRUE(show([](TForm2 &d) {
        EXPECT_TRUE(d.Video1->isChecked());
        EXPECT_TRUE(d.Video3->isChecked());
        EXPECT_FALSE(d.Video3->isEnabled());
        EXPECT_EQ(d.VideoMode->currentText(), "Mode 1");
        EXPECT_FALSE(d.VideoMode->isEnabled());
        EXPECT_EQ(d.VideoColor->shownColor(), QColor(Qt::black));
        EXPECT_TRUE(d.isModal());
        ok(d);
    }));
    // Compared byte for byte, so key order, CRLF endings and the leading blank line are all part
    // of what is checked.
    EXPECT_EQ(stored(), kDefaultFile);
}

TEST_F(Preferences, CustomRemoveAndDeleteRoundTrip) {
    show([](TForm2 &d) {
        click(d.Video2);
        click(d.Video4);
        // Brings the Music page forward so its buttons are on screen before they are clicked.
        d.PageControl1->setCurrentIndex(1);
        click(d.Music2);
        click(d.Music4);
        d.PageControl1->setCurrentIndex(2);
        click(d.Image2);
        click(d.Image4);
        ok(d);
    });
    // Custom is stored as 1 in the first key and the second action (Remove/Delete) as 1 in the
    // second key.
    for (const char *key : {"video1", "video2", "music1", "music2", "image1", "image2"})
        EXPECT_EQ(value(key), "1") << key;
    // The second showing reads the file back. The action stays enabled under Custom, while mode
    // and colour stay off because only the first action uses them.
    show([](TForm2 &d) {
        EXPECT_TRUE(d.Video2->isChecked());
        EXPECT_TRUE(d.Video4->isChecked());
        EXPECT_TRUE(d.Video4->isEnabled());
        EXPECT_FALSE(d.VideoMode->isEnabled());
        EXPECT_FALSE(d.VideoButton->isEnabled());
        EXPECT_TRUE(d.Music4->isChecked());
        EXPECT_FALSE(d.MusicMode->isEnabled());
        EXPECT_TRUE(d.Image4->isChecked());
        EXPECT_FALSE(d.ImageColor->isEnabled());
    });
}

TEST_F(Preferences, CustomFixMode13Red) {
    // The picker answers 255, which shows as pure red, so the stored integer holds red in its
    // lowest byte.
    fakes.dialogs.colorAnswers = {255};
    show([](TForm2 &d) {
        click(d.Video2);
        click(d.Video3);
        EXPECT_TRUE(d.VideoMode->isEnabled());
        EXPECT_TRUE(d.VideoButton->isEnabled());
        // Index 12 is "Mode 13"; the mode is stored by index, so video3 becomes 12.
        d.VideoMode->setCurrentIndex(12);
        click(d.VideoButton);
        EXPECT_EQ(d.VideoColor->shownColor(), QColor(255, 0, 0));
        ok(d);
    });
    // The picker opens on the current colour, 0, because no colour was stored yet.
    EXPECT_EQ(fakes.dialogs.colorRequests, std::vector<std::int32_t>{0}) << "preselected black";
    EXPECT_EQ(value("video1"), "1");
    EXPECT_EQ(value("video2"), "0");
    EXPECT_EQ(value("video3"), "12");
    EXPECT_EQ(value("video4"), "255");
}

TEST_F(Preferences, AutoKeepsTheHiddenSelections) {
    // video4 and the music and image keys are missing and read as 0.
    writeBytes(optionFile(), "[option]\r\nvideo1=1\r\nvideo2=0\r\nvideo3=4\r\n");
    show([](TForm2 &d) {
        EXPECT_TRUE(d.VideoMode->isEnabled());
        // Choosing Auto greys out the action and mode but keeps their selections. OK therefore
        // still stores video2=0 and video3=4 beside video1=0.
        click(d.Video1);
        EXPECT_FALSE(d.Video3->isEnabled());
        EXPECT_FALSE(d.VideoMode->isEnabled());
        EXPECT_TRUE(d.Video3->isChecked());
        EXPECT_EQ(d.VideoMode->currentIndex(), 4);
        ok(d);
    });
    EXPECT_EQ(value("video1"), "0");
    EXPECT_EQ(value("video2"), "0");
    EXPECT_EQ(value("video3"), "4");
}

TEST_F(Preferences, CustomAfterIgnoreLeavesFixSettingsDisabled) {
    // music2=2 and image2=2 check the third action (Music5, Image5), while music1 and image1 are
    // missing and so mean Auto.
    writeBytes(optionFile(), "[option]\r\nmusic2=2\r\nimage2=2\r\n");
    show([](TForm2 &d) {
        click(d.Music2);
        EXPECT_TRUE(d.Music3->isEnabled());
        EXPECT_TRUE(d.Music5->isEnabled());
        EXPECT_FALSE(d.MusicMode->isEnabled());
        // Only the first action enables the fix settings. The mode and its label follow it, and
        // Image5 turns the colour off again.
        click(d.Music3);
        EXPECT_TRUE(d.MusicMode->isEnabled());
        EXPECT_TRUE(d.MusicLabel1->isEnabled());
        click(d.Image2);
        EXPECT_FALSE(d.ImageButton->isEnabled());
        click(d.Image3);
        EXPECT_TRUE(d.ImageButton->isEnabled());
        click(d.Image5);
        EXPECT_FALSE(d.ImageColor->isEnabled());
    });
}

TEST_F(Preferences, UnexpectedNumbersInTheFile) {
    // Out-of-range values. music1=5 shows as Custom and is stored back as 1. image2=7 checks no
    // action and is stored as 2. video3=20 is past the 13 modes, so nothing is selected and -1 is
    // stored. music3=8 is the last of the 9 music modes and stays 8.
    writeBytes(optionFile(), "[option]\r\nmusic1=5\r\nimage2=7\r\nvideo3=20\r\nimage4=-16777216\r\n"
                             "video4=abc\r\nmusic3=8\r\n");
    show([](TForm2 &d) {
        EXPECT_TRUE(d.Music2->isChecked());
        EXPECT_FALSE(d.Image3->isChecked() || d.Image4->isChecked() || d.Image5->isChecked());
        EXPECT_EQ(d.VideoMode->currentIndex(), -1);
        EXPECT_EQ(d.MusicMode->currentIndex(), 8);
        // -16777216 is 0xFF000000 in 32 bits; its low three bytes are 0, so it shows as black.
        EXPECT_EQ(d.ImageColor->shownColor(), QColor(0, 0, 0)) << "shown by its low bytes";
        EXPECT_EQ(d.VideoColor->color(), 0) << "not a number reads as 0";
        ok(d);
    });
    EXPECT_EQ(value("music1"), "1");
    EXPECT_EQ(value("image2"), "2");
    EXPECT_EQ(value("video3"), "-1");
    EXPECT_EQ(value("music3"), "8");
    EXPECT_EQ(value("image4"), "-16777216") << "stored back unchanged";
}

TEST_F(Preferences, UnknownActionKeepsThePreviousSelection) {
    writeBytes(optionFile(), "[option]\r\nvideo1=1\r\nvideo2=1\r\n");
    // An empty body: show cancels the dialog, so nothing is written, but the dialog keeps Video4
    // checked.
    show([](TForm2 &) {});
    writeBytes(optionFile(), "[option]\r\nvideo1=1\r\nvideo2=9\r\n");
    // video2=9 matches no action, so the check left from the previous showing remains. It is still
    // the Remove action, which keeps the mode off.
    show([](TForm2 &d) {
        EXPECT_TRUE(d.Video4->isChecked());
        EXPECT_FALSE(d.VideoMode->isEnabled());
    });
}

TEST_F(Preferences, PickerCancelChangesNothing) {
    writeBytes(optionFile(), "[option]\r\nimage1=1\r\nimage4=65280\r\n");
    show([](TForm2 &d) {
        d.PageControl1->setCurrentIndex(2);
        // No colour answer is scripted, so the picker cancels and the colour keeps its stored
        // 65280.
        click(d.ImageButton);
        EXPECT_EQ(d.ImageColor->color(), 65280);
        ok(d);
    });
    EXPECT_EQ(fakes.dialogs.colorRequests, std::vector<std::int32_t>{65280});
    EXPECT_EQ(value("image4"), "65280");
}

TEST_F(Preferences, HandEditedFileIsReadAndRewrittenInPlace) {
    // The section name differs in case and the keys and values carry spaces. Both must still be
    // recognised.
    writeBytes(optionFile(),
               "[OPTION]\r\n  image3 = 1 \r\nvideo1 =1\r\nother=x\r\n[more]\r\nk=v\r\n");
    show([](TForm2 &d) {
        EXPECT_EQ(d.ImageMode->currentIndex(), 1);
        EXPECT_TRUE(d.Video2->isChecked());
        ok(d);
    });
    // The matched keys are rewritten without spaces and in their old places, and unknown keys and
    // other sections are kept. Missing keys are appended at the end of the [OPTION] section,
    // before [more].
    EXPECT_EQ(stored(), "[OPTION]\r\nimage3=1\r\nvideo1=1\r\nother=x\r\nvideo2=0\r\nvideo3=0\r\n"
                        "video4=0\r\nmusic1=0\r\nmusic2=0\r\nmusic3=0\r\nimage1=0\r\nimage2=0\r\n"
                        "image4=0\r\n[more]\r\nk=v\r\n");
}

TEST_F(Preferences, AlwaysOpensOnTheVideoPage) {
    // The page is changed and the showing cancelled; the next showing must still start on page 0.
    show([](TForm2 &d) { d.PageControl1->setCurrentIndex(2); });
    show([](TForm2 &d) { EXPECT_EQ(d.PageControl1->currentIndex(), 0); });
}

TEST_F(Preferences, CancelEscAndCloseBoxDiscardTheEdits) {
    const std::vector<std::function<void(TForm2 &)>> closings = {
        [](TForm2 &d) { click(d.Button3); },
        [](TForm2 &d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](TForm2 &d) { d.close(); },
    };
    for (const auto &closeIt : closings) {
        // Video2 and Video5 are clicked, then the dialog is closed without OK.
        show([&](TForm2 &d) {
            click(d.Video2);
            click(d.Video5);
            closeIt(d);
            EXPECT_FALSE(d.isVisible());
        });
        // No closing path writes, so the option file is never created.
        EXPECT_FALSE(exists(optionFile()));
        // Each showing reloads from the file, so the unsaved clicks are gone and the Auto default
        // is back.
        show([](TForm2 &d) { EXPECT_TRUE(d.Video1->isChecked()); });
    }
}

TEST_F(Preferences, EnterIsOkUnlessAnotherButtonHasTheFocus) {
    // No colour answers, so any picker opened by the keys would cancel.
    fakes.dialogs.colorAnswers = {};
    show([](TForm2 &d) {
        d.Video1->setFocus();
        // Return on a radio button goes to the default button, so this saves exactly like OK.
        QTest::keyClick(d.Video1, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(stored(), kDefaultFile);
    show([](TForm2 &d) {
        d.Button3->setFocus();
        // A focused push button takes Return itself, so Cancel wins over the default OK.
        QTest::keyClick(d.Button3, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected) << "Enter pressed the focused Cancel";
    });
}

TEST_F(Preferences, FailedWriteKeepsTheDialogOpen) {
    // A folder in the way of the option file: it can be neither replaced nor written.
    ::mkdir(optionFile().c_str(), 0777);
    bool stillOpen = false;
    show([&](TForm2 &d) {
        click(d.Video2);
        ok(d);
        // Checked right after OK: a failed write must leave the dialog up.
        stillOpen = d.isVisible();
        // Closes the showing so the command returns; Cancel writes nothing, so no second error
        // follows.
        click(d.Button3);
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(fakes.dialogs.errors().size(), 1u);
    // Only the start of the message is fixed; the system's reason follows the path.
    EXPECT_EQ(fakes.dialogs.errors()[0].rfind("Cannot create file \"" + optionFile() + "\". ", 0),
              0u)
        << fakes.dialogs.errors()[0];
}

TEST_F(Preferences, ReadOnlyOptionFileIsNotReplaced) {
    writeBytes(optionFile(), kDefaultFile);
    ::chmod(optionFile().c_str(), 0444);
    // Run in a child without root rights, because root ignores the 0444 mode. Any exception's text
    // comes back as the result string.
    const std::string result = runUnprivileged([&] {
        TIniFile32 ini(optionFile());
        ini.WriteInteger("option", "video1", 1);
        return std::string("written");
    });
    // "written" would mean the write went through; instead WriteInteger throws this message.
    EXPECT_EQ(result, "Cannot create file \"" + optionFile() + "\". Permission denied");
    EXPECT_EQ(stored(), kDefaultFile);
}

TEST_F(Preferences, UnreadableFileKeepsTheDialogClosedUntilFixed) {
    // A file that cannot be opened: the showing fails and the dialog stays shut.
    writeBytes(optionFile(), kDefaultFile);
    ::chmod(optionFile().c_str(), 0);
    // Constructing the TIniFile32 alone opens the file and throws when it cannot.
    const std::string result = runUnprivileged([&] {
        TIniFile32 ini(optionFile());
        return std::string("opened");
    });
    EXPECT_EQ(result, "Cannot open file \"" + optionFile() + "\". Permission denied");
    ::chmod(optionFile().c_str(), 0644);

    // At window level: a file whose content cannot be read, even by root.
    ::unlink(optionFile().c_str());
    ASSERT_EQ(::symlink("/proc/self/mem", optionFile().c_str()), 0);
    // Starts true, so the check fails unless the timer really ran and found the dialog hidden.
    bool shown = true;
    QTimer::singleShot(0, [&] {
        shown = dialog->isVisible();
        dialog->reject();
    });
    window().Preferences1->trigger();
    // With no modal loop, the queued timer has not run yet when trigger returns; processing events
    // runs it now.
    QCoreApplication::processEvents(); // the check runs once the command has returned
    EXPECT_FALSE(shown);
    ASSERT_EQ(fakes.dialogs.errors().size(), 1u);
    EXPECT_EQ(fakes.dialogs.errors()[0].rfind("Cannot open file \"" + optionFile() + "\". ", 0), 0u)
        << fakes.dialogs.errors()[0];
    // Once the file is readable again the dialog opens.
    ::unlink(optionFile().c_str());
    // With the link gone there is no file at all, which reads as defaults, and the dialog opens
    // again.
    EXPECT_TRUE(show([](TForm2 &) {}));
}

TEST_F(Preferences, ChoicesComeBackAfterARestart) {
    show([](TForm2 &d) {
        click(d.Music2);
        click(d.Music5);
        ok(d);
    });
    // Cleared before the reset, so the global never points at the deleted dialog.
    Form2 = nullptr;
    dialog.reset();
    // A fresh main window and dialog, as after a restart; the choices can only come back from the
    // option file.
    start();
    dialog = std::make_unique<TForm2>(mendora::programFolder, &window());
    Form2 = dialog.get();
    show([](TForm2 &d) {
        EXPECT_TRUE(d.Music2->isChecked());
        EXPECT_TRUE(d.Music5->isChecked());
    });
}

} // namespace
