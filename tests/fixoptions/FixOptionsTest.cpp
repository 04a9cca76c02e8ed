// The Preferences' choices as the pass reads them from the option file.
#include "fixoptions/FixOptions.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace mendora::fixoptions;
using Action = Disposal::Action;
using mendora::test::TempDir;
using mendora::test::writeBytes;

namespace {

TEST(FixOptions, WhatEachChoiceDoes) {
    // Read from the cases, the choice's numbers are handling, action, mode and colour. Handling 0
    // repairs with mode 0 whatever the other numbers say. Under Custom, action 0 repairs with mode
    // index + 1, so 2 gives 3. Index -1, or one past the kind's list, gives 0. Action 1 trashes,
    // and any other action ignores.
    struct Case {
        const char *what;
        KindChoice choice;
        int modes;
        Action action;
        int mode;
        std::uint32_t fill;
    } cases[] = {
        {"Auto dispose", {0, 0, 7, 0x0000ff}, kVideoModes, Action::Repair, 0, 0xff0000},
        {"Auto dispose keeps the actions as they are",
         {0, 1, 0, 0},
         kVideoModes,
         Action::Repair,
         0,
         0},
        {"Custom, Fix, Mode 3", {1, 0, 2, 0x00ff00}, kVideoModes, Action::Repair, 3, 0x00ff00},
        {"Custom, Fix, Mode 13", {1, 0, 12, 0}, kVideoModes, Action::Repair, 13, 0},
        {"Custom, Fix, no mode chosen: Auto", {1, 0, -1, 0}, kVideoModes, Action::Repair, 0, 0},
        {"Custom, Fix, a mode past the list: Auto",
         {1, 0, 9, 0},
         kMusicModes,
         Action::Repair,
         0,
         0},
        {"Custom, Fix, Crop", {1, 0, 1, 0xffffff}, kImageModes, Action::Repair, 2, 0xffffff},
        {"any handling but 0 is Custom", {5, 1, 0, 0}, kMusicModes, Action::Trash, 0, 0},
        {"Custom, Remove", {1, 1, 0, 0}, kVideoModes, Action::Trash, 0, 0},
        {"Custom, Ignore", {1, 2, 0, 0}, kVideoModes, Action::Ignore, 0, 0},
        {"an action the dialog does not know", {1, 7, 0, 0}, kImageModes, Action::Ignore, 0, 0},
        {"a negative action", {1, -1, 0, 0}, kImageModes, Action::Ignore, 0, 0},
    };
    for (const Case &c : cases) {
        const Disposal d = disposalOf(c.choice, c.modes);
        EXPECT_EQ(d.action, c.action) << c.what;
        // Mode and fill mean something only for a repair, so they are checked only then.
        if (c.action == Action::Repair) {
            EXPECT_EQ(d.mode, c.mode) << c.what;
            EXPECT_EQ(d.fill, c.fill) << c.what;
        }
    }
}

TEST(FixOptions, ColoursAreStoredRedFirst) {
    // rgbOf reverses the low three bytes and drops the top byte. For example 0x12345678 keeps
    // 0x345678 and gives 0x785634, and -1 gives 0xffffff.
    EXPECT_EQ(rgbOf(255), 0xff0000u);        // red, as the colour picker gives it
    EXPECT_EQ(rgbOf(0x00ff00), 0x00ff00u);   // green
    EXPECT_EQ(rgbOf(0xff0000), 0x0000ffu);   // blue
    EXPECT_EQ(rgbOf(0x12345678), 0x785634u); // a top byte from a hand-edited file
    EXPECT_EQ(rgbOf(-1), 0xffffffu);
}

TEST(FixOptions, ReadAsTheDialogReadsThem) {
    TempDir folder;
    // No file: every value 0.
    const FixOptions none = loadFixOptions(folder.file("option.ini"));
    EXPECT_EQ(none.video.handling, 0);
    EXPECT_EQ(none.music.action, 0);
    EXPECT_EQ(none.image.mode, 0);
    EXPECT_EQ(none.image.colour, 0);
    // Keys in another order, blanks around "=", the section's name in
    // capitals, a value that is no number, and no colour key for music.
    writeBytes(folder.file("option.ini"), "\r\n[OPTION]\r\nimage4 = 255\r\nvideo2=1\r\n"
                                          "video1 =1\r\nmusic3=x\r\nmusic1=3\r\nmusic2=2\r\n"
                                          "music4=99\r\nimage3=-1\r\nimage1=1\r\n");
    const FixOptions o = loadFixOptions(folder.file("option.ini"));
    EXPECT_EQ(o.video.handling, 1);
    EXPECT_EQ(o.video.action, 1);
    EXPECT_EQ(o.music.handling, 3);
    EXPECT_EQ(o.music.action, 2);
    EXPECT_EQ(o.music.mode, 0);
    EXPECT_EQ(o.music.colour, 0);
    EXPECT_EQ(o.image.mode, -1);
    EXPECT_EQ(o.image.colour, 255);
    // video's action 1 trashes and music's action 2 ignores. image, with handling 1 and no action
    // key, repairs. Its mode -1 becomes 0, and its colour 255 becomes fill 0xff0000.
    EXPECT_EQ(disposalOf(o.video, kVideoModes).action, Action::Trash);
    EXPECT_EQ(disposalOf(o.music, kMusicModes).action, Action::Ignore);
    const Disposal image = disposalOf(o.image, kImageModes);
    EXPECT_EQ(image.action, Action::Repair);
    EXPECT_EQ(image.mode, 0);
    EXPECT_EQ(image.fill, 0xff0000u);
}

} // namespace
