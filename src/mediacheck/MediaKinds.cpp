/*
 * Tells a file's media kind from its name, using the first matching pattern in the format table,
 * and gives each kind's name as text.
 */
#include "mediacheck/MediaKinds.h"

#include "mediacheck/Formats.h"

namespace mendora::mediacheck {

std::optional<MediaKind> mediaKindOfName(std::string_view name) {
    // Keeps only what follows the last slash or backslash; with neither, npos + 1 wraps to 0 and
    // the whole name is kept.
    name = name.substr(name.find_last_of("/\\") + 1);
    for (const Format &f : formats())
        for (const NamePattern &n : f.names)
            if (nameMatches(name, n.pattern))
                return n.kind;
    return std::nullopt;
}

const char *mediaKindName(MediaKind kind) {
    switch (kind) {
    case MediaKind::Video:
        return "video";
    case MediaKind::Music:
        return "music";
    case MediaKind::Picture:
        return "picture";
    case MediaKind::Playlist:
        return "playlist";
    }
    // Reached only for a value outside the four enumerators, which then reads as "video".
    return "video";
}

} // namespace mendora::mediacheck
