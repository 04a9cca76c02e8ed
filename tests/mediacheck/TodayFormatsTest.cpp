// Verdicts on today's formats, made at test time by more than one writer
// per family (ffmpeg, GStreamer, mkvmerge, flac, oggenc, opusenc, cwebp,
// img2webp, heif-enc, ImageMagick, gifsicle, tiffcp), clean and damaged in
// the ways files are damaged: cut, zeroed, overwritten, bytes deleted or
// repeated, a lost beginning, a flipped bit, a zeroed tail, all zeros, and
// a recording stopped before its index was written.
#include "mediacheck/MediaCheck.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using mendora::mediacheck::checkFile;
using mendora::mediacheck::MediaKind;
using mendora::mediacheck::Verdict;
using mendora::mediacheck::verdictName;
using mendora::test::makeMedia;
using mendora::test::readBytes;
using mendora::test::runCommand;
using mendora::test::TempDir;
using mendora::test::writeBytes;

namespace {

const std::string kUnfinished = "the recording was not finished: its index is missing";

// A clean file and the writer that made it.
struct Sample {
    std::string family;
    std::string name; // the file's name in the folder
    MediaKind kind;
};

class TodayFormats : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempDir;
        const auto at = [](const std::string &name) { return "'" + folder->file(name) + "'"; };
        const std::string video = "-f lavfi -i testsrc=size=320x240:rate=25 ";
        const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
        // Noise keeps the compressed pictures large enough to damage in
        // 4 and 8 KiB stretches.
        const std::string picture =
            "-f lavfi -i testsrc2=size=1024x768,noise=alls=6:allf=t -frames:v 1 ";
        // Sources for the other writers.
        ASSERT_EQ(makeMedia(folder->file("tone.wav"), tone + "-t 20 -c:a pcm_s16le"), "");
        ASSERT_EQ(makeMedia(folder->file("picture.png"), picture), "");
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(makeMedia(folder->file("frame" + std::to_string(i) + ".png"),
                                "-f lavfi -i testsrc2=size=480x360,noise=alls=6:allf=t -ss " +
                                    std::to_string(i) + " -frames:v 1"),
                      "");
        const std::string gst = "gst-launch-1.0 -q ";
        const std::string gstVideo =
            "videotestsrc num-buffers=75 ! video/x-raw,width=320,height=240"
            ",framerate=25/1 ! x264enc ! h264parse ! ";
        const std::string gstAudio =
            "audiotestsrc num-buffers=100 ! audioconvert ! avenc_aac ! aacparse ! ";
        struct Writer {
            Sample sample;
            std::string ffmpegArguments; // made by ffmpeg, else by `command`
            std::string command = {};
        };
        const std::vector<Writer> writers = {
            {{"iso", "ffmpeg.mp4", MediaKind::Video},
             video + tone + "-t 3 -c:v libx264 -preset veryfast -c:a aac"},
            {{"iso", "ffmpeg.mov", MediaKind::Video},
             video + tone + "-t 3 -c:v mpeg4 -c:a pcm_s16le"},
            {{"iso", "ffmpeg.m4a", MediaKind::Music}, tone + "-t 20 -c:a aac"},
            {{"iso", "ffmpeg-fragments.mp4", MediaKind::Video},
             video + tone +
                 "-t 3 -c:v libx264 -preset veryfast -c:a aac "
                 "-movflags frag_keyframe+empty_moov"},
            {{"iso", "gst.mp4", MediaKind::Video},
             "",
             gst + gstVideo + "mp4mux name=m ! filesink location=" + at("gst.mp4") + " " +
                 gstAudio + "m."},
            {{"matroska", "ffmpeg.mkv", MediaKind::Video},
             video + tone + "-t 3 -c:v libx264 -preset veryfast -c:a aac"},
            {{"matroska", "ffmpeg.webm", MediaKind::Video},
             video + tone +
                 "-t 3 -c:v libvpx -deadline realtime -cpu-used 8 -b:v 400k -c:a libvorbis"},
            {{"matroska", "mkvmerge.mkv", MediaKind::Video},
             "",
             "mkvmerge -q -o " + at("mkvmerge.mkv") + " " + at("ffmpeg.mp4")},
            {{"matroska", "gst.mkv", MediaKind::Video},
             "",
             gst + gstVideo + "matroskamux name=m ! filesink location=" + at("gst.mkv") + " " +
                 gstAudio + "m."},
            {{"ogg", "oggenc.ogg", MediaKind::Music},
             "",
             "oggenc -Q -o " + at("oggenc.ogg") + " " + at("tone.wav")},
            {{"ogg", "opusenc.opus", MediaKind::Music},
             "",
             "opusenc --quiet " + at("tone.wav") + " " + at("opusenc.opus")},
            {{"ogg", "ffmpeg.oga", MediaKind::Music}, tone + "-t 20 -c:a flac -f ogg"},
            {{"ogg", "ffmpeg.opus", MediaKind::Music}, tone + "-t 20 -c:a libopus"},
            {{"flac", "flac.flac", MediaKind::Music},
             "",
             "flac -s -o " + at("flac.flac") + " " + at("tone.wav")},
            {{"flac", "ffmpeg.flac", MediaKind::Music}, tone + "-t 20 -c:a flac"},
            {{"adts", "ffmpeg.aac", MediaKind::Music}, tone + "-t 20 -c:a aac"},
            {{"adts", "gst.aac", MediaKind::Music},
             "",
             gst +
                 "audiotestsrc num-buffers=800 ! audioconvert ! avenc_aac ! aacparse ! "
                 "audio/mpeg,stream-format=adts ! filesink location=" +
                 at("gst.aac")},
            {{"png", "ffmpeg.png", MediaKind::Picture}, picture},
            {{"png", "im-interlaced.png", MediaKind::Picture},
             "",
             "convert " + at("picture.png") + " -interlace PNG " + at("im-interlaced.png")},
            {{"gif", "ffmpeg.gif", MediaKind::Picture},
             "-f lavfi -i testsrc2=size=320x240:rate=10 -frames:v 10"},
            {{"gif", "im.gif", MediaKind::Picture},
             "",
             "convert " + at("picture.png") + " " + at("im.gif")},
            {{"gif", "gifsicle.gif", MediaKind::Picture},
             "",
             "gifsicle -O3 -o " + at("gifsicle.gif") + " " + at("ffmpeg.gif")},
            {{"webp", "cwebp.webp", MediaKind::Picture},
             "",
             "cwebp -quiet -q 90 " + at("picture.png") + " -o " + at("cwebp.webp")},
            {{"webp", "cwebp-lossless.webp", MediaKind::Picture},
             "",
             "cwebp -quiet -lossless " + at("picture.png") + " -o " + at("cwebp-lossless.webp")},
            {{"webp", "img2webp.webp", MediaKind::Picture},
             "",
             "img2webp -q 90 -d 100 " + at("frame1.png") + " " + at("frame2.png") + " " +
                 at("frame3.png") + " -o " + at("img2webp.webp")},
            {{"tiff", "im-lzw.tif", MediaKind::Picture},
             "",
             "convert " + at("picture.png") + " -compress lzw " + at("im-lzw.tif")},
            {{"tiff", "tiffcp-tiled.tif", MediaKind::Picture},
             "",
             "tiffcp -s -c zip -t " + at("im-lzw.tif") + " " + at("tiffcp-tiled.tif")},
            {{"heif", "heif-enc.heic", MediaKind::Picture},
             "",
             "heif-enc -q 60 -o " + at("heif-enc.heic") + " " + at("picture.png")},
            {{"heif", "heif-enc.avif", MediaKind::Picture},
             "",
             "heif-enc -A -q 90 -o " + at("heif-enc.avif") + " " + at("picture.png")},
        };
        for (const Writer &w : writers) {
            const std::string failed =
                w.command.empty() ? makeMedia(folder->file(w.sample.name), w.ffmpegArguments)
                                  : runCommand(w.command);
            ASSERT_EQ(failed, "") << w.sample.name;
            samples->push_back(w.sample);
        }
    }
    static void TearDownTestSuite() {
        delete folder;
        samples->clear();
    }

    static TempDir *folder;
    static std::vector<Sample> *samples;
};

