// The one table of formats: a row per family the program lists, naming its
// file-name patterns and the kind each promises, how its first bytes are
// recognised, its walk, the FFmpeg demuxers that read it, and the open
// dialog's row it is shown in. The sniffing order, the kinds by name, the
// open dialog's filter, the patterns a folder's files are taken by and the
// repair dispatch all read it. Adding a family is a walk file, a repair file
// and a row here.
#pragma once

#include "mediacheck/ByteSource.h"
#include "mediacheck/Damage.h"
#include "mediacheck/MediaKinds.h"
#include "mediacheck/PictureCheck.h"
#include "mediacheck/Walk.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendora::mediacheck {

namespace walk {
class Reader;
}

// A file-name pattern ("*.mp4"; "*wmv", without its dot, as the classic
// filter writes it), the kind of media it promises, and the open dialog's row
// that offers it (empty for the classic patterns, whose rows are their own).
struct NamePattern {
    const char *pattern;
    MediaKind kind;
    const char *filterRow = "";
};

struct Format {
    // The family's walk, or nothing (JPEG pictures are judged by libjpeg,
    // playlists hold no media).
    std::optional<Container> container;
    const char *name; // "ISO base media", for logs and the README
    std::vector<NamePattern> names;
    // Whether the bytes begin as the family does; null where the first bytes
    // are not how it is told (JPEG and playlists have checks of their own).
    bool (*begins)(walk::Reader &r) = nullptr;
    // Its walk: every damaged stretch in file order.
    DamageMap (*walk)(walk::Reader &r, ByteSource &source) = nullptr;
    // The names of the FFmpeg demuxers that read it.
    std::vector<const char *> demuxers;
    // FFmpeg reads it as such only when its header is there: bare frames
    // read where it should begin tell of a lost header.
    bool ownHeader = false;
    // Its headers declare its whole length, so a cut is told by them.
    bool declaresSize = false;
    // What FFmpeg's demuxer reports of the bytes (a checksum that fails, an
    // element past its parent, an early end) counts as damage. Not for the
    // classic families: their walks judge those structures, and their
    // demuxers complain of some writers' clean ways (GStreamer's ASF padding).
    bool demuxerSpeaks = false;
    // Pictures that the format's reference library judges (FFmpeg has no
    // reader or tells less), and the mark their first bytes begin with
    // (null where the container's sniffing tells them).
    PictureRun (*decodePicture)(ByteSource &source, const CheckControl &control) = nullptr;
    bool (*marks)(ByteSource &source) = nullptr;
    // Its first bytes are told by a frame's sync word, which other data may
    // hold by chance: tried after the families with a mark of their own.
    bool looseMark = false;
};

// Every row: the classic families, then today's.
const std::vector<Format> &formats();

// The row of a family, and the one whose patterns a file name matches
// (letters without regard to case); null when there is none.
const Format *formatOf(Container container);
const Format *formatOfName(std::string_view name);
// The row of an FFmpeg demuxer ("mov,mp4,m4a,3gp,3g2,mj2" reads the first name).
const Format *formatOfDemuxer(std::string_view demuxer);

// The picture family whose reference library judges the bytes: the one
// whose mark they begin with (or that the sniffed container is), else, when
// no container was sniffed, the name's; `marked` says whether the bytes told
// it. Null for other bytes.
const Format *pictureFormatOf(ByteSource &source, std::optional<Container> sniffed,
                              std::string_view name, bool &marked);

// Whether `name` matches `pattern` ("*" any run of characters), letters
// without regard to case.
bool nameMatches(std::string_view name, std::string_view pattern);

// The open dialog's filter, "description|patterns|...": the classic eleven
// rows as they stand, then a row for each group of today's families, then
// "All Files (*)".
const std::string &mediaFileFilter();
// Whether a file of that name is one the program lists: a pattern of any row.
bool isMediaName(std::string_view name);

} // namespace mendora::mediacheck
