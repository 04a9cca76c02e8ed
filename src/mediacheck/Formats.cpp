/*
 * Builds the table of media families once and answers every lookup against it: by container, by
 * file name, by FFmpeg demuxer name and, for pictures, by the mark the bytes begin with. Each row
 * holds plain function pointers: a `begins` check on the first bytes, and a walk adapter that
 * gives every family's walk the one signature `Format::walk` needs. Lookups scan the rows in table
 * order and return the first match, so the order in `makeFormats` decides which row wins when two
 * could match. The dialog filter is the fixed classic text plus rows gathered from each pattern's
 * `filterRow`, and both it and the table are built on first call.
 */
#include "mediacheck/Formats.h"

#include "mediacheck/Bytes.h"
#include "mediacheck/WalkReader.h"

#include <algorithm>
#include <cctype>

namespace mendora::mediacheck {

namespace {

using K = MediaKind;

// Today's rows of the open dialog, after the classic eleven.
constexpr const char *kMp4Row = "MP4, MOV Video";
constexpr const char *kMatroskaRow = "Matroska, WebM, Ogg Video";
// Shared by the ISO media audio names, `.mka`, the Ogg audio names, `.flac` and `.aac`;
// `mediaFileFilter` gathers every pattern whose `filterRow` text equals this into one dialog row.
constexpr const char *kAudioRow = "FLAC, Ogg, AAC Audio";
constexpr const char *kPictureRow = "PNG, GIF, WebP, TIFF, HEIC Image";

// The adapters below drop the `ByteSource` for every family except BMP and ISO media, whose walks
// take it.
DamageMap walkMpegProgram(walk::Reader &r, ByteSource &) {
    return walk::mpegProgram(r);
}
DamageMap walkMpegAudio(walk::Reader &r, ByteSource &) {
    return walk::mpegAudio(r);
}
DamageMap walkAsf(walk::Reader &r, ByteSource &) {
    return walk::asf(r);
}
DamageMap walkRiff(walk::Reader &r, ByteSource &) {
    return walk::riff(r, false);
}
// The same RIFF walk serves both rows; its flag is true only for the CDXA row.
DamageMap walkCdxa(walk::Reader &r, ByteSource &) {
    return walk::riff(r, true);
}
DamageMap walkRealMedia(walk::Reader &r, ByteSource &) {
    return walk::realMedia(r);
}
DamageMap walkBmp(walk::Reader &r, ByteSource &source) {
    return walk::bmp(r, source);
}
DamageMap walkIsoMedia(walk::Reader &r, ByteSource &source) {
    return walk::isoMedia(r, source);
}
DamageMap walkOgg(walk::Reader &r, ByteSource &) {
    return walk::ogg(r);
}
DamageMap walkMatroska(walk::Reader &r, ByteSource &) {
    return walk::matroska(r);
}
DamageMap walkAdts(walk::Reader &r, ByteSource &) {
    return walk::adts(r);
}
DamageMap walkFlac(walk::Reader &r, ByteSource &) {
    return walk::flac(r);
}

bool beginsRealMedia(walk::Reader &r) {
    unsigned char h[4];
    return r.get(0, h, 4) == 4 && bytes::same(h, ".RMF", 4);
}
bool beginsAsf(walk::Reader &r) {
    unsigned char h[16];
    // All 16 leading bytes are handed to `bytes::kAsfHeader` to compare; a file shorter than 16
    // bytes is never ASF.
    return r.get(0, h, 16) == 16 && bytes::kAsfHeader.at(h);
}
// RIFF, RF64 and BW64 (RIFF past 4 GiB) of the form `form`.
bool beginsRiffOf(walk::Reader &r, const char *form) {
    // Bytes 0–3 hold the tag and 8–11 the form; bytes 4–7 are read but not checked.
    unsigned char h[12];
    return r.get(0, h, 12) == 12 &&
           (bytes::same(h, "RIFF", 4) || bytes::same(h, "RF64", 4) || bytes::same(h, "BW64", 4)) &&
           bytes::same(h + 8, form, 4);
}
bool beginsRiff(walk::Reader &r) {
    // AVI and WAVE share one row, while CDXA is its own row with its own walk flag, so this check
    // does not accept CDXA.
    return beginsRiffOf(r, "AVI ") || beginsRiffOf(r, "WAVE");
}
bool beginsCdxa(walk::Reader &r) {
    return beginsRiffOf(r, "CDXA");
}
bool beginsBmp(walk::Reader &r) {
    unsigned char h[18];
    if (r.get(0, h, 18) != 18 || !bytes::same(h, "BM", 2))
        return false;
    // The little-endian 32-bit value at offset 14 must be one of the seven listed; "BM" followed
    // by any other value is not taken as BMP.
    const std::uint32_t info = bytes::le32(h + 14);
    return info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 ||
           info == 124;
}

std::vector<Format> makeFormats() {
    // Row order is lookup order: `formatOf`, `formatOfName`, `formatOfDemuxer` and the picture
    // marks each return the first row that matches.
    std::vector<Format> rows;
    // The classic families first, then today's, in the order the open
    // dialog lists their patterns.
    {
        Format f;
        f.container = Container::RealMedia;
        f.name = "RealMedia";
        f.names = {{"*.rm", K::Video}, {"*.rmvb", K::Video}, {"*.ra", K::Music}};
        f.begins = beginsRealMedia;
        f.walk = walkRealMedia;
        f.demuxers = {"rm"};
        f.ownHeader = f.declaresSize = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::Asf;
        f.name = "ASF";
        f.names = {
            {"*.wma", K::Music}, {"*wmv", K::Video}, {"*.wm", K::Video}, {"*.asf", K::Video}};
        f.begins = beginsAsf;
        f.walk = walkAsf;
        f.demuxers = {"asf"};
        f.ownHeader = f.declaresSize = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::Cdxa;
        f.name = "RIFF CDXA";
        f.names = {{"*.dat", K::Video}};
        f.begins = beginsCdxa;
        f.walk = walkCdxa;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::Riff;
        f.name = "RIFF AVI and WAVE";
        f.names = {{"*.avi", K::Video}, {"*.wav", K::Music}};
        f.begins = beginsRiff;
        f.walk = walkRiff;
        f.demuxers = {"avi", "wav"};
        f.ownHeader = f.declaresSize = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::Bmp;
        f.name = "BMP";
        f.names = {{"*.bmp", K::Picture}};
        f.begins = beginsBmp;
        f.walk = walkBmp;
        f.declaresSize = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::MpegProgram;
        f.name = "MPEG program stream";
        f.names = {{"*.mpg", K::Video}, {"*.mpeg", K::Video}, {"*.vob", K::Video}};
        f.begins = walk::mpegProgramStart;
        f.walk = walkMpegProgram;
        f.demuxers = {"mpeg"};
        f.looseMark = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::MpegAudio;
        f.name = "MPEG audio";
        f.names = {{"*.mp3", K::Music},
                   {"*.mp2", K::Music},
                   {"*.mp1", K::Music},
                   {"*.mpa", K::Music},
                   {"*.mpga", K::Music}};
        f.begins = walk::mpegAudioStart;
        f.walk = walkMpegAudio;
        f.demuxers = {"mp3"};
        f.looseMark = true;
        rows.push_back(f);
    }
    {
        // No container, `begins` or walk: this row is found only by name, so `isMediaName` accepts
        // `.jpg` while `formatOf` never returns it.
        Format f;
        f.name = "JPEG";
        f.names = {{"*.jpg", K::Picture}, {"*.jpeg", K::Picture}};
        rows.push_back(f);
    }
    {
        Format f;
        f.name = "Windows Media playlist";
        f.names = {{"*.asx", K::Playlist}};
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::IsoMedia;
        f.name = "ISO base media";
        f.names = {{"*.mp4", K::Video, kMp4Row},  {"*.m4v", K::Video, kMp4Row},
                   {"*.mov", K::Video, kMp4Row},  {"*.3gp", K::Video, kMp4Row},
                   {"*.3g2", K::Video, kMp4Row},  {"*.m4a", K::Music, kAudioRow},
                   {"*.m4b", K::Music, kAudioRow}};
        f.begins = walk::isoMediaStart;
        f.walk = walkIsoMedia;
        f.demuxers = {"mov"};
        f.ownHeader = f.declaresSize = true;
        f.demuxerSpeaks = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::Matroska;
        f.name = "Matroska";
        f.begins = walk::matroskaStart;
        f.walk = walkMatroska;
        f.names = {{"*.mkv", K::Video, kMatroskaRow},
                   {"*.webm", K::Video, kMatroskaRow},
                   {"*.mka", K::Music, kAudioRow}};
        f.demuxers = {"matroska"};
        f.ownHeader = f.declaresSize = true;
        f.demuxerSpeaks = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::Ogg;
        f.name = "Ogg";
        f.begins = walk::oggStart;
        f.walk = walkOgg;
        f.names = {{"*.ogv", K::Video, kMatroskaRow},
                   {"*.ogg", K::Music, kAudioRow},
                   {"*.oga", K::Music, kAudioRow},
                   {"*.opus", K::Music, kAudioRow}};
        f.demuxers = {"ogg"};
        f.demuxerSpeaks = true;
        rows.push_back(f);
    }
    {
        Format f;
        // Has no `ownHeader` or `declaresSize`, so the FLAC walk's damage rests on its frames and
        // the counted samples rather than a declared length.
        f.container = Container::Flac;
        f.name = "FLAC";
        f.begins = walk::flacStart;
        f.walk = walkFlac;
        f.names = {{"*.flac", K::Music, kAudioRow}};
        f.demuxers = {"flac"};
        f.demuxerSpeaks = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::Adts;
        f.name = "AAC in ADTS";
        f.begins = walk::adtsStart;
        f.walk = walkAdts;
        f.names = {{"*.aac", K::Music, kAudioRow}};
        f.demuxers = {"aac"};
        f.demuxerSpeaks = true;
        f.looseMark = true;
        rows.push_back(f);
    }
    {
        // No container, so `formatOf` never yields this row; `pictureFormatOf` reaches it through
        // `marks` in its first pass.
        Format f;
        f.name = "PNG";
        f.decodePicture = checkPng;
        f.marks = beginsPng;
        f.names = {{"*.png", K::Picture, kPictureRow}, {"*.apng", K::Picture, kPictureRow}};
        f.demuxers = {"png_pipe", "apng"};
        f.demuxerSpeaks = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.name = "GIF";
        f.decodePicture = checkGif;
        f.marks = beginsGif;
        f.names = {{"*.gif", K::Picture, kPictureRow}};
        f.demuxers = {"gif", "gif_pipe"};
        f.demuxerSpeaks = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.name = "WebP";
        f.decodePicture = checkWebp;
        f.marks = beginsWebp;
        f.names = {{"*.webp", K::Picture, kPictureRow}};
        f.demuxers = {"webp_pipe"};
        f.demuxerSpeaks = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.name = "TIFF";
        f.decodePicture = checkTiff;
        f.marks = beginsTiff;
        f.names = {{"*.tif", K::Picture, kPictureRow}, {"*.tiff", K::Picture, kPictureRow}};
        f.demuxers = {"tiff_pipe"};
        f.demuxerSpeaks = true;
        rows.push_back(f);
    }
    {
        Format f;
        f.container = Container::Heif;
        f.name = "HEIF";
        // The only row with both a container and `decodePicture`, so it is the one a sniffed
        // container can lead `pictureFormatOf` to; it has no `marks`, so its first pass skips it.
        f.decodePicture = checkHeif;
        f.names = {{"*.heic", K::Picture, kPictureRow},
                   {"*.heif", K::Picture, kPictureRow},
                   {"*.hif", K::Picture, kPictureRow},
                   {"*.avif", K::Picture, kPictureRow}};
        f.begins = walk::heifStart;
        // The ISO media walk also serves HEIF, told apart only by `heifStart` and the row's
        // container.
        f.walk = walkIsoMedia;
        f.declaresSize = true;
        f.demuxerSpeaks = true;
        rows.push_back(f);
    }
    return rows;
}

char lower(char c) {
    // The cast to `unsigned char` keeps bytes above 127 from reaching `std::tolower` as negative
    // values, which it does not accept.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The classic filter, exactly as it stands, "*wmv" and the twice-listed
// "*.mpa" included.
constexpr const char *kSeedFilter =
    "All Media File|*.wma;*wmv;*.wm;*.asf;*.asx;*.avi;*.mpg;*.mpeg;*.mpa;*.dat;*.mp3;*.mp2;*.mp1;"
    "*.mpa;*.mpga;*.wav;*.vob;*.rmvb;*.jpg;*.jpeg;*.bmp"
    "|Windows Media Files (*.wma,*wmv,*.wm,*.asf,*.asx)|*.wma;*wmv;*.wm;*.asf;*.asx"
    "|AVI Files|*.avi"
    "|MPEG Files (*.mpg,*.mpeg,*.mpa,*.dat)|*.mpg;*.mpeg;*.mpa;*.dat"
    "|Real Files (*.rm,*.rmvb,*.ra)|*.rm;*.rmvb;*.ra"
    "|DVD Files (*.vob)|*.vob"
    "|VCD, SVCD Files (*.mpg,*.mpeg)|*.mpg;*.mpeg"
    "|Mp3 Audio Files (*.mp3,*.mp2,*.mp1,*.mpa,*.mpga)|*.mp3;*.mp2;*.mp1;*.mpa;*.mpga"
    "|Wave Files (*.wav)|*.wav"
    "|JPEG Image (*.jpg,*.jpeg)|*.jpg;*.jpeg"
    "|BMP Image (*.bmp)|*.bmp";

} // namespace

const std::vector<Format> &formats() {
    // A function-local static, built once on first call; the row pointers the lookups return stay
    // valid for the rest of the run.
    static const std::vector<Format> rows = makeFormats();
    return rows;
}

const Format *formatOf(Container container) {
    // An empty `container` optional never equals a value, so rows without a walk are never
    // returned.
    for (const Format &f : formats())
        if (f.container == container)
            return &f;
    return nullptr;
}

const Format *pictureFormatOf(ByteSource &source, std::optional<Container> sniffed,
                              std::string_view name, bool &marked) {
    // Three passes, each final once reached. The marked picture rows (PNG, GIF, WebP, TIFF) come
    // first, in table order. Then, if a container was sniffed, only that container's row counts: a
    // sniffed Flac finds a row without `decodePicture` and returns null without trying the name.
    // Last comes the name, the only pass where `marked` ends false: "shot.heic" with no mark and
    // no sniff yields HEIF with `marked` false.
    marked = true;
    for (const Format &f : formats())
        if (f.decodePicture && f.marks && f.marks(source))
            return &f;
    if (sniffed) {
        const Format *f = formatOf(*sniffed);
        return f && f->decodePicture ? f : nullptr;
    }
    marked = false;
    const Format *f = formatOfName(name);
    return f && f->decodePicture ? f : nullptr;
}

bool nameMatches(std::string_view name, std::string_view pattern) {
    // The patterns here are "*" and a fixed ending.
    if (pattern.empty() || pattern.front() != '*')
        return false;
    const std::string_view ending = pattern.substr(1);
    if (name.size() < ending.size())
        return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), ending.end(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

const Format *formatOfName(std::string_view name) {
    // With no separator `find_last_of` gives `npos`, and `npos + 1` wraps to 0, keeping the whole
    // name; "C:\\v\\a.avi" becomes "a.avi".
    name = name.substr(name.find_last_of("/\\") + 1);
    for (const Format &f : formats())
        for (const NamePattern &n : f.names)
            if (nameMatches(name, n.pattern))
                return &f;
    return nullptr;
}

const Format *formatOfDemuxer(std::string_view demuxer) {
    // Only the first comma-separated name counts, compared case-sensitively:
    // "mov,mp4,m4a,3gp,3g2,mj2" becomes "mov" and finds the ISO base media row; with no comma the
    // whole string is kept.
    demuxer = demuxer.substr(0, demuxer.find(','));
    for (const Format &f : formats())
        for (const char *name : f.demuxers)
            if (demuxer == name)
                return &f;
    return nullptr;
}

const std::string &mediaFileFilter() {
    static const std::string filter = [] {
        std::string text = kSeedFilter;
        // Each label is copied into a `std::string`, so `==` compares text with `filterRow`.
        // Classic patterns carry "" and never join these rows. Patterns follow table order, so the
        // MP4 row reads "(*.mp4,*.m4v,*.mov,*.3gp,*.3g2)" and the Matroska row gains `*.ogv` after
        // `*.webm`.
        for (const std::string row : {kMp4Row, kMatroskaRow, kAudioRow, kPictureRow}) {
            std::string shown, patterns;
            for (const Format &f : formats())
                for (const NamePattern &n : f.names)
                    if (row == n.filterRow) {
                        shown += (shown.empty() ? "" : ",") + std::string(n.pattern);
                        patterns += (patterns.empty() ? "" : ";") + std::string(n.pattern);
                    }
            text += "|" + row + " (" + shown + ")|" + patterns;
        }
        // The catch-all row is appended last, after the four gathered rows.
        return text + "|All Files (*)|*";
    }();
    return filter;
}

bool isMediaName(std::string_view name) {
    // True for any pattern of any row, walkless JPEG and playlist names included.
    return formatOfName(name) != nullptr;
}

} // namespace mendora::mediacheck
