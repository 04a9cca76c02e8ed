/*
 * Reads the Preferences' three pages of repair choices from the option section. It turns one
 * page's choice into a Disposal and converts the stored colour to 0xRRGGBB.
 */
#include "fixoptions/FixOptions.h"

#include "inistore/IniFiles32.h"

namespace mendora::fixoptions {

namespace {

const char *const kSection = "option";

// Each page stores numbered keys, for example "video1" to "video4"; a page read without a colour
// keeps colour 0.
KindChoice readKind(const TIniFile32 &ini, const std::string &key, bool colour) {
    KindChoice c;
    c.handling = ini.ReadInteger(kSection, key + "1", 0);
    c.action = ini.ReadInteger(kSection, key + "2", 0);
    c.mode = ini.ReadInteger(kSection, key + "3", 0);
    if (colour)
        c.colour = ini.ReadInteger(kSection, key + "4", 0);
    return c;
}

} // namespace

FixOptions readFixOptions(const TIniFile32 &ini) {
    return {readKind(ini, "video", true), readKind(ini, "music", false),
            readKind(ini, "image", true)};
}

FixOptions loadFixOptions(const std::string &path) {
    const TIniFile32 ini(path);
    return readFixOptions(ini);
}

Disposal disposalOf(const KindChoice &choice, int modes) {
    Disposal d;
    d.fill = rgbOf(choice.colour);
    if (choice.handling == 0)
        return d;
    switch (choice.action) {
    case 0:
        // An out-of-range index falls back to Auto: with 13 modes, index 12 gives mode 13, while
        // -1 or 13 give 0.
        d.mode = choice.mode >= 0 && choice.mode < modes ? choice.mode + 1 : 0;
        return d;
    case 1:
        d.action = Disposal::Action::Trash;
        return d;
    default:
        d.action = Disposal::Action::Ignore;
        return d;
    }
}

std::uint32_t rgbOf(std::int32_t colour) {
    const auto v = static_cast<std::uint32_t>(colour);
    // Swaps the low and third bytes and drops the top one: 0x00123456 becomes 0x563412.
    return (v & 0xff) << 16 | (v & 0xff00) | (v >> 16 & 0xff);
}

} // namespace mendora::fixoptions