TempDir *TodayFormats::folder = nullptr;
std::vector<Sample> *TodayFormats::samples = new std::vector<Sample>;

TEST_F(TodayFormats, CleanFilesOfEveryWriterAreIntact) {
    for (const Sample &s : *samples) {
        const auto finding = checkFile(folder->file(s.name));
        ASSERT_TRUE(finding) << s.name;
        EXPECT_EQ(finding->verdict, Verdict::Intact) << s.name << ": " << finding->details;
        EXPECT_EQ(finding->holds, s.kind) << s.name;
    }
}

// The offset of the first box of `type` at the top level of an ISO media
// file, or npos.
std::size_t topLevelBox(const std::string &b, const char *type) {
    std::size_t at = 0;
    while (at + 8 <= b.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[at + i]); };
        std::uint64_t size = std::uint64_t(byte(0)) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (b.compare(at + 4, 4, type) == 0)
            return at;
        if (size == 1 && at + 16 <= b.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = size << 8 | byte(i);
        }
        if (size < 8)
            return std::string::npos;
        at += size;
    }
    return std::string::npos;
}

TEST_F(TodayFormats, DamagedFilesOfEveryWriterAreDamaged) {
    using Damage = std::function<void(std::string &)>;
    const auto cut = [](double keep) -> Damage {
        return [keep](std::string &b) { b.resize(static_cast<std::size_t>(b.size() * keep)); };
    };
    const auto middle = [](const std::string &b) { return b.size() / 2; };
    const std::map<std::string, Damage> damages = {
        {"cut33", cut(0.33)},
        {"cut75", cut(0.75)},
        {"cut99", cut(0.99)},
        {"zero4k", [&](std::string &b) { std::fill_n(b.begin() + middle(b), 4096, '\0'); }},
        {"rand4k",
         [&](std::string &b) {
             std::mt19937 random(5);
             for (std::size_t i = 0; i < 4096; ++i)
                 b[middle(b) + i] = static_cast<char>(random());
         }},
        {"del8k", [&](std::string &b) { b.erase(middle(b), 8192); }},
        {"dup8k", [&](std::string &b) { b.insert(middle(b), b.substr(middle(b), 8192)); }},
        {"zerohead", [](std::string &b) { std::fill_n(b.begin(), 512, '\0'); }},
        {"bitflip", [&](std::string &b) { b[middle(b)] ^= 0x10; }},
        {"zerolast3rd",
         [](std::string &b) { std::fill(b.begin() + 2 * b.size() / 3, b.end(), '\0'); }},
        {"allzero", [](std::string &b) { std::fill(b.begin(), b.end(), '\0'); }},
    };
    // What a damage cannot show in a writer's file, and why. Lossy picture
    // data without checks decode to other pixels without an error; a bit
    // flipped in such data may land where it changes a value only.
    const std::map<std::string, std::string> unseen = {
        {"bitflip ffmpeg.mp4", "a bit of H.264 or AAC data, which carry no checksum"},
        {"bitflip ffmpeg.mov", "a bit of MPEG-4 video or PCM sound, which carry no checksum"},
        {"bitflip ffmpeg.m4a", "a bit of AAC data, which carry no checksum"},
        {"bitflip ffmpeg.webm", "a bit of VP8 or Vorbis data, which carry no checksum"},
        {"bitflip mkvmerge.mkv", "a bit of H.264 or AAC data, which carry no checksum"},
        {"bitflip ffmpeg.aac", "a bit of AAC data, which carry no checksum"},
        {"bitflip cwebp-lossless.webp", "lossless WebP's codes decode any bits, unchecked"},
        {"bitflip img2webp.webp", "lossless WebP's codes decode any bits, unchecked"},
        {"zero4k cwebp-lossless.webp", "lossless WebP's codes decode any bits, unchecked"},
        {"rand4k cwebp-lossless.webp", "lossless WebP's codes decode any bits, unchecked"},
        {"zerolast3rd cwebp-lossless.webp", "lossless WebP's codes decode any bits, unchecked"},
        {"bitflip gst.aac", "a bit of AAC data, which carry no checksum"},
        {"bitflip ffmpeg.gif", "a bit of LZW codes, which decode to other pixels"},
        {"bitflip gifsicle.gif", "a bit of LZW codes, which decode to other pixels"},
        {"bitflip im-lzw.tif", "a bit of LZW codes, which decode to other pixels"},
    };
    std::set<std::string> seenUnseen;
    for (const Sample &s : *samples) {
        const std::string clean = readBytes(folder->file(s.name));
        EXPECT_GT(clean.size(), 24u * 1024) << s.name << " is too small to damage";
        if (clean.size() <= 24u * 1024)
            continue;
        for (const auto &[what, damage] : damages) {
            std::string bytes = clean;
            damage(bytes);
            const std::string path = folder->file("damaged-" + what + "-" + s.name);
            writeBytes(path, bytes);
            const auto finding = checkFile(path);
            ASSERT_TRUE(finding);
            const std::string key = what + " " + s.name;
            if (unseen.count(key)) {
                seenUnseen.insert(key);
                continue;
            }
            EXPECT_EQ(std::string(verdictName(finding->verdict)), "damaged")
                << key << ": " << finding->details;
            // A file cut short says so (or that the index it kept last is
            // gone); no cut is told as damage of another kind.
            if (what.starts_with("cut") && finding->verdict == Verdict::Damaged) {
                EXPECT_TRUE(finding->endsEarly || finding->details.starts_with(kUnfinished))
                    << key << ": " << finding->details;
            }
            // A fragmented MP4 without mehd declares no length: its cut is
            // not told as a share of one.
            if (what.starts_with("cut") && s.name == "ffmpeg-fragments.mp4") {
                EXPECT_EQ(finding->details.find("declared"), std::string::npos)
                    << key << ": " << finding->details;
            }
            if (what == "allzero") {
                EXPECT_TRUE(finding->details.starts_with("no ")) << key << ": " << finding->details;
            }
        }
    }
    EXPECT_EQ(seenUnseen.size(), unseen.size()) << "a case named unseen that is not made";
}

