// What the Preferences choose for a damaged file of each kind, as
// "option.ini" keeps it, and what the pass makes of it. Read the one way the
// dialog reads it: the same keys, defaults and tolerance. No Qt.
#pragma once

#include <cstdint>
#include <string>

class TIniFile32;

namespace mendora::fixoptions {

// The four values of one page as stored (music has no colour).
struct KindChoice {
    int handling = 0;        // 0 "Auto dispose (recommendation)", any other "Custom"
    int action = 0;          // 0 Fix, 1 Remove (Delete on the Image page), 2 Ignore
    int mode = 0;            // 0-based index in the page's mode list, -1 none
    std::int32_t colour = 0; // red in the lowest byte, green, blue; 0 black
};

struct FixOptions {
    KindChoice video, music, image;
};

// The eleven keys of section "option", each read with the default 0; a
// value that is not a number reads as 0.
FixOptions readFixOptions(const TIniFile32 &ini);
// The same from the option file at `path`; every value 0 when there is no
// such file. Throws mendora::FileOpenError when it exists but cannot be read.
FixOptions loadFixOptions(const std::string &path);

// What happens to a damaged file.
struct Disposal {
    enum class Action { Repair, Trash, Ignore } action = Action::Repair;
    int mode = 0;           // for Repair: 0 Auto, else the mode's number (from 1)
    std::uint32_t fill = 0; // for Repair: 0xRRGGBB
};

// "Auto dispose (recommendation)": the repair's Auto with the page's colour;
// "Custom" + "Fix": the chosen mode of the `modes` the list has (none
// chosen: Auto) and the colour; "Custom" + "Remove"/"Delete": to the trash;
// "Custom" + "Ignore", or an action the dialog does not know: nothing.
Disposal disposalOf(const KindChoice &choice, int modes);

// A stored colour value as 0xRRGGBB; a top byte that is not 0 (a value
// from a hand-edited file) is left out.
std::uint32_t rgbOf(std::int32_t colour);

// The number of modes of each page's list.
inline constexpr int kVideoModes = 13;
inline constexpr int kMusicModes = 9;
inline constexpr int kImageModes = 2;

} // namespace mendora::fixoptions
