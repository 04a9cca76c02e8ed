// The verdict decided from evidence alone, as a table: which finding wins.
#include "mediacheck/Evidence.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace mendora::mediacheck;

namespace {

// A file of 100,000 bytes that a demuxer took and whose streams decode.
Evidence decodedFile(Container container = Container::Asf, bool sniffed = true) {
    // Every field the decider reads for a clean demuxed video is set here: 100,000 bytes, two
    // streams that both decode, 50 frames. Each table case starts from this and changes one thing,
    // so a failing case points at that one change.
    Evidence e;
    e.size = 100'000;
    e.kind = MediaKind::Video;
    e.container = container;
    e.sniffed = sniffed;
    DecoderEvidence d;
    d.opened = d.streamInfo = true;
    d.mediaStreams = d.decodableStreams = 2;
    d.frames = 50;
    e.decoders = d;
    return e;
}

// The evidence is taken by value, so the lambda changes a copy and a base such as decodedFile()
// can be passed in fresh each time.
Evidence with(Evidence e, const std::function<void(Evidence &)> &change) {
    change(e);
    return e;
}

Evidence decoderErrorAt(Evidence e, std::int64_t at) {
    // All three error positions get the same offset. The DVD cases later reset firstAfterHead and
    // firstInBody to -1, so only firstError is left. The evidence passed in must already carry
    // decoder evidence, as decodedFile's does, because it is reached through ->.
    e.decoders->firstError = e.decoders->firstAfterHead = e.decoders->firstInBody = at;
    return e;
}

Evidence walked(Evidence e, std::initializer_list<Damage> stretches) {
    // Stretches go into the walk's map in the order given, so the map's own ordering and merging
    // rules apply, as the damage-map test checks.
    for (const Damage &d : stretches)
        e.walk.add(d);
    return e;
}

JpegEvidence jpeg(JpegEvidence::Outcome outcome, std::int64_t breakRow = 0) {
    JpegEvidence j;
    j.outcome = outcome;
    // A fixed height of 200 rows makes breakRow read as a percentage at half its value: row 100
    // gives 50 % and row 56 gives 28 %.
    j.height = 200;
    j.breakRow = breakRow;
    return j;
}

// What a picture format's library made of a picture of 200 rows.
Evidence library(PictureEvidence::Outcome outcome, std::int64_t breakRow = -1, bool marked = true) {
    Evidence e;
    e.size = 50'000;
    e.kind = MediaKind::Picture;
    PictureEvidence p;
    p.outcome = outcome;
    // Library name and message are fixed. Cases vary only the outcome, breakRow and marked. A
    // breakRow of -1 means no row is known, and a Corrupt outcome then yields "damaged: picture
    // data" instead of a percentage.
    p.library = "libpng";
    p.message = "what it says";
    p.marked = marked;
    p.height = 200;
    p.images = 1;
    // With 200 rows, a break at row 66 reads as 33 % and one at row 100 as 50 %.
    p.breakRow = breakRow;
    e.picture = p;
    return e;
}

Evidence picture(JpegEvidence j, bool looksLikeJpeg = true) {
    Evidence e;
    e.size = 50'000;
    e.kind = MediaKind::Picture;
    // For a NoHeader outcome this flag picks the summary: false gives "no picture data found",
    // true gives "damaged: header".
    e.looksLikeJpeg = looksLikeJpeg;
    e.jpeg = j;
    return e;
}

TEST(Decide, WhichFindingWins) {
    using O = JpegEvidence::Outcome;
    // The file stops at 100,000 of a declared 200,000, so the cut reads as 50 %. The torn MP4 case
    // below declares 101,000 and reads as 99 %.
    const Damage cutAtEnd = cutShort(99'000, 100'000, 200'000, DamageUnit::Packet);
    const struct {
        const char *what;
        Evidence evidence;
        const char *summary;
    } cases[] = {
        {"a clean file", decodedFile(), "intact"},
        {"an MP4 whose index, kept last, is torn: no stream is read",
         with(walked(decodedFile(Container::IsoMedia),
                     {cutShort(99'000, 100'000, 101'000, DamageUnit::Box)}),
              [](Evidence &e) { e.decoders->mediaStreams = 0; }),
         "damaged: ends at 99 % of its declared length"},
        {"a picture its library decodes whole", library(PictureEvidence::Outcome::Intact),
         "intact"},
        {"a picture whose rows stop at a third", library(PictureEvidence::Outcome::CutShort, 66),
         "damaged: ends at 33 % of its declared length"},
        {"a picture whose data do not decode from its middle",
         library(PictureEvidence::Outcome::Corrupt, 100), "damaged: data near 50 %"},
        {"a picture whose library tells not where", library(PictureEvidence::Outcome::Corrupt),
         "damaged: picture data"},
        {"a picture's name on bytes of no picture",
         library(PictureEvidence::Outcome::NoHeader, -1, false), "damaged: no picture data found"},
        {"a picture's mark, its header broken", library(PictureEvidence::Outcome::NoHeader),
         "damaged: header"},
        {"a picture of a kind no decoder here decodes",
         library(PictureEvidence::Outcome::Unsupported), "unsupported: no decoder here"},
        {"an empty file", with({}, [](Evidence &e) { e.kind = MediaKind::Music; }),
         "damaged: empty file"},
        {"a read error beats everything else",
         with(decoderErrorAt(decodedFile(), 10), [](Evidence &e) { e.readError = EIO; }),
         "unreadable: Input/output error"},
        {"a read error in the walk", walked(decodedFile(), {readError(500, EIO)}),
         "unreadable: Input/output error"},
        {"a playlist",
         with({},
              [](Evidence &e) {
                  // The playlist flag wins even on a 100-byte file that no demuxer took.
                  e.size = 100;
                  e.playlist = true;
              }),
         "unsupported: a playlist"},
        {"nothing a demuxer takes, named as video",
         with({},
              [](Evidence &e) {
                  e.size = 5000;
                  e.kind = MediaKind::Video;
              }),
         "damaged: no video data found"},
        {"nothing a demuxer takes, named as music",
         with({},
              [](Evidence &e) {
                  e.size = 12;
                  e.kind = MediaKind::Music;
                  e.container = Container::Riff;
                  e.sniffed = true;
                  // An empty DecoderEvidence means nothing opened. The RIFF container sniffed from
                  // 12 bytes is not enough to lift the verdict above "no music data found".
                  e.decoders = DecoderEvidence{};
              }),
         "damaged: no music data found"},
        {"nothing a demuxer takes, but the format's structures behind the header",
         with({},
              [](Evidence &e) {
                  e.size = 5000;
                  e.kind = MediaKind::Video;
                  // remains turns "no video data found" into "damaged: header": the format's
                  // structures exist, only the front fails.
                  e.remains = true;
              }),
         "damaged: header"},
        {"nothing a demuxer takes, and no media name", with({}, [](Evidence &e) { e.size = 10; }),
         "unsupported: not a media file"},
        {"streams without a decoder here",
         with(decodedFile(), [](Evidence &e) { e.decoders->decodableStreams = 0; }),
         "unsupported: no decoder here"},
        {"taken on the name's word, nothing decodes",
         with(decodedFile(Container::MpegProgram, false),
              [](Evidence &e) { e.decoders->frames = 0; }),
         "damaged: no video data found"},
        {"taken on the name's word, the walk finds next to nothing",
         walked(decodedFile(Container::MpegAudio, false),
                {damagedHeader(0, DamageUnit::Frame, 95'000)}),
         "damaged: no video data found"},
        {"found further in than it should begin",
         walked(decodedFile(Container::MpegProgram, false), {damagedData(0, 64, DamageUnit::Pack)}),
         "damaged: header"},
        {"a damaged header from the walk", walked(decodedFile(), {damagedHeader(16)}),
         "damaged: header"},
        {"decoder errors first",
         walked(decoderErrorAt(decodedFile(), 30'000),
                {damagedData(60'000, 61'000, DamageUnit::Packet)}),
         "damaged: data near 30 %"},
        {"the walk's damage first",
         walked(decoderErrorAt(decodedFile(), 70'000),
                {damagedData(45'000, 46'000, DamageUnit::Packet)}),
         "damaged: data near 45 %"},
        {"errors near the end of a cut file are the cut's",
         walked(decoderErrorAt(decodedFile(), 98'000), {cutAtEnd}),
         "damaged: ends at 50 % of its declared length"},
        {"a cut in a stream that declares no size",
         walked(decodedFile(Container::MpegAudio),
                {cutShort(99'800, 100'000, 100'300, DamageUnit::Frame)}),
         "damaged: cut short"},
        {"a shorter decoded duration",
         with(decodedFile(Container::MpegProgram),
              [](Evidence &e) { e.decoders->decodedPercent = 73; }),
         "damaged: ends at 73 % of its declared length"},
        {"bytes after the container's end spoil nothing",
         walked(decodedFile(), {trailingGarbage(99'000, 100'000, DamageUnit::Object)}), "intact"},
        {"a DVD title's part: errors in its first frames",
         with(decoderErrorAt(decodedFile(Container::MpegProgram), 2000),
              [](Evidence &e) {
                  e.vobName = true;
                  // Only firstError (2,000) is left. With vobName the case is intact. Without it,
                  // the next case reads 2,000 of 100,000 as "data near 2 %".
                  e.decoders->firstAfterHead = e.decoders->firstInBody = -1;
              }),
         "intact"},
        {"the same errors in a whole program stream",
         with(decoderErrorAt(decodedFile(Container::MpegProgram), 2000),
              [](Evidence &e) { e.decoders->firstAfterHead = e.decoders->firstInBody = -1; }),
         "damaged: data near 2 %"},
        {"a picture libjpeg decodes", picture(jpeg(O::Intact)), "intact"},
        {"a picture cut short", picture(jpeg(O::CutShort, 100)),
         "damaged: ends at 50 % of its declared length"},
        {"a picture corrupt from a row", picture(jpeg(O::Corrupt, 56)), "damaged: data near 28 %"},
        {"a picture without its end marker", picture(jpeg(O::EndMissing, 200)),
         "damaged: data near 100 %"},
        // A progressive picture's rows come after all its scans are read:
        // its damage is told by where in the bytes it lies.
        {"a progressive picture corrupt in a scan",
         with(picture(jpeg(O::Corrupt, 0)),
              [](Evidence &e) {
                  e.jpeg->progressive = true;
                  // A progressive picture reports no break row, so breakByte places the damage:
                  // 30,000 of 50,000 bytes is 60 %.
                  e.jpeg->breakByte = 30'000;
              }),
         "damaged: data near 60 %"},
        {"a progressive picture cut short",
         with(picture(jpeg(O::CutShort, 0)),
              [](Evidence &e) {
                  e.jpeg->progressive = true;
                  // A break at byte 50,000 equals the file size, so the summary is the plain "cut
                  // short" with no percentage.
                  e.jpeg->breakByte = 50'000;
              }),
         "damaged: cut short"},
        {"FFmpeg's decoder finds what libjpeg passes",
         with(picture(jpeg(O::Intact)),
              [](Evidence &e) {
                  e.decoders = decodedFile().decoders;
                  // FFmpeg's decoder reports an error at byte 400 on a picture libjpeg passed, and
                  // that error alone makes it damaged.
                  e.decoders->firstError = 400;
              }),
         "damaged: picture data"},
        {"but not for arithmetic coding, which it cannot decode",
         with(picture(jpeg(O::Intact)),
              [](Evidence &e) {
                  e.jpeg->arithmetic = true;
                  e.decoders = decodedFile().decoders;
                  // Arithmetic coding makes FFmpeg's error at byte 0 count for nothing, so the
                  // picture stays intact.
                  e.decoders->firstError = 0;
              }),
         "intact"},
        {"a JPEG of a kind not decodable here", picture(jpeg(O::Unsupported)),
         "unsupported: no decoder here"},
        {"no JPEG header, nothing of one in it", picture(jpeg(O::NoHeader), false),
         "damaged: no picture data found"},
        {"a JPEG whose header is damaged", picture(jpeg(O::NoHeader), true), "damaged: header"},
    };
    for (const auto &c : cases) {
        // Each case is checked three ways: the exact summary, that it begins with its verdict's
        // name, and that details are never empty.
        const Finding f = decide(c.evidence);
        EXPECT_EQ(f.summary, c.summary) << c.what;
        EXPECT_TRUE(f.summary.starts_with(verdictName(f.verdict))) << c.what;
        EXPECT_FALSE(f.details.empty()) << c.what;
    }
}

// The map a repair reads: the walk's stretches and the decoders' error
// positions together, in file order.
TEST(Decide, DamageMapJoinsWalkAndDecoders) {
    Evidence e = walked(decodedFile(), {damagedData(50'000, 51'000, DamageUnit::Packet),
                                        cutShort(99'000, 100'000, 120'000, DamageUnit::Packet)});
    // The last packet's errors lie inside the cut: no empty stretch after it.
    e.decoders->errorBytes = {{10'000, 12'000}, {50'500, 52'000}, {99'500, 100'000}};
    // The decoders' {50,500–52,000} overlaps the walk's {50,000–51,000} and merges into
    // {50,000–52,000}. {99,500–100,000} lies inside the cut from 99,000, so it adds nothing, which
    // leaves three stretches.
    const DamageMap map = damageOf(e);
    ASSERT_EQ(map.stretches.size(), 3u);
    EXPECT_EQ(map.stretches[0].bytes, (Span{10'000, 12'000}));
    EXPECT_EQ(map.stretches[1].bytes, (Span{50'000, 52'000}));
    EXPECT_EQ(map.stretches[2].kind, DamageKind::Cut);

    // A stretch of another kind that the last one holds whole stays after
    // it, never before its end: file order holds.
    DamageMap nested;
    // The data stretch spans 473 to 1077 and the header stretch at 473 lies inside it. The header
    // is expected second and may not begin before 1077.
    nested.add(damagedData(473, 1077, DamageUnit::Box));
    nested.add(damagedHeader(473, DamageUnit::Box, 473));
    ASSERT_EQ(nested.stretches.size(), 2u);
    EXPECT_EQ(nested.stretches[1].kind, DamageKind::Header);
    EXPECT_GE(nested.stretches[1].bytes.begin, nested.stretches[0].bytes.end);
}

} // namespace

namespace {

// What was found from outside: no false alarms from what a player never
// reads, nor from sizes a writer could not fill in.
TEST(Decide, WhatSpoilsNothing) {
    // Errors fill 99,900–100,000. With the last unit ending at 99,900 they come after every frame
    // and spoil nothing. Moving that end to 99,950 puts them inside a frame. 99,990 of 100,000
    // then reads as 99 %, so the percentage is not rounded up.
    Evidence appended = decoderErrorAt(decodedFile(Container::MpegAudio), 99'990);
    appended.decoders->errorBytes = {{99'900, 100'000}};
    appended.walk.unitsEnd = 99'900;
    EXPECT_EQ(decide(appended).summary, "intact") << "errors only after the last frame";
    appended.walk.unitsEnd = 99'950;
    EXPECT_EQ(decide(appended).summary, "damaged: data near 99 %") << "errors in a frame";

    Evidence piped = decodedFile(Container::Riff);
    // A decoded percentage of 0 is taken as a duration never filled in, not as a file ending at 0
    // %. A walk's cut still counts: 100,000 of 200,000 is 50 %.
    piped.decoders->decodedPercent = 0;
    EXPECT_EQ(decide(piped).summary, "intact") << "a duration the writer never filled in";
    piped.walk.add(cutShort(60'000, 100'000, 200'000, DamageUnit::Chunk));
    EXPECT_EQ(decide(piped).summary, "damaged: ends at 50 % of its declared length");

    // The error lies at byte 100,000, the file's end, and no frame decodes. Only plainBmp makes
    // this intact; without it the verdict is unsupported.
    Evidence bmp = decoderErrorAt(decodedFile(Container::Bmp), 100'000);
    bmp.plainBmp = true;
    bmp.decoders->frames = 0;
    EXPECT_EQ(decide(bmp).summary, "intact") << "a BMP whose rows are all there";
    bmp.plainBmp = false;
    EXPECT_EQ(decide(bmp).summary, "unsupported: no decoder here");

    // A declared end of trillions of bytes against 100,000 read would give a percentage of 0. The
    // expected details carry no percentage at all.
    Evidence nonsense =
        walked(decodedFile(Container::RealMedia),
               {cutShort(70'000, 100'000, 3'586'297'692'576LL, DamageUnit::Packet)});
    EXPECT_EQ(decide(nonsense).details, "cut short: it ends inside its last packet or frame");

    Evidence emptyPlaylist;
    // A playlist with no bytes stays a playlist, while an empty file of music kind is "damaged:
    // empty file".
    emptyPlaylist.kind = MediaKind::Playlist;
    EXPECT_EQ(decide(emptyPlaylist).summary, "unsupported: a playlist");
}

} // namespace