// A phone's recording stopped before its index: the media data are there,
// the moov box never written.
TEST_F(TodayFormats, ARecordingWithoutItsIndexIsUnfinished) {
    int recordings = 0;
    for (const Sample &s : *samples) {
        if (s.family != "iso" || s.name.find("fragments") != std::string::npos)
            continue;
        std::string bytes = readBytes(folder->file(s.name));
        const std::size_t moov = topLevelBox(bytes, "moov");
        const std::size_t mdat = topLevelBox(bytes, "mdat");
        ASSERT_NE(moov, std::string::npos) << s.name;
        ASSERT_NE(mdat, std::string::npos) << s.name;
        if (moov < mdat)
            continue; // its index comes first: cutting it loses the data too
        bytes.resize(moov);
        const std::string path = folder->file("unfinished-" + s.name);
        writeBytes(path, bytes);
        const auto finding = checkFile(path);
        ASSERT_TRUE(finding);
        EXPECT_EQ(finding->verdict, Verdict::Damaged) << s.name;
        EXPECT_EQ(finding->summary, "damaged: " + kUnfinished)
            << s.name << ": " << finding->details;
        ++recordings;
    }
    // ffmpeg's MP4, MOV and M4A and GStreamer's MP4 keep their index last.
    EXPECT_EQ(recordings, 4);
}

// A Matroska file whose Cues point a cluster position one byte off: every
// block holds together, the index does not.
// FFmpeg's HEVC decoder ends a slice where flipped bits say it ends and
// tells nothing of the blocks it never reached. Of bits flipped across a
// heif-enc picture's data, those that end its slice early are told so.
TEST_F(TodayFormats, AHeicPictureWhoseDataEndEarlyIsDamaged) {
    const std::string clean = readBytes(folder->file("heif-enc.heic"));
    const std::size_t mdat = topLevelBox(clean, "mdat");
    ASSERT_NE(mdat, std::string::npos);
    int endedEarly = 0;
    int intact = 0;
    constexpr int kFlips = 40;
    for (int i = 0; i < kFlips; ++i) {
        std::string bytes = clean;
        const std::size_t data = mdat + 64;
        bytes[data + (bytes.size() - data - 16) * i / kFlips] ^= 0x10;
        const std::string path = folder->file("flipped-" + std::to_string(i) + ".heic");
        writeBytes(path, bytes);
        const auto finding = checkFile(path);
        ASSERT_TRUE(finding);
        if (finding->verdict == Verdict::Intact)
            ++intact;
        else if (finding->details.find("the image's data end before its last blocks") !=
                 std::string::npos)
            ++endedEarly;
    }
    EXPECT_GT(endedEarly, 0) << "of " << kFlips << " flips, " << intact << " called intact";
}

// A TIFF whose one strip holds the whole picture tells where in it the
// decoding fails, not where the strip begins.
TEST_F(TodayFormats, ATiffStripToldWhereItsDamageIs) {
    const std::string tiff = folder->file("one-strip.tif");
    ASSERT_EQ(runCommand("convert '" + folder->file("picture.png") +
                         "' -compress LZW -define tiff:rows-per-strip=768 '" + tiff + "'"),
              "");
    std::string bytes = readBytes(tiff);
    std::fill_n(bytes.begin() + std::ptrdiff_t(bytes.size() / 2), 4096, '\0');
    const std::string path = folder->file("one-strip-zeroed.tif");
    writeBytes(path, bytes);
    const auto finding = checkFile(path);
    ASSERT_TRUE(finding);
    ASSERT_EQ(finding->verdict, Verdict::Damaged) << finding->details;
    const std::size_t near = finding->details.find("near ");
    ASSERT_NE(near, std::string::npos) << finding->details;
    const int percent = std::atoi(finding->details.c_str() + near + 5);
    EXPECT_GE(percent, 45) << finding->details;
    EXPECT_LE(percent, 70) << finding->details;
}

// H.264 decoded on frame threads may hand a frame out before the error
// concealment that the next frame's start runs has set its flags: what the
// decoder concealed is damage however the threads ran. Flipped bits that
// one thread finds damage in are found on two, run after run.
TEST_F(TodayFormats, ConcealedFramesAreDamageOnFrameThreads) {
    TempDir work;
    const std::string source = work.file("source.mp4"), clip = work.file("clip.mkv");
    ASSERT_EQ(makeMedia(source, "-f lavfi -i testsrc2=size=352x288:rate=25 -f lavfi -i "
                                "sine=sample_rate=48000 -t 4 -c:v libx264 -preset fast "
                                "-pix_fmt yuv420p -g 50 -c:a aac -b:a 96k"),
              "");
    ASSERT_EQ(runCommand("mkvmerge -q -o '" + clip + "' '" + source + "'"), "");
    const std::string clean = readBytes(clip);
    mendora::mediacheck::CheckControl one, two;
    one.decoderThreads = 1;
    two.decoderThreads = 2;
    // Bits near the middle that one thread finds damage in: two threads
    // find it in each of eight runs too.
    int flips = 0;
    for (std::size_t at = clean.size() / 2; flips < 6 && at < clean.size() / 2 + 8192; at += 61) {
        std::string bytes = clean;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        const std::string path = work.file("flipped.mkv");
        writeBytes(path, bytes);
        const auto single = checkFile(path, one);
        if (!single || single->verdict != Verdict::Damaged)
            continue;
        ++flips;
        for (int run = 0; run < 8; ++run) {
            const auto finding = checkFile(path, two);
            ASSERT_TRUE(finding);
            EXPECT_EQ(finding->verdict, Verdict::Damaged)
                << "byte " << at << ", run " << run << ": " << finding->details;
        }
    }
    EXPECT_EQ(flips, 6);
}

TEST_F(TodayFormats, AnIndexPointingAmissIsDamage) {
    std::string bytes = readBytes(folder->file("mkvmerge.mkv"));
    const std::size_t cues = bytes.rfind("\x1C\x53\xBB\x6B");
    ASSERT_NE(cues, std::string::npos);
    // The first CueClusterPosition (F1, a one-byte size of 1 to 8).
    std::size_t at = cues;
    do {
        at = bytes.find('\xF1', at + 1);
        ASSERT_NE(at, std::string::npos);
    } while (static_cast<unsigned char>(bytes[at + 1]) < 0x81 ||
             static_cast<unsigned char>(bytes[at + 1]) > 0x88);
    const std::size_t last = at + 1 + (static_cast<unsigned char>(bytes[at + 1]) & 0x0F);
    bytes[last] = static_cast<char>(bytes[last] + 1);
    const std::string path = folder->file("cues-amiss.mkv");
    writeBytes(path, bytes);
    const auto finding = checkFile(path);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->verdict, Verdict::Damaged) << finding->details;
    const auto clean = checkFile(folder->file("mkvmerge.mkv"));
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->verdict, Verdict::Intact) << clean->details;
}

} // namespace
