// Repaired copies of damaged media made at test time: each copy judged
// intact by our check and by the ffmpeg command, the original untouched.
#include "repair/Repair.h"
#include "mediacheck/MediaCheck.h"
#include "support/Fingerprint.h"
#include "support/TestFiles.h"
#include "system/Files.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace mendora;
using mendora::mediacheck::checkFile;
using mendora::mediacheck::Finding;
using mendora::mediacheck::MediaKind;
using mendora::mediacheck::Verdict;
using mendora::repair::Result;
using mendora::test::Fingerprint;
using mendora::test::fingerprintOf;
using mendora::test::makeMedia;
using mendora::test::readBytes;
using mendora::test::TempDir;
using mendora::test::writeBytes;

namespace {

TEST(RepairedName, BesideTheOriginal) {
    EXPECT_EQ(repair::repairedName("clip.avi", 1), "clip (repaired).avi");
    EXPECT_EQ(repair::repairedName("clip.avi", 2), "clip (repaired 2).avi");
    EXPECT_EQ(repair::repairedName("my.song.mp3", 1), "my.song (repaired).mp3");
    EXPECT_EQ(repair::repairedName("README", 1), "README (repaired)");
    EXPECT_EQ(repair::repairedName(".hidden", 3), ".hidden (repaired 3)");
}

// The ffmpeg command decodes the copy to the end without a word.
std::string ffmpegErrors(const std::string &path) {
    // Every sound and picture stream, as a player that offers them all reads them.
    const std::string command =
        "ffmpeg -v error -xerror -i '" + path + "' -map 0:v? -map 0:a? -f null - </dev/null 2>&1";
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        if (::pclose(pipe) != 0 && out.empty())
            out = "exit status not 0";
    }
    return out;
}

// Names as listFolder gives them: sorted, between blanks.
std::string namesInOrder(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string &name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

class Repairs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TempDir;
        const std::string &video = mendora::test::kTestVideo;
        const std::string &audio = mendora::test::kTestAudio;
        const std::string &picture = mendora::test::kTestPicture;
        const std::map<std::string, std::string> kinds = {
            {"clip.avi", video + audio + "-t 4 -c:v mpeg4 -g 25 -c:a mp2 -metadata title=Clip"},
            {"clip.mpg", video + audio + "-t 4 -c:v mpeg1video -g 25 -c:a mp2"},
            {"h264.avi", video + audio + "-t 4 -c:v libx264 -g 25 -c:a ac3"},
            {"bframes.mpg", video + audio + "-t 4 -c:v mpeg2video -bf 2 -g 12 -c:a mp2"},
            {"clip.wmv", video + audio + "-t 4 -c:v msmpeg4 -g 25 -c:a wmav2 -metadata title=Clip"},
            {"clip.rm", video + audio + "-t 4 -c:v rv10 -g 25 -c:a ac3 -f rm"},
            {"dvd.vob", video + audio + "-t 4 -target pal-dvd -g 12"},
            // A DVD's title: MPEG-2 with B-frames, two AC-3 sound streams.
            {"dvd2.vob", "-f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i "
                         "sine=sample_rate=48000 -map 0 -map 1 -map 1 -t 4 -target ntsc-dvd"},
            {"wmv2.wmv", video + audio + "-t 4 -c:v wmv2 -g 25 -c:a wmav2"},
            // Stereo whose two channels carry the same sound.
            {"stereo.wav", "-f lavfi -i sine=sample_rate=44100 -t 4 -ac 2 -c:a pcm_s16le"},
            {"tone.mp3", audio + "-t 4 -c:a libmp3lame -metadata title=Tone"},
            {"tone.mp2", audio + "-t 4 -c:a mp2"},
            {"tone.wma", audio + "-t 4 -c:a wmav2 -metadata title=Tone"},
            {"tone.wav", audio + "-t 4 -c:a pcm_s16le"},
            {"pic.jpg", picture},
            {"pic.bmp", picture},
        };
        for (const auto &[name, arguments] : kinds)
            ASSERT_EQ(makeMedia(folder->file(name), arguments), "");
        // Other writers: sox, libjpeg's cjpeg, ImageMagick.
        using mendora::test::runCommand;
        const std::string ppm = folder->file("pic.ppm");
        ASSERT_EQ(makeMedia(ppm, picture), "");
        ASSERT_EQ(runCommand("sox -n -r 22050 -c 2 -b 16 '" + folder->file("sox.wav") +
                             "' synth 4 sine 440"),
                  "");
        ASSERT_EQ(runCommand("cjpeg -optimize -outfile '" + folder->file("cjpeg.jpg") + "' '" +
                             ppm + "'"),
                  "");
        ASSERT_EQ(runCommand("convert '" + ppm + "' '" + folder->file("magick.bmp") + "'"), "");
        // ImageMagick writes a picture of few colours run-length coded (RLE8).
        ASSERT_EQ(
            runCommand("convert '" + ppm + "' -type palette '" + folder->file("rle.bmp") + "'"),
            "");
        // Restart markers every row of blocks, where a repair resumes after damage.
        ASSERT_EQ(runCommand("cjpeg -restart 1 -outfile '" + folder->file("restart.jpg") + "' '" +
                             ppm + "'"),
                  "");
        // A comment in the JPEG, as other writers keep one.
        ASSERT_EQ(runCommand("wrjpgcom -comment 'Taken at noon' '" + folder->file("cjpeg.jpg") +
                             "' > '" + folder->file("comment.jpg") + "'"),
                  "");
        // LAME and TwoLAME encode a tone that sox makes.
        const std::string tone = folder->file("tone44.wav");
        ASSERT_EQ(runCommand("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 330"), "");
        ASSERT_EQ(runCommand("lame --quiet -V 4 '" + tone + "' '" + folder->file("lame.mp3") + "'"),
                  "");
        ASSERT_EQ(runCommand("twolame --quiet -b 192 '" + tone + "' '" +
                             folder->file("twolame.mp2") + "'"),
                  "");
    }
    static void TearDownTestSuite() { delete folder; }

    // Writes `bytes` to `path`, which must be judged damaged, and repairs it
    // as `kind` by `mode`; the original must come out as it went in.
    // `decoderThreads` as the check in the pass and mendora-check give them
    // on a machine of that many cores; the repair runs on the same thread.
    static Result repairDamaged(const std::string &path, const std::string &bytes, MediaKind kind,
                                int mode = repair::kAuto, unsigned decoderThreads = 1,
                                const std::vector<std::string> &references = {},
                                const std::vector<std::string> &others = {}) {
        writeBytes(path, bytes);
        const Fingerprint before = fingerprintOf(path);
        mendora::mediacheck::CheckControl control;
        control.decoderThreads = decoderThreads;
        const auto finding = checkFile(path, control);
        if (!finding || finding->verdict != Verdict::Damaged) {
            ADD_FAILURE() << path << " is not judged damaged: "
                          << (finding ? finding->summary : "no finding");
            return {};
        }
        repair::Request request;
        request.path = path;
        request.kind = kind;
        request.mode = mode;
        request.references = references;
        request.others = std::make_shared<const std::vector<std::string>>(others);
        Result result = repair::repairFile(request, *finding);
        EXPECT_EQ(fingerprintOf(path), before) << "the original changed";
        return result;
    }

    // Each damage of the table but a lost header, applied to the picture
    // `clean` and repaired by Fill and by Crop as a file named `name`
    // (`decoderThreads` as in repairDamaged): `repaired` takes the damage,
    // the mode, the check's finding and the repair's result. A damage the
    // check does not see must be one that `mayPass` names.
    static void repairEachPictureDamage(
        const std::string &clean, const std::string &name,
        const std::function<bool(const std::string &what)> &mayPass,
        const std::function<void(const std::string &what, int mode, const Finding &finding,
                                 const Result &result)> &repaired,
        unsigned decoderThreads = 1);

    static TempDir *folder;
};

TempDir *Repairs::folder = nullptr;

struct Damage {
    const char *what;
    std::function<void(std::string &)> apply;
    std::int64_t lost = 0; // bytes whose content is gone, in mid-file
};

std::size_t middle(const std::string &b) {
    return b.size() / 2 + 333;
}
// `n` bytes from the middle on, no further than the end.
std::size_t upTo(const std::string &b, std::size_t n) {
    return std::min(n, b.size() - middle(b));
}

const Damage kDamages[] = {
    {"cut", [](std::string &b) { b.resize(b.size() * 6 / 10 + 333); }},
    {"zeroed", [](std::string &b) { std::fill_n(b.begin() + middle(b), upTo(b, 4096), '\0'); },
     4096},
    {"overwritten",
     [](std::string &b) {
         std::mt19937 random(3);
         for (std::size_t i = middle(b); i < middle(b) + upTo(b, 4096); ++i)
             b[i] = static_cast<char>(random());
     },
     4096},
    {"deleted", [](std::string &b) { b.erase(middle(b), upTo(b, 8192)); }, 8192},
    {"duplicated", [](std::string &b) { b.insert(middle(b), b.substr(middle(b), 8192)); }},
    {"bit", [](std::string &b) { b[middle(b)] = static_cast<char>(b[middle(b)] ^ 0x10); }},
    {"tail", [](std::string &b) { std::fill(b.begin() + b.size() * 2 / 3, b.end(), '\0'); }},
    {"header", [](std::string &b) { std::fill_n(b.begin(), 512, '\0'); }, 512},
};

void Repairs::repairEachPictureDamage(
    const std::string &clean, const std::string &name,
    const std::function<bool(const std::string &what)> &mayPass,
    const std::function<void(const std::string &what, int mode, const Finding &finding,
                             const Result &result)> &repaired,
    unsigned decoderThreads) {
    for (const Damage &damage : kDamages) {
        const std::string what = damage.what;
        if (what == "header")
            continue;
        std::string bytes = clean;
        damage.apply(bytes);
        for (const int mode : {int(repair::Fill), int(repair::Crop)}) {
            SCOPED_TRACE(what + " " + name + (mode == repair::Crop ? " Crop" : " Fill"));
            TempDir work;
            const std::string path = work.file(name);
            writeBytes(path, bytes);
            const auto finding = checkFile(path);
            ASSERT_TRUE(finding);
            if (finding->verdict != Verdict::Damaged) {
                EXPECT_TRUE(mayPass(what)) << finding->details;
                break;
            }
            repaired(what, mode, *finding,
                     repairDamaged(path, bytes, MediaKind::Picture, mode, decoderThreads));
        }
    }
}

// The strategies that a kind's mode list offers, Auto (0) first.
std::vector<int> modesOf(MediaKind kind) {
    if (kind == MediaKind::Picture)
        return {repair::kAuto, repair::Fill, repair::Crop};
    return {repair::kAuto, repair::Rebuild, repair::SkipDamaged,
            repair::Cut,   repair::Conceal, repair::ReEncode};
}

const char *modeName(MediaKind kind, int mode) {
    static const char *const media[] = {"Auto", "Rebuild", "Skip damaged",
                                        "Cut",  "Conceal", "Re-encode"};
    static const char *const pictures[] = {"Auto", "Fill", "Crop"};
    return kind == MediaKind::Picture ? pictures[mode] : media[mode];
}

// Every kind and damage with each mode: each copy made is judged intact by
// both checks and the original is left alone. Auto and Re-encode (Fill for
// pictures) make a copy of every damaged file that keeps what the damage
// left, or the table says why there is none; the other modes may find that
// their copy is still damaged, and then leave nothing.
TEST_F(Repairs, EveryModeMakesGoodCopies) {
    // Damage that no check sees leaves nothing to repair: samples and pixels
    // without structure, a flipped bit that the decoders pass, data repeated
    // in a JPEG that libjpeg decodes without a word.
    std::map<std::string, std::string> notDamaged;
    for (const char *name : {"tone.wav", "sox.wav", "stereo.wav", "pic.bmp", "magick.bmp"})
        for (const char *damage : {"zeroed", "overwritten", "duplicated", "bit", "tail"})
            notDamaged[std::string(damage) + " " + name] = "samples and pixels";
    for (const char *name :
         {"bframes.mpg", "clip.mpg", "clip.wmv", "wmv2.wmv", "clip.rm", "tone.mp2", "tone.wma",
          "twolame.mp2", "lame.mp3", "pic.jpg", "cjpeg.jpg", "restart.jpg"})
        notDamaged[std::string("bit ") + name] = "a flipped bit the decoders pass";
    notDamaged["duplicated pic.jpg"] = notDamaged["duplicated cjpeg.jpg"] = "repeated data";
    // The repeated stretch reaches past the end marker: bytes after the end.
    notDamaged["duplicated restart.jpg"] = "bytes after the end marker";
    // Run-length codes that still hold together, as the check cannot see.
    for (const char *damage : {"overwritten", "duplicated", "bit"})
        notDamaged[std::string(damage) + " rle.bmp"] = "run-length codes";
    // A DVD begins with a navigation pack, which holds no picture or sound.
    notDamaged["header dvd.vob"] = notDamaged["header dvd2.vob"] = "a navigation pack";
    // No copy can be made where the header held what the data does not
    // tell again: the ASF and RealMedia headers hold the codecs' settings,
    // a JPEG's header its tables and size. The details say why.
    const std::map<std::string, std::string> noCopy = {
        {"header clip.wmv", "its header cannot be read"},
        {"header wmv2.wmv", "its header cannot be read"},
        {"header tone.wma", "its header cannot be read"},
        {"header clip.rm", "its RealMedia header is lost"},
        {"header pic.jpg", "it does not begin as a JPEG"},
        {"header cjpeg.jpg", "it does not begin as a JPEG"},
        {"header restart.jpg", "it does not begin as a JPEG"},
    };
    // Modes other than those may find their copy still damaged: RealMedia
    // copies by stream (Rebuild, Skip damaged, Cut, Conceal) do not decode,
    // as FFmpeg's RealMedia writer makes them, and Rebuild keeps the
    // damaged units of most kinds.
    // Copies made per kind and mode, for the log.
    std::map<std::string, std::map<std::string, int>> made;
    const char *const names[] = {
        "rle.bmp",     "bframes.mpg", "clip.avi", "h264.avi",   "clip.mpg",   "clip.wmv",
        "wmv2.wmv",    "clip.rm",     "dvd.vob",  "dvd2.vob",   "tone.mp3",   "lame.mp3",
        "tone.mp2",    "tone.wma",    "tone.wav", "sox.wav",    "stereo.wav", "pic.jpg",
        "twolame.mp2", "cjpeg.jpg",   "pic.bmp",  "magick.bmp", "restart.jpg"};
    for (const char *name : names) {
        for (const Damage &damage : kDamages) {
            const std::string row = std::string(damage.what) + " " + name;
            SCOPED_TRACE(row);
            std::string bytes = readBytes(folder->file(name));
            damage.apply(bytes);
            const MediaKind kind = repair::repairKindOf(name);
            // What survived whole when a few KiB are lost in a small file:
            // the units the damage touches at both ends go with it.
            const int whole =
                95 -
                static_cast<int>(2 * damage.lost * 100 /
                                 static_cast<std::int64_t>(readBytes(folder->file(name)).size()));
            for (const int mode : modesOf(kind)) {
                const std::string modeText = modeName(kind, mode);
                SCOPED_TRACE(modeText);
                TempDir work;
                const std::string path = work.file(name);
                writeBytes(path, bytes);
                const Fingerprint before = fingerprintOf(path);
                const auto finding = checkFile(path);
                ASSERT_TRUE(finding);
                if (finding->verdict != Verdict::Damaged) {
                    EXPECT_TRUE(notDamaged.count(row)) << finding->summary;
                    break;
                }
                // The pass and mendora-check take the kind from the finding:
                // whatever is left of the file, it is still of its kind.
                ASSERT_EQ(repair::repairKindOf(path, *finding), kind);
                repair::Request request;
                request.path = path;
                request.kind = kind;
                request.mode = mode;
                const Result result = repair::repairFile(request, *finding);
                EXPECT_EQ(fingerprintOf(path), before) << "the original changed";
                const bool mustCopy = mode == repair::kAuto || mode == repair::ReEncode ||
                                      (kind == MediaKind::Picture && mode == repair::Fill);
                if (const auto why = noCopy.find(row); why != noCopy.end()) {
                    EXPECT_NE(result.details.find(why->second), std::string::npos)
                        << result.details;
                    EXPECT_EQ(result.outcome, Result::Outcome::NotRepaired);
                }
                if (result.outcome != Result::Outcome::Repaired) {
                    EXPECT_EQ(result.outcome, Result::Outcome::NotRepaired) << result.details;
                    EXPECT_EQ(result.copy, "");
                    EXPECT_FALSE(mustCopy && !noCopy.count(row)) << result.details;
                    EXPECT_EQ(mendora::test::listFolder(work.path()), name);
                    continue;
                }
                ++made[name][modeText];
                EXPECT_EQ(result.copy, work.file(repair::repairedName(name, 1)));
                const auto copy = checkFile(result.copy);
                ASSERT_TRUE(copy);
                EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
                EXPECT_EQ(ffmpegErrors(result.copy), "") << result.details;
                // The copy keeps the original's time, and nothing else is left
                // but the record of what it was made from.
                EXPECT_EQ(fingerprintOf(result.copy).time, before.time);
                EXPECT_EQ(mendora::test::listFolder(work.path()),
                          namesInOrder({".mendora-repairs", name, repair::repairedName(name, 1)}));
                if (!mustCopy)
                    continue;
                // At least what the damage left, of what the file declares:
                // the rows before it for pictures (to a row of blocks), most
                // of the length for the rest. A cut at 60 % of the bytes, or
                // the last third zeroed, leave a little less of the length;
                // video loses the frames up to its next key frame (a second
                // here) when the damage is skipped, or has stand-ins there,
                // which count as lost.
                const bool video = kind == MediaKind::Video;
                const std::string what = damage.what;
                int survived = what == "cut" ? 50 : what == "tail" ? 55 : video ? 60 : 90;
                if (kind != MediaKind::Picture)
                    survived = std::min(survived, whole);
                for (const auto &d : finding->damage.stretches)
                    if (d.rows && d.rows->end > 0)
                        survived = static_cast<int>(d.rows->begin * 100 / d.rows->end) - 7;
                // Run-length coded rows: about the share of the bytes before the damage.
                if (std::string(name) == "rle.bmp")
                    survived = static_cast<int>(middle(bytes) * 100 / bytes.size()) - 10;
                EXPECT_GE(result.keptPercent, survived) << result.details;
            }
        }
    }
    std::string log;
    for (const auto &[name, modes] : made) {
        log += std::string(name) + ":";
        for (const auto &[mode, count] : modes)
            log += " " + mode + " " + std::to_string(count);
        log += "\n";
    }
    std::cout << "copies made of " << std::size(kDamages) << " damages:\n" << log;
}

// The output of a shell command.
std::string outputOf(const std::string &command) {
    std::string out;
    if (FILE *pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The copy keeps the original's tags, whichever strategy writes it.
TEST_F(Repairs, CopiesKeepTags) {
    struct Case {
        const char *name, *tag;
        std::vector<int> modes;
    };
    const Case cases[] = {
        {"tone.mp3", "Tone", {repair::SkipDamaged, repair::Conceal, repair::ReEncode}},
        {"tone.wma", "Tone", {repair::Rebuild, repair::Conceal, repair::ReEncode}},
        {"clip.avi", "Clip", {repair::SkipDamaged, repair::Conceal, repair::ReEncode}},
        {"clip.wmv", "Clip", {repair::SkipDamaged, repair::Conceal, repair::ReEncode}},
        {"comment.jpg", "Taken at noon", {repair::Fill, repair::Crop}},
    };
    for (const Case &c : cases) {
        std::string bytes = readBytes(folder->file(c.name));
        kDamages[1].apply(bytes); // zeroed
        for (const int mode : c.modes) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            TempDir work;
            const std::string path = work.file(c.name);
            writeBytes(path, bytes);
            const auto finding = checkFile(path);
            ASSERT_TRUE(finding);
            ASSERT_EQ(finding->verdict, Verdict::Damaged);
            repair::Request request;
            request.path = path;
            request.kind = repair::repairKindOf(path);
            request.mode = mode;
            const Result result = repair::repairFile(request, *finding);
            ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
            const std::string tag =
                request.kind == MediaKind::Picture
                    ? outputOf("rdjpgcom '" + result.copy + "'")
                    : outputOf("ffprobe -v error -show_entries format_tags=title -of "
                               "default=nw=1:nk=1 '" +
                               result.copy + "'");
            EXPECT_EQ(tag, std::string(c.tag) + "\n");
        }
    }
}

// What today's files carry besides their sound and pictures is in every
// copy: a phone video's rotation (its track matrix), creation time,
// location, title and chapters; an M4A's cover art and tags; a Matroska
// file's chapters, tags, cover and other attachments.
TEST_F(Repairs, CopiesKeepWhatTheFileCarried) {
    TempDir made;
    const std::string chapters = made.file("chapters.txt");
    writeBytes(chapters, ";FFMETADATA1\ntitle=Holiday\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\n"
                         "END=5000\ntitle=Beach\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\n"
                         "END=10000\ntitle=Town\n");
    const std::string cover = made.file("cover.png"), notes = made.file("notes.txt");
    ASSERT_EQ(makeMedia(cover, "-f lavfi -i testsrc=size=64x64 -frames:v 1"), "");
    writeBytes(notes, "notes\n");
    const std::string video =
        "-f lavfi -i testsrc2=size=320x240:rate=25,noise=alls=20:allf=t -f lavfi -i sine "
        "-i '" +
        chapters +
        "' -map 0:v -map 1:a -map_metadata 2 -map_chapters 2 -t 10 "
        "-c:v libx264 -g 25 ";
    const std::string phone = made.file("phone.mp4"), song = made.file("song.m4a"),
                      clip = made.file("clip.mkv");
    ASSERT_EQ(makeMedia(phone, video + "-c:a aac -metadata creation_time=2024-05-01T10:00:00Z "
                                       "-metadata location=+48.8584+002.2945/"),
              "");
    ASSERT_EQ(makeMedia(song, "-f lavfi -i sine -i '" + cover +
                                  "' -map 0:a -map 1 -t 20 -c:a aac -c:v png "
                                  "-disposition:v attached_pic -metadata title=Song "
                                  "-metadata artist=Band"),
              "");
    ASSERT_EQ(makeMedia(clip, video + "-c:a libvorbis -attach '" + cover +
                                  "' -metadata:s:t:0 mimetype=image/png -attach '" + notes +
                                  "' -metadata:s:t:1 mimetype=text/plain"),
              "");
    // A phone turns its picture with the track's matrix (90 degrees here),
    // which FFmpeg 5.1 writes only when copying it.
    std::string phoneBytes = readBytes(phone);
    const std::size_t tkhd = phoneBytes.find("tkhd");
    ASSERT_NE(tkhd, std::string::npos);
    const std::size_t matrix = tkhd + 4 + 4 + (phoneBytes[tkhd + 4] == 0 ? 20 : 32) + 16;
    const unsigned char turned[36] = {0,    0,    0,    0, 0, 1, 0,    0, 0, 0, 0, 0,
                                      0xff, 0xff, 0xff, 0, 0, 0, 0,    0, 0, 0, 0, 0,
                                      0,    0,    0,    0, 0, 0, 0x40, 0, 0, 0, 0, 0};
    phoneBytes.replace(matrix, 36, reinterpret_cast<const char *>(turned), 36);
    const auto probe = [](const std::string &path, const std::string &entries) {
        return outputOf("ffprobe -v error -show_entries " + entries + " -of compact=nk=1 '" + path +
                        "'");
    };
    struct Case {
        std::string name, bytes, entries;
        std::vector<std::string> carried; // what the clean file shows
    };
    const Case cases[] = {
        {"phone.mp4",
         phoneBytes,
         "stream_side_data=rotation:chapter=id:format_tags=title,creation_time,location",
         {"-90", "Holiday", "2024-05-01T10:00:00", "+48.8584+002.2945/", "chapter|1"}},
        {"song.m4a",
         readBytes(song),
         "stream=codec_name:stream_disposition=attached_pic:format_tags=title,artist",
         {"png|1", "Song", "Band"}},
        {"clip.mkv",
         readBytes(clip),
         "stream=codec_type:stream_tags=filename,mimetype:chapter=id:format_tags=title",
         {"cover.png", "notes.txt|text/plain", "Holiday", "chapter|2"}},
    };
    for (const Case &c : cases) {
        TempDir work;
        const std::string clean = work.file("clean-" + c.name);
        writeBytes(clean, c.bytes);
        const std::string carried = probe(clean, c.entries);
        for (const std::string &what : c.carried) {
            EXPECT_NE(carried.find(what), std::string::npos) << c.name << ": " << carried;
        }
        std::string bytes = c.bytes;
        kDamages[1].apply(bytes); // zeroed
        for (const int mode : {int(repair::SkipDamaged), int(repair::Cut), int(repair::Conceal),
                               int(repair::ReEncode)}) {
            SCOPED_TRACE(c.name + " mode " + std::to_string(mode));
            const std::string path = work.file(std::to_string(mode) + "-" + c.name);
            const Result result = repairDamaged(path, bytes, repair::repairKindOf(path), mode);
            ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
            // The same tags, side data, chapters and attachments, stream by
            // stream (a re-encoded stream's codec aside).
            std::string kept = probe(result.copy, c.entries);
            EXPECT_EQ(kept, carried);
        }
    }
}

// FLAC from the flac tool, with tags, a cover picture, a cue sheet and a
// seek table, and from FFmpeg: every strategy that copies by frame keeps the
// frames whose checksums hold, with their metadata, in a copy that `flac -t`
// passes (its MD5 that of the new audio); Rebuild and Conceal keep the
// length (silence for what is lost), Skip damaged and Cut do not.
TEST_F(Repairs, FlacKeepsItsFramesAndWhatItCarried) {
    TempDir made;
    const std::string tone = made.file("tone.wav"), cover = made.file("cover.png");
    const std::string cue = made.file("disc.cue");
    // 20 s at 44100 Hz: whole CD frames, as a cue sheet asks.
    ASSERT_EQ(mendora::test::runCommand("sox -n -r 44100 -c 2 -b 16 '" + tone +
                                        "' synth 20 sine 330 sine 440"),
              "");
    ASSERT_EQ(makeMedia(cover, "-f lavfi -i testsrc=size=64x64 -frames:v 1"), "");
    {
        std::FILE *f = std::fopen(cue.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("FILE \"tone.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                   "  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n",
                   f);
        std::fclose(f);
    }
    const std::string tagged = made.file("tagged.flac");
    ASSERT_EQ(mendora::test::runCommand("flac -s -T TITLE=Tone -T ARTIST=Sine '--picture=" + cover +
                                        "' '--cuesheet=" + cue + "' -S 5s -o '" + tagged + "' '" +
                                        tone + "'"),
              "");
    ASSERT_EQ(makeMedia(made.file("ffmpeg.flac"), "-i '" + tone + "' -c:a flac"), "");
    const auto blocks = [](const std::string &path) {
        return outputOf("metaflac --list '" + path +
                        "' | grep -E '^  type: [0-9]+ \\(|comment\\[' | grep -v SEEKTABLE");
    };
    const std::string taggedBlocks = blocks(tagged);
    ASSERT_NE(taggedBlocks.find("TITLE=Tone"), std::string::npos) << taggedBlocks;
    ASSERT_NE(taggedBlocks.find("CUESHEET"), std::string::npos) << taggedBlocks;
    ASSERT_NE(taggedBlocks.find("PICTURE"), std::string::npos) << taggedBlocks;
    const std::int64_t samples = 20 * 44100;
    for (const char *name : {"tagged.flac", "ffmpeg.flac"}) {
        const std::string clean = readBytes(made.file(name));
        for (const Damage &damage : kDamages) {
            std::string bytes = clean;
            damage.apply(bytes);
            for (const int mode : {repair::kAuto, int(repair::Rebuild), int(repair::SkipDamaged),
                                   int(repair::Cut), int(repair::Conceal)}) {
                const std::string row =
                    std::string(damage.what) + " " + name + " mode " + std::to_string(mode);
                SCOPED_TRACE(row);
                TempDir work;
                const std::string path = work.file(name);
                const Result result = repairDamaged(path, bytes, MediaKind::Music, mode);
                if (std::string(damage.what) == "bit" &&
                    result.outcome == Result::Outcome::Repaired &&
                    result.details.find("nothing lost") != std::string::npos)
                    continue; // the bit fell where no frame is (the picture, padding)
                ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
                EXPECT_NE(result.details.find(mode == repair::kAuto || mode == repair::Rebuild
                                                  ? "rebuilt"
                                              : mode == repair::SkipDamaged ? "damage skipped"
                                              : mode == repair::Cut ? "cut before the damage"
                                                                    : "damage concealed"),
                          std::string::npos)
                    << result.details;
                const auto copy = checkFile(result.copy);
                ASSERT_TRUE(copy);
                EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
                EXPECT_EQ(ffmpegErrors(result.copy), "");
                EXPECT_EQ(outputOf("flac -t -s '" + result.copy + "' 2>&1 && echo passed"),
                          "passed\n");
                // What the file carried, unless the damage took its header.
                if (std::string(damage.what) != "header") {
                    EXPECT_EQ(blocks(result.copy), blocks(made.file(name)));
                }
                const std::int64_t total = std::atoll(
                    outputOf("metaflac --show-total-samples '" + result.copy + "'").c_str());
                const std::string what = damage.what;
                if (what == "cut" || what == "tail") {
                    EXPECT_GE(total, samples / 2);
                    EXPECT_LT(total, samples);
                } else if (mode == repair::Rebuild || mode == repair::Conceal ||
                           mode == repair::kAuto) {
                    EXPECT_EQ(total, samples);
                } else {
                    EXPECT_GE(total, mode == repair::Cut ? samples / 3 : samples * 9 / 10);
                    EXPECT_LE(total, samples);
                }
            }
        }
    }
}

// PNG from FFmpeg (true colour, palette, 16-bit grey and RGBA) and ImageMagick
// (interlaced, with a text chunk): Fill keeps the picture's size, Crop its
// width and the rows that hold nothing of the fill; each copy a PNG that
// both checks pass, its text chunk kept, at least the rows before the damage.
TEST_F(Repairs, PngKeepsTheRowsThatInflate) {
    TempDir made;
    const std::string source = "-f lavfi -i testsrc2=size=480x360,noise=alls=6:allf=t -frames:v 1 ";
    ASSERT_EQ(makeMedia(made.file("rgb.png"), source), "");
    ASSERT_EQ(makeMedia(made.file("palette.png"), source + "-pix_fmt pal8"), "");
    ASSERT_EQ(makeMedia(made.file("grey16.png"), source + "-pix_fmt gray16be"), "");
    ASSERT_EQ(makeMedia(made.file("rgba64.png"), source + "-pix_fmt rgba64be"), "");
    ASSERT_EQ(mendora::test::runCommand("convert '" + made.file("rgb.png") +
                                        "' -interlace PNG -set comment 'Taken at noon' '" +
                                        made.file("interlaced.png") + "'"),
              "");
    const auto size = [](const std::string &path) {
        return outputOf("identify -format '%w %h' '" + path + "'");
    };
    for (const char *name :
         {"rgb.png", "palette.png", "grey16.png", "rgba64.png", "interlaced.png"}) {
        const std::string clean = readBytes(made.file(name));
        const bool interlaced = std::string(name) == "interlaced.png";
        // The header holds the picture's size: nothing tells it again.
        repairEachPictureDamage(
            clean, name,
            // A flipped bit may fall in a filler byte.
            [&](const std::string &what) { return what == "bit"; },
            [&](const std::string &what, int mode, const Finding &finding, const Result &result) {
                ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
                const auto copy = checkFile(result.copy);
                ASSERT_TRUE(copy);
                EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
                EXPECT_EQ(ffmpegErrors(result.copy), "");
                const std::string copySize = size(result.copy);
                if (mode == repair::Fill)
                    EXPECT_EQ(copySize, size(made.file(name)));
                else
                    EXPECT_EQ(copySize.substr(0, 4), "480 ");
                // ImageMagick writes the text after the data: a cut or a
                // zeroed end takes it.
                if (interlaced && what != "cut" && what != "tail") {
                    EXPECT_NE(outputOf("identify -format '%c' '" + result.copy + "'")
                                  .find("Taken at noon"),
                              std::string::npos);
                }
                // The rows before the damage, as the check found them (an
                // interlaced picture's share of its pixels).
                int before = what == "cut" ? 50 : what == "tail" ? 55 : 40;
                for (const auto &d : finding.damage.stretches)
                    if (d.rows && d.rows->end > 0 && !interlaced)
                        before = static_cast<int>(d.rows->begin * 100 / d.rows->end) - 7;
                EXPECT_GE(result.keptPercent, before) << result.details;
            });
    }
}

// A PNG whose first 64 bytes are zeroed (signature and header): where its
// first IDAT survives (ImageMagick writes chunks before it), the header is
// written anew as the data tell, and the picture comes back as it was; an
// interlaced one, whose rows the data do not line up, and one whose zlib
// stream lost its start (FFmpeg's first IDAT follows the header) get none.
TEST_F(Repairs, PngHeaderWrittenAnewFromItsData) {
    TempDir made;
    const std::string source = made.file("source.png");
    ASSERT_EQ(makeMedia(source, "-f lavfi -i testsrc2=size=320x240,noise=alls=6:allf=t "
                                "-frames:v 1"),
              "");
    using mendora::test::runCommand;
    ASSERT_EQ(runCommand("convert '" + source + "' -colorspace gray '" + made.file("grey.png") +
                         "' && convert '" + source + "' -colors 200 -type palette '" +
                         made.file("palette.png") + "' && convert '" + source +
                         "' -alpha set -channel A -evaluate set 80% '" + made.file("rgba.png") +
                         "' && convert '" + source + "' -interlace PNG '" +
                         made.file("interlaced.png") + "'"),
              "");
    for (const auto &[name, comesBack] :
         {std::pair{"grey.png", true}, std::pair{"palette.png", true}, std::pair{"rgba.png", true},
          std::pair{"interlaced.png", false}, std::pair{"source.png", false}}) {
        SCOPED_TRACE(name);
        std::string bytes = readBytes(made.file(name));
        std::fill_n(bytes.begin(), 64, '\0');
        TempDir work;
        const Result result =
            repairDamaged(work.file(name), bytes, MediaKind::Picture, repair::Fill);
        if (!comesBack) {
            EXPECT_EQ(result.outcome, Result::Outcome::NotRepaired) << result.details;
            continue;
        }
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_NE(result.details.find("its header written anew as its data tell: 320×240"),
                  std::string::npos)
            << result.details;
        EXPECT_EQ(outputOf("compare -metric AE '" + made.file(name) + "' '" + result.copy +
                           "' null: 2>&1 | cat"),
                  "0");
    }
}

// WebP from cwebp, lossy (with alpha) and lossless, with an EXIF chunk: the
// rows that decode from the data before the damage are kept (a cut, a run
// of zeros, repeated bytes, or where the rows turn to noise), Fill keeping
// the picture's size; lossy data that decode to the end with bits changed
// somewhere give no copy, as no one can tell which rows are the picture's.
TEST_F(Repairs, WebpKeepsTheRowsBeforeItsDamage) {
    TempDir made;
    const std::string png = made.file("source.png");
    ASSERT_EQ(makeMedia(png, "-f lavfi -i testsrc2=size=640x480,noise=alls=6:allf=t -frames:v 1 "
                             "-pix_fmt rgba"),
              "");
    const std::string exif = made.file("exif.bin");
    // A TIFF header and an empty directory, as EXIF data begin.
    writeBytes(exif, std::string("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14));
    for (const auto &[name, options] : std::vector<std::pair<std::string, std::string>>{
             {"lossy.webp", "-q 90 -alpha_q 100"}, {"lossless.webp", "-lossless"}}) {
        const std::string plain = made.file("plain-" + name), path0 = made.file(name);
        ASSERT_EQ(mendora::test::runCommand("cwebp -quiet " + options + " '" + png + "' -o '" +
                                            plain + "' && webpmux -set exif '" + exif + "' '" +
                                            plain + "' -o '" + path0 + "'"),
                  "");
        const std::string clean = readBytes(path0);
        const bool lossy = name == "lossy.webp";
        repairEachPictureDamage(
            clean, name, [&](const std::string &what) { return what == "bit" && !lossy; },
            [&](const std::string &what, int, const Finding &, const Result &result) {
                if (lossy && (what == "overwritten" || what == "bit")) {
                    EXPECT_EQ(result.outcome, Result::Outcome::NotRepaired) << result.details;
                    EXPECT_NE(result.details.find("cannot be told"), std::string::npos);
                    return;
                }
                ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
                const auto copy = checkFile(result.copy);
                ASSERT_TRUE(copy);
                EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
                EXPECT_EQ(ffmpegErrors(result.copy), "");
                const std::string size =
                    outputOf("webpinfo '" + result.copy + "' | grep -m1 -E 'Width|Height'");
                EXPECT_NE(size.find("640"), std::string::npos) << size;
                // webpmux writes the EXIF chunk last: a cut or a zeroed end
                // takes it.
                if (what != "cut" && what != "tail") {
                    EXPECT_NE(outputOf("webpmux -get exif '" + result.copy + "' -o - | head -c 2"),
                              "")
                        << "the EXIF chunk is kept";
                }
                // Damage in the middle leaves the rows above it; the kept
                // rows are the picture's, not noise decoded out of step.
                EXPECT_GE(result.keptPercent, what == "cut" || what == "tail" ? 25 : 35)
                    << result.details;
                EXPECT_LE(result.keptPercent, what == "cut" ? 70 : 95) << result.details;
            });
    }
}

// Animated WebP from img2webp (lossy frames; lossy and lossless mixed):
// every frame that decodes whole is kept as it was, the frames the damage
// tore or took left out with their time given to the frames before them,
// and the frames after damage inside found again.
TEST_F(Repairs, WebpAnimationKeepsItsWholeFrames) {
    TempDir made;
    ASSERT_EQ(mendora::test::runCommand(
                  "ffmpeg -v error -f lavfi -i testsrc2=size=480x360:rate=5,noise=alls=12:allf=t+u "
                  "-frames:v 5 '" +
                  made.file("frame%d.png") + "' </dev/null"),
              "");
    std::string frames;
    for (int i = 1; i <= 5; ++i)
        frames += " '" + made.file("frame" + std::to_string(i) + ".png") + "'";
    // The frames webpmux lists: how many, their time, the last one's size.
    const auto framesIn = [](const std::string &info) {
        int count = 0, duration = 0, lastSize = 0;
        for (std::size_t at = info.find("\n  "); at != std::string::npos;
             at = info.find("\n  ", at + 1)) {
            int number = 0, width = 0, height = 0, x = 0, y = 0, ms = 0, size = 0;
            char alpha[8] = {}, dispose[16] = {}, blend[8] = {};
            if (std::sscanf(info.c_str() + at, " %d: %d %d %7s %d %d %d %15s %7s %d", &number,
                            &width, &height, alpha, &x, &y, &ms, dispose, blend, &size) == 10) {
                ++count;
                duration += ms;
                lastSize = size;
            }
        }
        return std::tuple{count, duration, lastSize};
    };
    for (const char *options : {"-lossy -q 75", "-mixed -q 90"}) {
        SCOPED_TRACE(options);
        const std::string clean = made.file("clean.webp");
        ASSERT_EQ(mendora::test::runCommand("img2webp -loop 0 -d 200 " + std::string(options) +
                                            frames + " -o '" + clean + "' >/dev/null 2>&1"),
                  "");
        const auto [cleanFrames, cleanDuration, cleanLastSize] =
            framesIn(outputOf("webpmux -info '" + clean + "'"));
        ASSERT_EQ(cleanFrames, 5);
        ASSERT_EQ(cleanDuration, 1000);
        repairEachPictureDamage(
            readBytes(clean), "moving.webp", [](const std::string &what) { return what == "bit"; },
            [&](const std::string &what, int, const Finding &, const Result &result) {
                ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
                const auto copy = checkFile(result.copy);
                ASSERT_TRUE(copy);
                EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
                const std::string info = outputOf("webpmux -info '" + result.copy + "'");
                const auto [kept, duration, lastSize] = framesIn(info);
                EXPECT_GE(kept, 2) << info;
                // Repeated bytes may tear nothing: every frame comes again.
                EXPECT_LE(kept, what == "duplicated" ? 5 : 4) << info;
                EXPECT_LT(result.keptPercent, 100) << result.details;
                EXPECT_NE(result.details.find("the frames the damage tore or took are left out"),
                          std::string::npos)
                    << result.details;
                // Each kept frame keeps its time, and those torn whose
                // header holds give theirs to the frame before: no time is
                // made up.
                EXPECT_GE(duration, 200 * kept) << info;
                EXPECT_LE(duration, 1000) << info;
                // Damage inside: the last frame, after it, is found again.
                if (what != "cut" && what != "tail") {
                    EXPECT_EQ(lastSize, cleanLastSize) << info;
                }
            });
    }
}

// GIF from ImageMagick (a still with a comment), gifsicle (interlaced) and
// FFmpeg (an animation): every frame that decodes whole is kept with its
// extensions, the torn one filled or cut to its rows, the frames after
// damage inside found again, and the copy says what was lost.
TEST_F(Repairs, GifKeepsTheFramesThatDecode) {
    TempDir made;
    const std::string png = made.file("source.png");
    ASSERT_EQ(makeMedia(png, "-f lavfi -i testsrc2=size=480x360,noise=alls=6:allf=t -frames:v 1"),
              "");
    ASSERT_EQ(mendora::test::runCommand("convert '" + png + "' -set comment 'Taken at noon' '" +
                                        made.file("still.gif") + "' && gifsicle --interlace '" +
                                        made.file("still.gif") + "' -o '" +
                                        made.file("interlaced.gif") + "'"),
              "");
    ASSERT_EQ(
        makeMedia(made.file("anim.gif"),
                  "-f lavfi -i testsrc2=size=320x240:rate=10,noise=alls=6:allf=t -frames:v 12"),
        "");
    const auto frames = [](const std::string &path) {
        return outputOf("identify '" + path + "' | wc -l");
    };
    for (const char *name : {"still.gif", "interlaced.gif", "anim.gif"}) {
        const std::string clean = readBytes(made.file(name));
        const bool still = std::string(name) != "anim.gif";
        // A lost header takes the screen descriptor and colours.
        repairEachPictureDamage(
            clean, name,
            // A flipped bit may give LZW codes of other pixels.
            [&](const std::string &what) { return what == "bit"; },
            [&](const std::string &what, int mode, const Finding &, const Result &result) {
                ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
                const auto copy = checkFile(result.copy);
                ASSERT_TRUE(copy);
                EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
                EXPECT_EQ(ffmpegErrors(result.copy), "");
                if (still) {
                    const std::string size =
                        outputOf("identify -format '%w %h' '" + result.copy + "'");
                    if (mode == repair::Fill)
                        EXPECT_EQ(size, "480 360");
                    else
                        EXPECT_EQ(size.substr(0, 4), "480 ");
                    EXPECT_NE(outputOf("identify -format '%c' '" + result.copy + "'")
                                  .find("Taken at noon"),
                              std::string::npos);
                    EXPECT_GE(result.keptPercent, what == "cut" || what == "tail" ? 40 : 30)
                        << result.details;
                } else if (what == "cut" || what == "tail") {
                    const int n = std::atoi(frames(result.copy).c_str());
                    EXPECT_GE(n, 3) << result.details;
                    EXPECT_LT(n, 12) << result.details;
                    EXPECT_NE(result.details.find("the frames after the damage are lost"),
                              std::string::npos)
                        << result.details;
                } else {
                    // Damage inside: the frames after it are found again.
                    const int n = std::atoi(frames(result.copy).c_str());
                    EXPECT_GE(n, 10) << result.details;
                    EXPECT_NE(result.details.find("the frames after the damage found again"),
                              std::string::npos)
                        << result.details;
                    EXPECT_LT(result.keptPercent, 100) << result.details;
                }
            });
    }
}

// HEIC from heif-enc, with EXIF from its JPEG source: a cut, a run of
// zeros or a zeroed end keeps the rows that decode before it, the same as
// the clean picture's, the rest filled (Fill) or cut off (Crop); the copy is
// HEIC again with its EXIF. Bytes lost or repeated keep only the rows
// before them too; where nothing tells where the damage begins (bytes
// overwritten, a flipped bit), the repair says so and makes no copy.
TEST_F(Repairs, HeicKeepsTheRowsBeforeItsDamage) {
    TempDir made;
    const std::string jpeg = made.file("source.jpg"), withExif = made.file("exif.jpg");
    ASSERT_EQ(makeMedia(jpeg, "-f lavfi -i testsrc2=size=640x480,noise=alls=6:allf=t -frames:v 1 "
                              "-q:v 2"),
              "");
    // An EXIF segment (a TIFF header and an empty directory) after the JPEG's
    // start.
    const std::string exif = std::string("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0", 20);
    const std::string source = readBytes(jpeg);
    writeBytes(withExif, source.substr(0, 2) + "\xFF\xE1" + char((exif.size() + 2) >> 8) +
                             char((exif.size() + 2) & 0xff) + exif + source.substr(2));
    const std::string heic = made.file("clean.heic"), cleanPng = made.file("clean.png");
    ASSERT_EQ(mendora::test::runCommand("heif-enc -q 60 -o '" + heic + "' '" + withExif +
                                        "' >/dev/null && heif-convert '" + heic + "' '" + cleanPng +
                                        "' >/dev/null"),
              "");
    const std::string clean = readBytes(heic);
    int repaired = 0;
    repairEachPictureDamage(
        clean, "photo.heic",
        [&](const std::string &what) { return what == "bit" || what == "overwritten"; },
        [&](const std::string &what, int mode, const Finding &, const Result &result) {
            const bool located = what == "cut" || what == "zeroed" || what == "tail";
            if (!located && result.outcome != Result::Outcome::Repaired) {
                EXPECT_NE(result.details.find("not repaired: "), std::string::npos);
                return;
            }
            ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
            repaired += located;
            const auto copy = checkFile(result.copy);
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
            const std::string info = outputOf("heif-info '" + result.copy + "'");
            EXPECT_NE(info.find("main brand: heic"), std::string::npos) << info;
            EXPECT_NE(info.find("Exif:"), std::string::npos) << "the EXIF is kept: " << info;
            const std::string size = mode == repair::Crop ? "640x" : "640x480";
            EXPECT_NE(info.find("image: " + size), std::string::npos) << info;
            // Damage past the middle leaves the rows above it.
            if (located) {
                EXPECT_GE(result.keptPercent, what == "cut" ? 30 : 40) << result.details;
            }
            EXPECT_LE(result.keptPercent, what == "tail" ? 67 : 60) << result.details;
            // The rows kept are the picture's, not what the decoder made of
            // damaged data (bytes lost or repeated leave data that decode
            // to the end, out of step).
            const int rows = 480 * result.keptPercent / 100;
            const std::string copyPng = made.file("copy.png");
            const std::string difference = outputOf(
                "heif-convert '" + result.copy + "' '" + copyPng + "' >/dev/null && compare " +
                "-metric RMSE '" + cleanPng + "[640x" + std::to_string(rows) + "+0+0]' '" +
                copyPng + "[640x" + std::to_string(rows) + "+0+0]' null: 2>&1 | cat");
            const std::size_t open = difference.find('(');
            ASSERT_NE(open, std::string::npos) << difference;
            EXPECT_LT(std::atof(difference.c_str() + open + 1), 0.05) << difference;
        },
        // Two decoder threads, as on a machine of two cores: a picture
        // coded in wavefronts is salvaged on one all the same.
        2);
    EXPECT_EQ(repaired, 6) << "cut, zeroed and tail, by Fill and by Crop";
}

// AVIF: the AV1 data decode on past damage without a sign, so the rows
// kept are those that decode alike from the data up to the damage and from
// somewhat less. Zeros, repeated bytes and a cut place the damage; bytes
// lost inside cannot be told from a cut, and the copy says so; a flipped
// bit or overwritten bytes do not place it, and no copy is made.
TEST_F(Repairs, AvifKeepsTheRowsBeforeItsDamage) {
    TempDir made;
    // libheif's encoder, and ImageMagick's of a noisy picture, whose tiles'
    // data end in runs of zeros that are no damage.
    const struct {
        const char *name, *source, *command;
        int width, height;
    } writers[] = {
        {"heif-enc", "testsrc2=size=640x480,noise=alls=6:allf=t", "heif-enc -A -q 90 -o OUT IN",
         640, 480},
        {"convert", "testsrc=size=1024x768,noise=alls=24:allf=t+u", "convert IN -quality 85 OUT",
         1024, 768},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.name);
        const std::string png = made.file("source.png"), avif = made.file("clean.avif"),
                          cleanPng = made.file("clean.png");
        ASSERT_EQ(makeMedia(png, std::string("-f lavfi -i ") + w.source + " -frames:v 1"), "");
        std::string command = w.command;
        command.replace(command.find("IN"), 2, "'" + png + "'");
        command.replace(command.find("OUT"), 3, "'" + avif + "'");
        ASSERT_EQ(mendora::test::runCommand(command + " >/dev/null && heif-convert '" + avif +
                                            "' '" + cleanPng + "' >/dev/null"),
                  "");
        const std::string size = std::to_string(w.width) + "x" + std::to_string(w.height);
        int repaired = 0;
        repairEachPictureDamage(
            readBytes(avif), "photo.avif", [](const std::string &) { return false; },
            [&](const std::string &what, int mode, const Finding &, const Result &result) {
                if (what == "bit" || what == "overwritten") {
                    EXPECT_EQ(result.outcome, Result::Outcome::NotRepaired) << result.details;
                    EXPECT_NE(result.details.find("where the damage lies"), std::string::npos)
                        << result.details;
                    return;
                }
                ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
                ++repaired;
                const auto copy = checkFile(result.copy);
                ASSERT_TRUE(copy);
                EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
                const std::string info = outputOf("heif-info '" + result.copy + "'");
                EXPECT_NE(info.find("main brand: avif"), std::string::npos) << info;
                EXPECT_NE(info.find("image: " +
                                    (mode == repair::Crop ? std::to_string(w.width) + "x" : size)),
                          std::string::npos)
                    << info;
                EXPECT_GE(result.keptPercent, 25) << result.details;
                EXPECT_LE(result.keptPercent, what == "deleted" ? 100 : 67) << result.details;
                EXPECT_EQ(result.details.find("cannot be told from a cut") != std::string::npos,
                          what == "cut" || what == "deleted")
                    << result.details;
                if (what == "deleted")
                    return;
                const std::string rows = std::to_string(w.width) + "x" +
                                         std::to_string(w.height * result.keptPercent / 100) +
                                         "+0+0";
                const std::string copyPng = made.file("copy.png");
                const std::string difference =
                    outputOf("heif-convert '" + result.copy + "' '" + copyPng +
                             "' >/dev/null && compare -metric RMSE '" + cleanPng + "[" + rows +
                             "]' '" + copyPng + "[" + rows + "]' null: 2>&1 | cat");
                const std::size_t open = difference.find('(');
                ASSERT_NE(open, std::string::npos) << difference;
                EXPECT_LT(std::atof(difference.c_str() + open + 1), 0.05) << difference;
            });
        EXPECT_EQ(repaired, 10) << "cut, zeroed, deleted, duplicated and tail, by Fill and by Crop";
    }
}

// A HEIC whose picture is a grid of tiles, as phones write them: a run of
// zeros in one tile's data loses that tile's rows from the zeros on, and the
// other tiles are kept whole, beside it as above it.
TEST_F(Repairs, HeicGridKeepsTheTilesAroundItsDamage) {
    TempDir made;
    const std::string png = made.file("source.png"), heic = made.file("grid.heic");
    ASSERT_EQ(makeMedia(png, "-f lavfi -i testsrc2=size=768x512,noise=alls=6:allf=t -frames:v 1"),
              "");
    // Three columns and two rows of 256-pixel tiles.
    ASSERT_EQ(mendora::test::runCommand(std::string("python3 '") + MENDORA_HEIF_GRID + "' '" + png +
                                        "' 3 2 256 '" + heic + "'"),
              "");
    const auto clean = checkFile(heic);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->verdict, Verdict::Intact) << clean->details;
    const std::string cleanPng = made.file("clean.png");
    ASSERT_EQ(
        mendora::test::runCommand("heif-convert '" + heic + "' '" + cleanPng + "' >/dev/null"), "");
    // 2 KiB zeroed a fifth into the fifth tile (the middle one below).
    std::string bytes = readBytes(heic);
    const std::size_t data = bytes.find("mdat") + 4;
    std::fill_n(bytes.begin() + std::ptrdiff_t(data + (bytes.size() - data) * 7 / 10), 2048, '\0');
    TempDir work;
    const std::string path = work.file("photo.heic");
    const Result result = repairDamaged(path, bytes, MediaKind::Picture, repair::Fill, 2);
    ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
    const auto copy = checkFile(result.copy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
    // The top row of tiles is whole, and part of the damaged tile's rows.
    EXPECT_GT(result.keptPercent, 50) << result.details;
    EXPECT_LT(result.keptPercent, 100) << result.details;
    const std::string copyPng = work.file("copy.png");
    ASSERT_EQ(mendora::test::runCommand("heif-convert '" + result.copy + "' '" + copyPng +
                                        "' >/dev/null"),
              "");
    const auto difference = [&](const std::string &geometry) {
        const std::string out = outputOf("compare -metric RMSE '" + cleanPng + "[" + geometry +
                                         "]' '" + copyPng + "[" + geometry + "]' null: 2>&1 | cat");
        const std::size_t open = out.find('(');
        return open == std::string::npos ? 1.0 : std::atof(out.c_str() + open + 1);
    };
    const int rows = 512 * result.keptPercent / 100;
    EXPECT_LT(difference("768x" + std::to_string(rows) + "+0+0"), 0.05) << "the rows kept";
    EXPECT_LT(difference("256x256+0+256"), 0.05) << "the tile left of the damaged one";
    EXPECT_LT(difference("256x256+512+256"), 0.05) << "the tile right of the damaged one";
    EXPECT_GT(difference("256x" + std::to_string(512 - rows) + "+256+" + std::to_string(rows)), 0.1)
        << "the damaged tile's lost rows stand in the fill colour";
}

// TIFF from ImageMagick (LZW with a predictor in one strip, three pages),
// tiffcp (deflated tiles) and FFmpeg (16-bit grey): the rows of every page
// whose strips or tiles decode are kept, Fill keeping the size; pages after
// a break are said to be lost. A lost header is led anew to the directory.
TEST_F(Repairs, TiffKeepsTheRowsThatDecode) {
    TempDir made;
    const std::string png = made.file("source.png");
    ASSERT_EQ(makeMedia(png, "-f lavfi -i testsrc2=size=480x360,noise=alls=6:allf=t -frames:v 1"),
              "");
    using mendora::test::runCommand;
    ASSERT_EQ(runCommand("convert '" + png + "' -compress lzw -define tiff:predictor=2 '" +
                         made.file("lzw.tif") + "' && tiffcp -s -c zip -t '" +
                         made.file("lzw.tif") + "' '" + made.file("tiled.tif") + "' && convert '" +
                         png + "' '" + png + "' '" + png + "' -compress zip '" +
                         made.file("pages.tif") + "'"),
              "");
    ASSERT_EQ(makeMedia(made.file("grey16.tif"),
                        "-i '" + png + "' -pix_fmt gray16le -compression_algo lzw"),
              "");
    // Deflated in one strip (ImageMagick, FFmpeg) and in strips of 16 rows.
    ASSERT_EQ(runCommand("convert '" + png + "' -compress zip '" + made.file("zip.tif") +
                         "' && tiffcp -s -c zip -r 16 '" + made.file("lzw.tif") + "' '" +
                         made.file("strips.tif") + "'"),
              "");
    ASSERT_EQ(makeMedia(made.file("ffmpeg.tif"), "-i '" + png + "' -compression_algo deflate"), "");
    // The rows of the copy's first page that match the clean picture's.
    const auto rowsMatching = [&](const std::string &clean, const std::string &copy) {
        const std::string rows =
            outputOf("convert '" + clean + "[0]' '" + copy +
                     "[0]' -alpha off -compose difference -composite -threshold 2% -scale 1x360! "
                     "-depth 8 txt:- | tail -n +2");
        int same = 0;
        for (std::size_t at = rows.find("#000000"); at != std::string::npos;
             at = rows.find("#000000", at + 1))
            ++same;
        return same;
    };
    // The rows a copy says it kept.
    const auto keptRows = [](const std::string &details) {
        const std::size_t at = details.find("kept ");
        return at == std::string::npos ? -1 : std::atoi(details.c_str() + at + 5);
    };
    for (const char *name : {"lzw.tif", "tiled.tif", "pages.tif", "grey16.tif", "zip.tif",
                             "strips.tif", "ffmpeg.tif"}) {
        const std::string clean = readBytes(made.file(name));
        const bool oneDeflatedStrip =
            name == std::string("zip.tif") || name == std::string("ffmpeg.tif");
        for (const char *what : {"zeroed", "overwritten", "deleted", "duplicated"}) {
            const Damage &damage =
                *std::find_if(std::begin(kDamages), std::end(kDamages),
                              [&](const Damage &d) { return d.what == std::string(what); });
            std::string bytes = clean;
            damage.apply(bytes);
            for (const int mode : {int(repair::Fill), int(repair::Crop)}) {
                SCOPED_TRACE(std::string(what) + " " + name +
                             (mode == repair::Crop ? " Crop" : " Fill"));
                TempDir work;
                const std::string path = work.file(name);
                const Result result = repairDamaged(path, bytes, MediaKind::Picture, mode);
                // Deflated data decode on past damage without a word: where
                // one strip holds the picture and nothing in it says where
                // the damage begins, no row of it can be vouched for.
                const std::string shape = std::string(what);
                if (oneDeflatedStrip && shape != "zeroed" &&
                    result.outcome == Result::Outcome::NotRepaired)
                    continue;
                ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
                const auto copy = checkFile(result.copy);
                ASSERT_TRUE(copy);
                EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
                EXPECT_EQ(ffmpegErrors(result.copy), "");
                const std::string first =
                    outputOf("identify -format '%w %h\\n' '" + result.copy + "' | head -1");
                if (mode == repair::Fill) {
                    EXPECT_EQ(first, "480 360\n");
                }
                EXPECT_EQ(first.substr(0, 4), "480 ");
                // The damage at the middle of the bytes leaves rows above it
                // (all of them where it fell past the data a tile needs).
                EXPECT_GE(result.keptPercent, 30) << result.details;
                // Every row it says it kept is the clean picture's.
                if (mode == repair::Fill && name != std::string("pages.tif")) {
                    EXPECT_GE(rowsMatching(made.file(name), result.copy), keptRows(result.details))
                        << result.details;
                }
                // Data moved by deleted or repeated bytes are put back where
                // their strips and tiles say (tiffcp writes many).
                if (mode == repair::Fill &&
                    (name == std::string("strips.tif") || name == std::string("tiled.tif")) &&
                    (shape == "deleted" || shape == "duplicated")) {
                    EXPECT_GE(result.keptPercent, shape == "duplicated" ? 100 : 70)
                        << result.details;
                }
            }
        }
    }
    // Its header lost with the first tile: the directory at the end is
    // found again, and the other tiles kept, the one beside the lost one
    // as well (tiffcp's tiles are 256 pixels square).
    std::string headless = readBytes(made.file("tiled.tif"));
    std::fill_n(headless.begin(), 512, '\0');
    TempDir work;
    const Result result =
        repairDamaged(work.file("headless.tif"), headless, MediaKind::Picture, repair::Fill);
    ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
    EXPECT_NE(result.details.find("its header led anew to the directory found at byte "),
              std::string::npos)
        << result.details;
    EXPECT_EQ(result.keptPercent, 104 * 100 / 360) << result.details;
    const auto copy = checkFile(result.copy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
    EXPECT_EQ(outputOf("identify -format '%w %h' '" + result.copy + "'"), "480 360");
    const auto difference = [&](const std::string &geometry) {
        const std::string out = outputOf("compare -metric RMSE '" + png + "[" + geometry + "]' '" +
                                         result.copy + "[" + geometry + "]' null: 2>&1 | cat");
        const std::size_t open = out.find('(');
        return open == std::string::npos ? 1.0 : std::atof(out.c_str() + open + 1);
    };
    EXPECT_LT(difference("224x256+256+0"), 0.01) << "the tile beside the lost one";
    EXPECT_LT(difference("480x104+0+256"), 0.01) << "the tiles below";
    EXPECT_GT(difference("256x256+0+0"), 0.1) << "the lost tile in the fill colour";
}

// Frames of the first video stream, as the ffmpeg command decodes them.
int framesOf(const std::string &path) {
    return std::atoi(outputOf("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                              "stream=nb_read_frames -of csv=p=0 '" +
                              path + "'")
                         .c_str());
}

// Video whose key frames lie far apart, damaged in a group of pictures:
// Skip damaged would drop the frames up to the next key frame (here to the
// end), so Auto goes on to Conceal, whose stand-ins keep the video's length
// and sync, at the end of a stream as well.
TEST_F(Repairs, AutoKeepsTheLengthOfVideoWithDistantKeyFrames) {
    TempDir work;
    const std::string clean = work.file("clean.mpg");
    ASSERT_EQ(makeMedia(clean, mendora::test::kTestVideo + mendora::test::kTestAudio +
                                   "-t 4 -c:v mpeg1video -g 100 -c:a mp2"),
              "");
    std::string bytes = readBytes(clean);
    kDamages[2].apply(bytes); // overwritten in the middle of the one group of pictures
    const Result result = repairDamaged(work.file("long-gop.mpg"), bytes, MediaKind::Video);
    ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
    EXPECT_NE(result.details.find("concealed"), std::string::npos) << result.details;
    EXPECT_GE(framesOf(result.copy), framesOf(clean) * 95 / 100) << result.details;
    EXPECT_EQ(ffmpegErrors(result.copy), "");
}

// The samples of a WAVE are copied as they are: a block of samples that
// begins as an MPEG audio frame would is no frame to silence.
TEST_F(Repairs, WaveSamplesAreCopiedAsTheyAre) {
    TempDir work;
    // Samples of -1025 (0xFBFF): every block of them begins with 0xFF 0xFB,
    // as an MPEG-1 layer III frame does.
    const auto le32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    std::string samples;
    for (int i = 0; i < 44100 * 2 * 2; ++i)
        samples += "\xFF\xFB";
    std::string bytes = "RIFF" + le32(static_cast<std::uint32_t>(36 + samples.size())) +
                        "WAVEfmt " + le32(16) + std::string("\x01\x00\x02\x00", 4) + le32(44100) +
                        le32(44100 * 4) + std::string("\x04\x00\x10\x00", 4) + "data" +
                        le32(static_cast<std::uint32_t>(samples.size())) + samples;
    bytes.resize(bytes.size() * 6 / 10 + 1);
    const std::string path = work.file("cut.wav");
    writeBytes(path, bytes);
    const auto finding = checkFile(path);
    ASSERT_TRUE(finding);
    ASSERT_EQ(finding->verdict, Verdict::Damaged);
    for (const int mode : {repair::Rebuild, repair::SkipDamaged, repair::Cut}) {
        repair::Request request;
        request.path = path;
        request.kind = MediaKind::Music;
        request.mode = mode;
        const Result result = repair::repairFile(request, *finding);
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        const std::string copy = readBytes(result.copy);
        const std::size_t from = bytes.find("data") + 8, to = copy.find("data") + 8;
        ASSERT_GT(copy.size(), to + 1000);
        const std::size_t samples = copy.size() - to;
        EXPECT_TRUE(copy.compare(to, samples, bytes, from, samples) == 0) << result.details;
        std::remove(result.copy.c_str());
    }
}

// A cut ASF file tears one data packet, which holds several payloads: all
// but the last one the demuxer read, which the cut runs into, are whole and
// kept.
TEST_F(Repairs, CutAsfKeepsTheWholePayloadsOfItsTornPacket) {
    TempDir work;
    std::string bytes = readBytes(folder->file("tone.wma"));
    kDamages[0].apply(bytes); // cut
    const Result result =
        repairDamaged(work.file("tone.wma"), bytes, MediaKind::Music, repair::Rebuild);
    ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
    // The copy lasts as long as what of the original decodes, but for the
    // last payload (a packet holds about 0.4 s here).
    const auto original = checkFile(work.file("tone.wma"));
    const auto copy = checkFile(result.copy);
    ASSERT_TRUE(original && copy);
    EXPECT_GT(copy->decodedSeconds, original->decodedSeconds - 0.15) << result.details;
    EXPECT_GT(original->decodedSeconds, 1.0);
    // Measured against the length its header declares.
    ASSERT_TRUE(original->declaredSeconds);
    EXPECT_NEAR(*original->declaredSeconds, 4.0, 0.1);
    EXPECT_EQ(result.lost.rfind("kept ", 0), 0u) << result.lost;
    EXPECT_NE(result.lost.find(" of 4.0 s; "), std::string::npos) << result.lost;
    EXPECT_NE(result.lost.find("lost at the end (the file stops early)"), std::string::npos)
        << result.lost;
}

// What a copy lost is counted against the length the original's headers
// declare: a file cut to 60 % keeps about 60 % of it and says the rest is
// lost at its end; stand-ins and frames kept from damaged data count as
// lost, not as kept; a file whose headers declare nothing is measured
// against what of it decodes.
TEST_F(Repairs, LossesAreCountedAgainstWhatTheFileDeclares) {
    TempDir work;
    const std::string tenSeconds = "-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i "
                                   "sine=sample_rate=22050 -t 10 ";
    const struct Case {
        const char *name, *arguments;
        const Damage &damage;
        int mode;
        // The words must hold these; the share kept lies in [low, high].
        std::vector<std::string> words;
        int low, high;
    } cases[] = {
        {"cut.avi",
         "-c:v mpeg4 -g 25 -c:a mp2",
         kDamages[0],
         repair::kAuto,
         {" of 10.0 s; ", " s lost at the end (the file stops early)"},
         50,
         62},
        {"cut.wav",
         "-vn -c:a pcm_s16le",
         kDamages[0],
         repair::kAuto,
         {" of 10.0 s; ", " s lost at the end (the file stops early)"},
         55,
         62},
        {"cut.mp3",
         "-vn -c:a libmp3lame",
         kDamages[0],
         repair::kAuto,
         {" of 10.", " s lost at the end (the file stops early)"},
         52,
         62},
        {"cut.wmv",
         "-c:v wmv2 -g 25 -c:a wmav2",
         kDamages[0],
         repair::kAuto,
         {" of 10.0 s; ", " s lost at the end (the file stops early)"},
         50,
         62},
        {"zeroed.wmv",
         "-c:v wmv2 -g 25 -c:a wmav2",
         kDamages[1],
         repair::Rebuild,
         {" of 10.0 s; ", " kept from damaged data"},
         80,
         99},
        {"zeroed.avi",
         "-c:v mpeg4 -g 25 -c:a mp2",
         kDamages[1],
         repair::Conceal,
         {" of 10.0 s; ", " frames replaced"},
         80,
         99},
        {"cut.mpg",
         "-c:v mpeg2video -g 12 -c:a mp2",
         kDamages[0],
         repair::kAuto,
         {" that decode"},
         90,
         100},
        // FLAC's stream header declares its samples; no walk of ours reads it.
        {"cut.flac",
         "-vn -c:a flac",
         kDamages[0],
         repair::kAuto,
         {" of 10.0 s; ", " s lost at the end (the file stops early)"},
         50,
         62},
        {"tail.mp3",
         "-vn -c:a libmp3lame",
         kDamages[6],
         repair::kAuto,
         {" of 10.", " s lost at the end (its last stretch is damaged)"},
         55,
         70},
        // Matroska declares its Duration in the Segment's Info.
        {"cut.webm",
         "-c:v libvpx -deadline realtime -g 25 -c:a libopus",
         kDamages[0],
         repair::kAuto,
         {" of 10.0 s; ", " s lost at the end (the file stops early)"},
         50,
         65},
        // Ogg declares no length: a cut one tells what decoded of it; one
        // that reaches its last page tells its length there.
        {"cut.ogg",
         "-vn -c:a libvorbis",
         kDamages[0],
         repair::kAuto,
         {" that decode (the file stops early; it does not say how long it was)"},
         95,
         100},
        // Its pages hold a second each: the zeroed stretch takes four.
        {"zeroed.ogg",
         "-vn -c:a libvorbis",
         kDamages[1],
         repair::kAuto,
         {" of 10.0 s; ", " left out where the data were damaged"},
         45,
         70},
        // An MP4 with its index first, cut in its media data: the samples
        // before the tear are kept as they are.
        {"cut.m4a",
         "-vn -c:a aac -movflags +faststart",
         kDamages[0],
         repair::Rebuild,
         {" of 10.0 s; ", " s lost at the end (the file stops early)"},
         50,
         65},
        // A fragmented MP4 without mehd declares no length.
        {"cutfragments.m4a",
         "-vn -c:a aac -movflags frag_keyframe+empty_moov -frag_duration 1000000",
         kDamages[0],
         repair::kAuto,
         {" that decode (the file stops early; it does not say how long it was)"},
         85,
         100},
        // Frames left out keep the times of those after them: the sound
        // skips a stretch in the middle, nothing at the end.
        {"zeroed.m4a",
         "-vn -c:a aac",
         kDamages[1],
         repair::SkipDamaged,
         {" of 10.0 s; ", " left out where the data were damaged"},
         80,
         99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = work.file(c.name);
        ASSERT_EQ(mendora::test::makeMedia(path, tenSeconds + c.arguments), "");
        std::string bytes = readBytes(path);
        c.damage.apply(bytes);
        const std::string name = c.name;
        const MediaKind kind = name.ends_with(".wav") || name.ends_with(".mp3") ||
                                       name.ends_with(".flac") || name.ends_with(".m4a") ||
                                       name.ends_with(".ogg")
                                   ? MediaKind::Music
                                   : MediaKind::Video;
        const Result result = repairDamaged(path, bytes, kind, c.mode);
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_EQ(result.lost.rfind("kept ", 0), 0u) << result.lost;
        for (const std::string &words : c.words)
            EXPECT_NE(result.lost.find(words), std::string::npos) << result.lost;
        EXPECT_GE(result.keptPercent, c.low) << result.lost;
        EXPECT_LE(result.keptPercent, c.high) << result.lost;
        EXPECT_NE(result.details.find(result.lost), std::string::npos) << result.details;
    }
}

// A Matroska Cluster runs from one key frame to the next, or a few
// seconds: mkvmerge puts a short file of one key frame in one, and FFmpeg
// checks each of its own with a CRC-32. The blocks after damage inside a
// Cluster are found again, and a failed CRC-32 loses only the stretch the
// blocks tell: Skip damaged keeps the sound to the end, and says that the
// pictures, which wait for a key frame that never comes, stop at the damage.
TEST_F(Repairs, MatroskaKeepsTheBlocksAfterDamageInTheirCluster) {
    TempDir work;
    const std::string source = work.file("source.webm");
    ASSERT_EQ(mendora::test::makeMedia(source, "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi "
                                               "-i sine=frequency=440 -t 10 -c:v libvpx "
                                               "-deadline realtime -g 250 -c:a libopus"),
              "");
    ASSERT_EQ(mendora::test::runCommand("mkvmerge -q --cluster-length 20000ms -o '" +
                                        work.file("one.webm") + "' '" + source + "'"),
              "");
    ASSERT_EQ(mendora::test::runCommand("ffmpeg -v error -i '" + source +
                                        "' -c copy -write_crc32 1 '" + work.file("crc.mkv") + "'"),
              "");
    const std::string cluster = "\x1F\x43\xB6\x75";
    // 4 KiB overwritten in the middle of the one Cluster; 4 KiB zeroed
    // inside the first of FFmpeg's two (each of five seconds).
    const std::function<void(std::string &)> overwritten = kDamages[2].apply;
    const std::function<void(std::string &)> zeroed = [](std::string &b) {
        std::fill_n(b.begin() + std::ptrdiff_t(b.size() * 3 / 10), 4096, '\0');
    };
    for (const auto &[name, damage] :
         {std::pair{"one.webm", overwritten}, std::pair{"crc.mkv", zeroed}}) {
        SCOPED_TRACE(name);
        const std::string path = work.file(name);
        std::string bytes = readBytes(path);
        if (name == std::string("one.webm")) {
            ASSERT_NE(bytes.find(cluster), std::string::npos);
            ASSERT_EQ(bytes.find(cluster, bytes.find(cluster) + 1), std::string::npos);
        } else {
            ASSERT_NE(bytes.find("\xBF\x84"), std::string::npos) << "a CRC-32 element";
        }
        damage(bytes);
        const Result result = repairDamaged(path, bytes, MediaKind::Video, repair::SkipDamaged);
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_EQ(result.lost.find("lost at the end"), std::string::npos) << result.lost;
        EXPECT_NE(result.lost.find("; its pictures stop at "), std::string::npos) << result.lost;
        EXPECT_EQ(ffmpegErrors(result.copy), "");
        // The container's length is its longest stream's: the sound's.
        const double lasts =
            std::atof(outputOf("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                               result.copy + "'")
                          .c_str());
        EXPECT_GT(lasts, 9.5) << result.lost;
        EXPECT_GE(result.keptPercent, 90) << result.lost;
        EXPECT_LT(framesOf(result.copy), 150) << result.lost;
        std::remove(result.copy.c_str());
    }
}

// Bytes deleted from, repeated in or added to the media data of an MP4,
// MOV or M4A put every later sample out of place against its index: the
// check tells where and by how much, and the copy reads the data where they
// belong. Repeated bytes spoil nothing; deleted ones only the samples they
// took; added ones the samples between the last and first that hold.
TEST_F(Repairs, IsoDataShiftedAgainstTheirIndexArePutBack) {
    TempDir work;
    const std::string video = "-f lavfi -i testsrc2=size=320x240:rate=25 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100 ";
    const std::map<std::string, std::string> made = {
        {"last.mp4", video + tone + "-t 4 -c:v libx264 -bf 2 -c:a aac"},
        {"first.mov", video + tone + "-t 4 -c:v mpeg4 -c:a pcm_s16le -movflags +faststart"},
        {"alac.m4a", tone + "-t 12 -c:a alac"},
        {"aac.m4a", tone + "-t 12 -c:a aac"},
        // Fragments whose runs say where their data lie in the file's own
        // offsets, and in offsets from their moof.
        {"frag.mp4", video + tone +
                         "-t 4 -c:v libx264 -g 25 -c:a aac "
                         "-movflags frag_keyframe+empty_moov"},
        {"fragmoof.mp4", video + tone +
                             "-t 4 -c:v libx264 -g 25 -c:a aac "
                             "-movflags frag_keyframe+empty_moov+default_base_moof"},
    };
    for (const auto &[name, arguments] : made)
        ASSERT_EQ(mendora::test::makeMedia(work.file(name), arguments), "");
    ASSERT_EQ(mendora::test::runCommand(
                  "gst-launch-1.0 -q videotestsrc num-buffers=100 ! video/x-raw,width=320,"
                  "height=240,framerate=25/1 ! x264enc ! h264parse ! mp4mux name=m ! filesink "
                  "location='" +
                  work.file("gst.mp4") +
                  "' audiotestsrc num-buffers=172 ! audioconvert ! avenc_aac ! aacparse ! m."),
              "");
    ASSERT_EQ(mendora::test::runCommand(
                  "gst-launch-1.0 -q videotestsrc num-buffers=100 ! video/x-raw,width=320,"
                  "height=240,framerate=25/1 ! x264enc key-int-max=25 ! h264parse ! mp4mux "
                  "fragment-duration=1000 name=m ! filesink location='" +
                  work.file("gstfrag.mp4") +
                  "' audiotestsrc num-buffers=172 ! audioconvert ! avenc_aac ! aacparse ! m."),
              "");
    struct Shift {
        const char *what;
        std::function<void(std::string &)> apply;
        const char *told;
    };
    const Shift shifts[] = {
        {"deleted", [](std::string &b) { b.erase(b.size() * 45 / 100, 8192); },
         "8192 bytes are missing from its media data at byte "},
        {"repeated",
         [](std::string &b) { b.insert(b.size() * 55 / 100, b.substr(b.size() * 55 / 100, 8192)); },
         " stand twice in its media data: the samples after them lie 8192 bytes late"},
        {"added",
         [](std::string &b) {
             std::mt19937 random(11);
             std::string noise(8192, '\0');
             for (char &c : noise)
                 c = static_cast<char>(random());
             b.insert(b.size() / 2, noise);
         },
         "8192 bytes that belong to no sample stand in its media data at byte "},
    };
    for (const char *name :
         {"last.mp4", "first.mov", "alac.m4a", "aac.m4a", "gst.mp4", "gstfrag.mp4"}) {
        const std::string clean = readBytes(work.file(name));
        for (const Shift &shift : shifts) {
            SCOPED_TRACE(std::string(shift.what) + " " + name);
            TempDir damaged;
            const std::string path = damaged.file(name);
            std::string bytes = clean;
            shift.apply(bytes);
            writeBytes(path, bytes);
            const auto finding = checkFile(path);
            ASSERT_TRUE(finding);
            EXPECT_NE(finding->details.find(shift.told), std::string::npos) << finding->details;
            const MediaKind kind = repair::repairKindOf(name);
            const Result result = repairDamaged(path, bytes, kind);
            ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
            const auto copy = checkFile(result.copy);
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
            EXPECT_EQ(ffmpegErrors(result.copy), "") << result.details;
            if (shift.what == std::string("repeated")) {
                // Left out, the repeated bytes leave the file as it was.
                EXPECT_EQ(result.keptPercent, 100) << result.details;
                EXPECT_NE(result.details.find("rebuilt: "), std::string::npos) << result.details;
            } else {
                EXPECT_GE(result.keptPercent, 90) << result.details;
            }
        }
    }
    // Its first bytes zeroed (ftyp and mdat header), its index at the end
    // whole: the samples are read where the index puts them. FFmpeg's first
    // H.264 sample begins with the encoder's settings, which 512 zeros take
    // and Rebuild leaves out; 8 KiB take its only key frame's slice too: the
    // pictures are lost, and the copy says so.
    for (const auto &[name, zeros] : {std::pair{"last.mp4", 512}, std::pair{"alac.m4a", 512},
                                      std::pair{"aac.m4a", 512}, std::pair{"last.mp4", 8192}}) {
        SCOPED_TRACE(std::string("head ") + name + " " + std::to_string(zeros));
        std::string bytes = readBytes(work.file(name));
        std::fill_n(bytes.begin(), zeros, '\0');
        TempDir damaged;
        const std::string path = damaged.file(name);
        writeBytes(path, bytes);
        const auto finding = checkFile(path);
        ASSERT_TRUE(finding);
        EXPECT_NE(finding->details.find("still says where its samples lie"), std::string::npos)
            << finding->details;
        const Result result = repairDamaged(path, bytes, repair::repairKindOf(name));
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_EQ(ffmpegErrors(result.copy), "") << result.details;
        if (zeros > 512) {
            EXPECT_NE(result.details.find("its pictures are lost"), std::string::npos)
                << result.details;
            EXPECT_LE(result.keptPercent, 50) << result.details;
        } else {
            EXPECT_GE(result.keptPercent, 90) << result.details;
        }
        if (name == std::string("last.mp4") && zeros == 512) {
            EXPECT_EQ(framesOf(result.copy), 100) << result.details;
        }
    }
    // Bytes deleted with a fragment's moof: that fragment's samples are
    // lost, the fragments after it are reached over what is left of it.
    for (const char *name : {"frag.mp4", "fragmoof.mp4"}) {
        SCOPED_TRACE(name);
        std::string bytes = readBytes(work.file(name));
        std::size_t moof = 0;
        for (int i = 0; i < 3; ++i)
            moof = bytes.find("moof", moof + 1);
        ASSERT_NE(moof, std::string::npos);
        bytes.erase(moof - 2000, 8192);
        TempDir damaged;
        const std::string path = damaged.file(name);
        writeBytes(path, bytes);
        const auto finding = checkFile(path);
        ASSERT_TRUE(finding);
        EXPECT_NE(finding->details.find("a fragment breaks at byte"), std::string::npos)
            << finding->details;
        const Result result = repairDamaged(path, bytes, MediaKind::Video);
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_EQ(ffmpegErrors(result.copy), "") << result.details;
        EXPECT_GE(framesOf(result.copy), 70) << result.details;
    }
}

// Samples of each stream of `path` whose bytes end before `cut`, as
// ffprobe lists them: what a recording cut there still holds whole.
std::map<int, int> packetsBefore(const std::string &path, std::int64_t cut) {
    std::map<int, int> count;
    std::istringstream lines(outputOf("ffprobe -v error -show_entries packet=stream_index,pos,size "
                                      "-of csv=p=0 '" +
                                      path + "'"));
    for (std::string line; std::getline(lines, line);) {
        int stream = 0;
        long long size = 0, pos = 0;
        if (std::sscanf(line.c_str(), "%d,%lld,%lld", &stream, &size, &pos) == 3 &&
            pos + size <= cut)
            ++count[stream];
    }
    return count;
}

// Recordings that stopped before their index (moov, written last) was
// written: cut right before it, and inside the media data. A file of the
// same writer and settings, of other content, lies beside each; with it,
// every sample before the cut comes back, in order, B-frames and all.
TEST_F(Repairs, UnfinishedRecordingsGetTheirIndexAgain) {
    TempDir work;
    const auto video = [](const char *pattern, const char *size, int rate) {
        return std::string("-f lavfi -i ") + pattern + "=size=" + size +
               ":rate=" + std::to_string(rate) + " ";
    };
    const auto tone = [](int frequency, int rate) {
        return "-f lavfi -i sine=frequency=" + std::to_string(frequency) +
               ":sample_rate=" + std::to_string(rate) + " ";
    };
    struct Writer {
        const char *name;
        std::string clean, reference; // ffmpeg arguments, or a GStreamer pipeline
        bool gstreamer = false;
    };
    const std::string h264 = "-c:v libx264 -pix_fmt yuv420p -g 25 -bf 2 -c:a aac -t 4";
    const std::string hevc = "-c:v libx265 -pix_fmt yuv420p -x265-params log-level=error -g 25 "
                             "-c:a aac -t 4";
    const auto gst = [](const char *pattern, int frequency, const std::string &out, const char *mux,
                        const char *sound) {
        return std::string("gst-launch-1.0 -q ") + mux + " name=m ! filesink location='" + out +
               "' videotestsrc pattern=" + pattern +
               " num-buffers=100 ! video/x-raw,width=320,height=240,framerate=25/1 ! x264enc "
               "key-int-max=25 ! h264parse ! m. audiotestsrc num-buffers=100 freq=" +
               std::to_string(frequency) + " ! audioconvert ! " + sound + " ! m.";
    };
    const Writer writers[] = {
        {"h264-aac.mp4", video("testsrc2", "320x240", 25) + tone(660, 44100) + h264,
         video("mandelbrot", "320x240", 25) + tone(440, 44100) + h264},
        {"hevc-aac.mp4", video("testsrc2", "320x240", 25) + tone(660, 48000) + hevc,
         video("testsrc", "320x240", 25) + tone(440, 48000) + hevc},
        {"h264-pcm.mov",
         video("testsrc2", "320x240", 25) + tone(660, 48000) +
             "-c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le -t 4",
         video("testsrc", "320x240", 25) + tone(440, 48000) +
             "-c:v libx264 -pix_fmt yuv420p -c:a pcm_s16le -t 4"},
        {"mpeg4-pcm.mov",
         video("testsrc2", "352x288", 25) + tone(660, 44100) + "-c:v mpeg4 -c:a pcm_s16be -t 4",
         video("testsrc", "352x288", 25) + tone(440, 44100) + "-c:v mpeg4 -c:a pcm_s16be -t 4"},
        {"h263-aac.3gp",
         video("testsrc2", "176x144", 15) + tone(660, 8000) + "-c:v h263 -c:a aac -ac 1 -t 4",
         video("testsrc", "176x144", 15) + tone(440, 8000) + "-c:v h263 -c:a aac -ac 1 -t 4"},
        {"aac.m4a", tone(660, 44100) + "-c:a aac -t 8", tone(440, 44100) + "-c:a aac -t 8"},
        {"alac.m4a", tone(660, 44100) + "-c:a alac -t 8", tone(440, 44100) + "-c:a alac -t 8"},
        {"mp4mux.mp4", "ball", "smpte", true},
        {"qtmux.mov", "ball", "smpte", true},
    };
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        const std::string folder = work.file(std::string(w.name) + ".d");
        ASSERT_TRUE(files::makeFolders(folder));
        const std::string clean = work.file(w.name);
        const std::string reference = folder + "/reference" + std::strrchr(w.name, '.');
        if (w.gstreamer) {
            const bool mov = std::string(w.name) == "qtmux.mov";
            const char *mux = mov ? "qtmux" : "mp4mux";
            const char *sound = mov ? "audio/x-raw,format=S16LE" : "avenc_aac ! aacparse";
            ASSERT_EQ(mendora::test::runCommand(gst(w.clean.c_str(), 660, clean, mux, sound)), "");
            ASSERT_EQ(
                mendora::test::runCommand(gst(w.reference.c_str(), 440, reference, mux, sound)),
                "");
        } else {
            ASSERT_EQ(makeMedia(clean, w.clean), "");
            ASSERT_EQ(makeMedia(reference, w.reference), "");
        }
        const std::string bytes = readBytes(clean);
        const std::size_t moov = bytes.rfind("moov");
        ASSERT_NE(moov, std::string::npos);
        ASSERT_GT(moov, bytes.size() / 2) << "the index is not written last";
        for (const std::size_t cut : {moov - 4, bytes.size() * 6 / 10}) {
            SCOPED_TRACE(cut);
            const std::string path = folder + "/" + w.name;
            const std::string damaged = bytes.substr(0, cut);
            writeBytes(path, damaged);
            const auto finding = checkFile(path);
            ASSERT_TRUE(finding);
            EXPECT_NE(finding->details.find("its index is missing"), std::string::npos)
                << finding->details;
            const Result result = repairDamaged(path, damaged, repair::repairKindOf(w.name));
            ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
            EXPECT_NE(result.details.find("index rebuilt: recovered "), std::string::npos)
                << result.details;
            EXPECT_NE(result.details.find("taken from reference"), std::string::npos)
                << result.details;
            const auto copy = checkFile(result.copy);
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
            EXPECT_EQ(ffmpegErrors(result.copy), "") << result.details;
            // At least 90 % of each stream's samples that the cut left whole.
            const std::map<int, int> wanted = packetsBefore(clean, std::int64_t(cut));
            const std::map<int, int> got = packetsBefore(result.copy, INT64_MAX);
            ASSERT_EQ(got.size(), wanted.size()) << result.details;
            for (const auto &[stream, count] : wanted) {
                EXPECT_GE(got.at(stream) * 10, count * 9) << "stream " << stream;
                // A stream of PCM is read in runs of its own length.
                const bool pcm = std::string(w.name).find("pcm") != std::string::npos ||
                                 std::string(w.name) == "qtmux.mov";
                if (!pcm) {
                    EXPECT_LE(got.at(stream), count) << "stream " << stream;
                }
            }
            std::filesystem::remove(result.copy);
        }
    }
    // Fragmented recordings (FFmpeg's, GStreamer's) cut inside a fragment:
    // every whole fragment is kept, and the torn one up to its last whole
    // sample.
    const std::string fragmented = work.file("frag.mp4");
    ASSERT_EQ(makeMedia(fragmented, video("testsrc2", "320x240", 25) + tone(660, 44100) +
                                        "-c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -t 6 "
                                        "-movflags frag_keyframe+empty_moov+default_base_moof"),
              "");
    const std::string gstFragmented = work.file("gstfrag.mp4");
    ASSERT_EQ(mendora::test::runCommand(
                  "gst-launch-1.0 -q mp4mux fragment-duration=1000 name=m ! filesink location='" +
                  gstFragmented +
                  "' videotestsrc num-buffers=150 ! video/x-raw,width=320,height=240,"
                  "framerate=25/1 ! x264enc key-int-max=25 ! h264parse ! m. audiotestsrc "
                  "num-buffers=260 ! audioconvert ! avenc_aac ! aacparse ! m."),
              "");
    for (const std::string &made : {fragmented, gstFragmented}) {
        SCOPED_TRACE(made);
        const std::string bytes = readBytes(made);
        const std::size_t cut = bytes.size() * 63 / 100;
        TempDir torn;
        const std::string path = torn.file("fragments.mp4");
        const Result result = repairDamaged(path, bytes.substr(0, cut), MediaKind::Video);
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_EQ(ffmpegErrors(result.copy), "") << result.details;
        const std::map<int, int> wanted = packetsBefore(made, std::int64_t(cut));
        const std::map<int, int> got = packetsBefore(result.copy, INT64_MAX);
        ASSERT_EQ(got.size(), wanted.size()) << result.details;
        for (const auto &[stream, count] : wanted)
            EXPECT_GE(got.at(stream) * 10, count * 9) << "stream " << stream;
    }
}

// Without a file of the same writer, a recording whose index is missing
// and whose data do not tell their setup is not repaired, and says why;
// named on the command line, a reference among files of other writers is
// the one taken; looking beside the file, the one that fits is found among
// newer files of other writers.
TEST_F(Repairs, UnfinishedRecordingsFindTheirReference) {
    TempDir work;
    const std::string settings = "-c:v libx264 -pix_fmt yuv420p -g 25 -bf 2 -c:a aac -t 3";
    const std::string clean = work.file("clean.mp4");
    ASSERT_EQ(makeMedia(clean, "-f lavfi -i testsrc2=size=320x240:rate=25 " +
                                   std::string("-f lavfi -i sine=frequency=660 ") + settings),
              "");
    const std::string bytes = readBytes(clean);
    const std::string damaged = bytes.substr(0, bytes.rfind("moov") - 4);

    TempDir alone;
    const Result none = repairDamaged(alone.file("camera.mp4"), damaged, MediaKind::Video);
    EXPECT_EQ(none.outcome, Result::Outcome::NotRepaired);
    EXPECT_NE(none.details.find("no file of the same camera or program"), std::string::npos)
        << none.details;

    // A camera that sends its parameter sets before each key picture (as
    // GStreamer's x264 does) tells its pictures' setup; the sound's is one
    // of the usual ones, tried, and the details say it is a guess.
    TempDir sends;
    const std::string gst = sends.file("clean.mp4");
    ASSERT_EQ(mendora::test::runCommand(
                  "gst-launch-1.0 -q mp4mux name=m ! filesink location='" + gst +
                  "' videotestsrc num-buffers=100 ! video/x-raw,width=320,height=240,"
                  "framerate=25/1 ! x264enc key-int-max=25 ! h264parse ! m. audiotestsrc "
                  "num-buffers=100 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! "
                  "avenc_aac ! aacparse ! m."),
              "");
    const std::string sent = readBytes(gst);
    const std::string sentCut = sent.substr(0, sent.rfind("moov") - 4);
    std::filesystem::remove(gst);
    const Result told = repairDamaged(sends.file("camera.mp4"), sentCut, MediaKind::Video);
    ASSERT_EQ(told.outcome, Result::Outcome::Repaired) << told.details;
    EXPECT_NE(told.details.find("read from the data (H.264 parameter sets in the stream); its "
                                "sound's setup guessed: AAC at 44100 Hz, 2 channels"),
              std::string::npos)
        << told.details;
    EXPECT_EQ(ffmpegErrors(told.copy), "") << told.details;
    EXPECT_EQ(framesOf(told.copy), 100) << told.details;

    // Beside it: files of other settings, newer and so nearer in time, and
    // the one of the same settings.
    TempDir beside;
    ASSERT_EQ(makeMedia(beside.file("same.mp4"), "-f lavfi -i mandelbrot=size=320x240:rate=25 "
                                                 "-f lavfi -i sine=frequency=440 " +
                                                     settings),
              "");
    ASSERT_EQ(makeMedia(beside.file("other-size.mp4"),
                        "-f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine " + settings),
              "");
    ASSERT_EQ(makeMedia(beside.file("other-codec.mp4"),
                        "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine "
                        "-c:v libx265 -x265-params log-level=error -c:a aac -t 3"),
              "");
    ASSERT_EQ(makeMedia(beside.file("other-profile.mp4"),
                        "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine "
                        "-c:v libx264 -pix_fmt yuv444p -c:a aac -t 3"),
              "");
    const std::string path = beside.file("camera.mp4");
    std::int64_t now = 0;
    ASSERT_EQ(files::modificationTime(beside.file("same.mp4"), now), 0);
    for (const char *other : {"other-size.mp4", "other-codec.mp4", "other-profile.mp4"})
        files::setModificationTime(beside.file(other), now + 1'000'000'000);
    writeBytes(path, damaged);
    files::setModificationTime(path, now + 2'000'000'000);
    const Result found = repairDamaged(path, damaged, MediaKind::Video);
    ASSERT_EQ(found.outcome, Result::Outcome::Repaired) << found.details;
    EXPECT_NE(found.details.find("taken from same.mp4"), std::string::npos) << found.details;
    EXPECT_EQ(ffmpegErrors(found.copy), "") << found.details;
    EXPECT_EQ(framesOf(found.copy), framesOf(clean)) << found.details;
    std::filesystem::remove(found.copy);

    // Files whose index comes first or in fragments, their first bytes
    // blanked (the index's head with them): the samples are found in the
    // media data, with the setup of the file of the same settings beside.
    for (const char *flags : {"+faststart", "frag_keyframe+empty_moov+default_base_moof"}) {
        SCOPED_TRACE(flags);
        const std::string made = work.file("indexed.mp4");
        ASSERT_EQ(makeMedia(made, "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                                  "sine=frequency=660 " +
                                      settings + " -g 25 -movflags " + flags),
                  "");
        std::string blanked = readBytes(made);
        std::fill_n(blanked.begin(), 512, '\0');
        const std::string head = beside.file("blanked.mp4");
        const Result rebuilt = repairDamaged(head, blanked, MediaKind::Video);
        ASSERT_EQ(rebuilt.outcome, Result::Outcome::Repaired) << rebuilt.details;
        EXPECT_NE(rebuilt.details.find("index rebuilt: recovered "), std::string::npos)
            << rebuilt.details;
        EXPECT_EQ(ffmpegErrors(rebuilt.copy), "") << rebuilt.details;
        EXPECT_GE(framesOf(rebuilt.copy) * 10, framesOf(made) * 9) << rebuilt.details;
        std::filesystem::remove(rebuilt.copy);
        std::filesystem::remove(head);
    }

    // Listed with it, a file of the same settings in another folder.
    TempDir listedFolder, lone;
    const std::string listed = listedFolder.file("listed.mp4");
    std::filesystem::copy_file(beside.file("same.mp4"), listed);
    const Result fromList =
        repairDamaged(lone.file("camera.mp4"), damaged, MediaKind::Video, repair::kAuto, 1, {},
                      {beside.file("other-size.mp4"), listed});
    ASSERT_EQ(fromList.outcome, Result::Outcome::Repaired) << fromList.details;
    EXPECT_NE(fromList.details.find("taken from listed.mp4"), std::string::npos)
        << fromList.details;

    // Named, a reference in another folder is taken first.
    TempDir elsewhere;
    const std::string named = elsewhere.file("named.mp4");
    std::filesystem::copy_file(beside.file("same.mp4"), named);
    const Result chosen = repairDamaged(path, damaged, MediaKind::Video, repair::kAuto, 1, {named});
    ASSERT_EQ(chosen.outcome, Result::Outcome::Repaired) << chosen.details;
    EXPECT_NE(chosen.details.find("taken from named.mp4"), std::string::npos) << chosen.details;
}

// Ogg (Vorbis, Opus) and Matroska files whose head the damage blanked read
// with the head of a file of the same writer and settings beside them: the
// copy holds their own sound and pictures, and none of the other file's
// tags. Without such a file, no copy, and why.
TEST_F(Repairs, LostHeadsAreBorrowedFromAFileOfTheSameWriter) {
    TempDir work;
    struct Case {
        const char *name, *arguments;
    };
    const Case cases[] = {
        {"vorbis.ogg", "-c:a libvorbis -q:a 4 -t 12"},
        {"opus.opus", "-c:a libopus -b:a 64k -t 12"},
        {"h264.mkv", "-c:v libx264 -pix_fmt yuv420p -g 25 -c:a aac -t 4"},
        {"vp9.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 25 -c:a libopus -t 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool video = std::strstr(c.name, ".mkv") || std::strstr(c.name, ".webm");
        const std::string pictures = video ? "-f lavfi -i testsrc2=size=320x240:rate=25 " : "";
        const std::string picturesToo = video ? "-f lavfi -i testsrc=size=320x240:rate=25 " : "";
        const std::string clean = work.file(c.name);
        ASSERT_EQ(makeMedia(clean, pictures + "-f lavfi -i sine=frequency=660:sample_rate=48000 " +
                                       c.arguments + " -metadata title=Own"),
                  "");
        TempDir beside;
        const std::string extension = std::strrchr(c.name, '.');
        ASSERT_EQ(makeMedia(beside.file("reference" + extension),
                            picturesToo + "-f lavfi -i sine=frequency=440:sample_rate=48000 " +
                                c.arguments + " -metadata title=Borrowed"),
                  "");
        std::string bytes = readBytes(clean);
        std::fill_n(bytes.begin(), 512, '\0');
        const std::string path = beside.file(c.name);
        const Result result = repairDamaged(path, bytes, repair::repairKindOf(c.name));
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_NE(result.details.find("its lost head taken from reference" + extension),
                  std::string::npos)
            << result.details;
        const auto copy = checkFile(result.copy);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->verdict, Verdict::Intact) << copy->details;
        EXPECT_EQ(ffmpegErrors(result.copy), "") << result.details;
        const double length = std::atof(
            outputOf("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + clean + "'")
                .c_str());
        const double kept =
            std::atof(outputOf("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                               result.copy + "'")
                          .c_str());
        // (Less the page or cluster the blanked bytes reach into.)
        EXPECT_GE(kept, length * 0.9) << result.details;
        EXPECT_EQ(outputOf("ffprobe -v error -show_entries format_tags=title:stream_tags=title "
                           "-of csv=p=0 '" +
                           result.copy + "'")
                      .find("Borrowed"),
                  std::string::npos);

        TempDir alone;
        const Result none = repairDamaged(alone.file(c.name), bytes, repair::repairKindOf(c.name));
        EXPECT_EQ(none.outcome, Result::Outcome::NotRepaired) << none.details;
    }
}

// A WAVE whose header is lost gets one from its samples: two channels that
// carry the same sound are two, not one read at twice the rate; a length of
// whole tenths of a second at a usual rate tells the rate; else 44100 Hz is
// assumed and the details say so.
TEST_F(Repairs, LostWaveHeadersFromTheSamples) {
    TempDir work;
    const struct Case {
        int rate, zeroed;
        const char *channels; // sox's remix of the mono tone
        int expectedRate, expectedChannels;
        const char *says;
    } cases[] = {
        {44100, 44, "1 1", 44100, 2, "whole tenths of a second"},
        {48000, 44, "1 1", 48000, 2, "whole tenths of a second"},
        {44100, 512, "1 1", 44100, 2, "44100 Hz assumed"},
        {48000, 44, "1 1v0.5", 48000, 2, "whole tenths of a second"},
    };
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.rate) + "-" + std::to_string(c.zeroed) + ".wav";
        SCOPED_TRACE(name + " " + c.channels);
        const std::string mono = work.file("mono.wav"), path = work.file(name);
        ASSERT_EQ(mendora::test::runCommand("sox -D -n -r " + std::to_string(c.rate) +
                                            " -c 1 -b 16 '" + mono + "' synth 20 sine 440 vol 0.5"),
                  "");
        ASSERT_EQ(mendora::test::runCommand("sox -D '" + mono + "' -c 2 '" + path + "' remix " +
                                            c.channels),
                  "");
        std::string bytes = readBytes(path);
        std::fill_n(bytes.begin(), c.zeroed, '\0');
        const Result result = repairDamaged(path, bytes, MediaKind::Music);
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_NE(result.details.find(c.says), std::string::npos) << result.details;
        const std::string copy = readBytes(result.copy);
        ASSERT_GE(copy.size(), 44u);
        const auto le16 = [&](std::size_t at) {
            return static_cast<unsigned char>(copy[at]) | static_cast<unsigned char>(copy[at + 1])
                                                              << 8;
        };
        const auto le32 = [&](std::size_t at) {
            return static_cast<std::uint32_t>(le16(at)) | static_cast<std::uint32_t>(le16(at + 2))
                                                              << 16;
        };
        EXPECT_EQ(le16(22), c.expectedChannels);
        EXPECT_EQ(static_cast<int>(le32(24)), c.expectedRate);
        // The length the samples give at that rate: 20 s, to a few frames.
        const double seconds = static_cast<double>(le32(40)) / le16(32) / c.expectedRate;
        EXPECT_NEAR(seconds, 20.0, 0.02);
        std::remove(result.copy.c_str());
        std::remove(work.file(".mendora-repairs").c_str());
    }
    // FFmpeg's WAVE, whose samples begin after a longer header (tags): with
    // the first 512 bytes zeroed they begin at the right channel's sample.
    for (const char *codec : {"pcm_s16le", "pcm_u8", "pcm_s24le"}) {
        SCOPED_TRACE(codec);
        const std::string path = work.file(std::string(codec) + ".wav");
        ASSERT_EQ(mendora::test::makeMedia(path, "-f lavfi -i sine=sample_rate=44100 -t 20 -ac 2 "
                                                 "-c:a " +
                                                     std::string(codec)),
                  "");
        std::string bytes = readBytes(path);
        std::fill_n(bytes.begin(), 512, '\0');
        const Result result = repairDamaged(path, bytes, MediaKind::Music);
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_NE(result.details.find("of 2 channels"), std::string::npos) << result.details;
        EXPECT_NE(result.lost.find("kept 20.0 s"), std::string::npos) << result.lost;
    }
}

// Copies of program streams that players read in order: mplex's DVD title
// (B-frames, MP2 and AC-3) cut where Conceal stands in for its end, whose
// stand-ins are shown after the last kept picture; and FFmpeg's title with
// two AC-3 streams, which its own reader mistimes unless the packs are cut
// elsewhere. ffmpeg reads every copy without a word.
TEST_F(Repairs, ProgramStreamCopiesReadInOrder) {
    TempDir work;
    const std::string m2v = work.file("v.m2v"), mp2 = work.file("a.mp2"), ac3 = work.file("a.ac3");
    ASSERT_EQ(mendora::test::makeMedia(m2v, "-f lavfi -i testsrc=size=720x480:rate=30000/1001 "
                                            "-t 10 -c:v mpeg2video -b:v 5M -bf 2 -g 15 "
                                            "-f mpeg2video"),
              "");
    ASSERT_EQ(mendora::test::makeMedia(mp2, "-f lavfi -i sine=sample_rate=48000 -t 10 -c:a mp2"),
              "");
    ASSERT_EQ(mendora::test::makeMedia(ac3, "-f lavfi -i sine=sample_rate=48000 -t 10 -c:a ac3"),
              "");
    const std::string mplexed = work.file("mplex.vob");
    ASSERT_EQ(mendora::test::runCommand("mplex -f 8 -o '" + mplexed + "' '" + m2v + "' '" + mp2 +
                                        "' '" + ac3 + "'"),
              "");
    const std::string ffmpegTitle = work.file("ffmpeg.vob");
    ASSERT_EQ(mendora::test::makeMedia(ffmpegTitle,
                                       "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi "
                                       "-i sine=sample_rate=48000 -map 0 -map 1 -map 1 -t 10 "
                                       "-target ntsc-dvd"),
              "");
    const struct Case {
        const std::string &source;
        double cutAt;
        int mode;
    } cases[] = {
        {mplexed, 0.75, repair::Conceal},
        {mplexed, 0.99, repair::Conceal},
        {ffmpegTitle, 0.5, repair::ReEncode},
        {ffmpegTitle, 0.75, repair::kAuto},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source + " " + std::to_string(c.cutAt));
        std::string bytes = readBytes(c.source);
        bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.cutAt));
        const std::string path = work.file("cut.vob");
        const Result result = repairDamaged(path, bytes, MediaKind::Video, c.mode);
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        EXPECT_EQ(ffmpegErrors(result.copy), "") << result.details;
        std::remove(result.copy.c_str());
        std::remove(work.file(".mendora-repairs").c_str());
    }
}

// A JPEG with restart markers: the intervals after a zeroed stretch decode
// on their own and are kept where they belong, pixel for pixel, so Fill
// keeps far more than the rows before the damage. After a repeated stretch,
// whose markers stop following one another, the intervals are counted back
// from the picture's end.
TEST_F(Repairs, JpegResumesAtRestartMarkers) {
    using mendora::test::runCommand;
    TempDir work;
    const std::string clean = work.file("clean.jpg");
    const std::string ppm = work.file("big.ppm");
    ASSERT_EQ(makeMedia(ppm, "-f lavfi -i testsrc2=size=1024x768 -frames:v 1 "), "");
    ASSERT_EQ(runCommand("cjpeg -restart 1 -outfile '" + clean + "' '" + ppm + "'"), "");
    ASSERT_EQ(runCommand("djpeg -outfile '" + work.file("clean.ppm") + "' '" + clean + "'"), "");
    const std::string a = readBytes(work.file("clean.ppm"));
    for (const bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "repeated" : "zeroed");
        std::string bytes = readBytes(clean);
        const std::size_t at = bytes.size() / 2;
        if (repeated)
            bytes.insert(at, bytes, at - 8192, 8192);
        else
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4096, '\0');
        TempDir copies;
        const Result result = repairDamaged(copies.file("photo.jpg"), bytes, MediaKind::Picture);
        ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
        // 4 or 8 KiB of 40 KiB: the intervals it touches go, the rest stay.
        EXPECT_GE(result.keptPercent, 80) << result.details;
        // The bottom quarter of the picture lies after the damage and
        // decodes as in the clean file.
        ASSERT_EQ(
            runCommand("djpeg -outfile '" + copies.file("copy.ppm") + "' '" + result.copy + "'"),
            "");
        const std::string b = readBytes(copies.file("copy.ppm"));
        ASSERT_EQ(a.size(), b.size());
        const std::size_t quarter = std::size_t(1024) * 3 * 192;
        EXPECT_TRUE(a.compare(a.size() - quarter, quarter, b, b.size() - quarter, quarter) == 0);
    }
}

// The pixels of a picture as ImageMagick decodes them, 8-bit RGB, one row
// after another; empty when it cannot.
std::vector<unsigned char> rgbOf(const std::string &path, int &width, int &height) {
    TempDir scratch;
    const std::string decoded = scratch.file("decoded.ppm");
    if (!mendora::test::runCommand("convert '" + path + "' -colorspace sRGB -depth 8 ppm:'" +
                                   decoded + "'")
             .empty())
        return {};
    const std::string ppm = readBytes(decoded);
    int maxValue = 0, read = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &read) != 3 ||
        maxValue != 255)
        return {};
    const std::size_t size = std::size_t(width) * std::size_t(height) * 3;
    if (ppm.size() < std::size_t(read) + 1 + size)
        return {};
    return {ppm.begin() + read + 1, ppm.begin() + read + 1 + static_cast<std::ptrdiff_t>(size)};
}

// The rows of `copy` whose mean difference from the same row of `clean` is
// at most 6 of 255, among the rows outside [lost.begin, lost.end).
int rowsAlike(const std::string &clean, const std::string &copy, mendora::mediacheck::Span lost,
              int &survived) {
    int w = 0, h = 0, cw = 0, ch = 0;
    const std::vector<unsigned char> a = rgbOf(clean, w, h), b = rgbOf(copy, cw, ch);
    survived = 0;
    if (a.empty() || cw != w || ch != h || b.size() != a.size())
        return -1;
    int alike = 0;
    for (int y = 0; y < h; ++y) {
        if (y >= lost.begin && y < lost.end)
            continue;
        ++survived;
        long sum = 0;
        for (std::size_t i = std::size_t(y) * w * 3; i < std::size_t(y + 1) * w * 3; ++i)
            sum += std::abs(int(a[i]) - int(b[i]));
        alike += sum <= 6L * w * 3;
    }
    return alike;
}

// A JPEG without restart markers read on past damage: after a zeroed,
// overwritten, deleted or repeated stretch its codes are decoded again where
// they hold together, the blocks put where they belong and their DC levels
// set again, so the Fill copy keeps the rows on both sides of the damage.
// The copy keeps the EXIF and ICC markers it had.
TEST_F(Repairs, JpegReadsOnPastDamageWithoutRestartMarkers) {
    using mendora::test::runCommand;
    TempDir made;
    // A picture whose rows hold what photographs hold.
    const std::string ppm = made.file("source.ppm"), png = made.file("source.png");
    // At 1600 x 1200 and the qualities cameras write, 8 KiB are a few rows
    // of blocks: the DC levels after them are told from the rows above.
    ASSERT_EQ(runCommand(std::string(MENDORA_PHOTO) + " 1600 1200 '" + png + "' && convert '" +
                         png + "' '" + ppm + "'"),
              "");
    struct Writer {
        const char *name, *command;
    };
    // Subsampled 4:2:0, 4:2:2 and 4:4:4, grey, optimised tables, CMYK;
    // progressive pictures, whose scans after the damaged one are read on.
    const Writer writers[] = {
        {"cjpeg.jpg", "cjpeg -quality 75 -outfile OUT SRC"},
        {"cjpeg422.jpg", "cjpeg -quality 85 -sample 2x1 -outfile OUT SRC"},
        {"cjpeg444.jpg", "cjpeg -quality 92 -sample 1x1 -optimize -outfile OUT SRC"},
        {"grey.jpg", "cjpeg -grayscale -quality 90 -outfile OUT SRC"},
        {"magick422.jpg", "convert SRC -sampling-factor 4:2:2 -quality 90 OUT"},
        {"cmyk.jpg", "convert SRC -colorspace CMYK -quality 85 OUT"},
        {"progressive.jpg", "cjpeg -progressive -quality 85 -outfile OUT SRC"},
        {"magickprogressive.jpg", "convert SRC -interlace JPEG -quality 80 OUT"},
        {"pil.jpg", "/usr/bin/python3 -c \"from PIL import Image, ImageCms; "
                    "im = Image.open('SRC'); e = Image.Exif(); e[0x010f] = 'Test camera'; "
                    "im.save('OUT', quality=88, subsampling=0, exif=e.tobytes(), "
                    "icc_profile=ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB'))"
                    ".tobytes())\""},
    };
    const auto replaced = [](std::string text, const std::string &from, const std::string &to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    for (const Writer &w : writers) {
        const std::string clean = made.file(w.name);
        ASSERT_EQ(runCommand(replaced(
                      replaced(w.command, "SRC", w.name == std::string("pil.jpg") ? png : ppm),
                      "OUT", clean)),
                  "");
        const std::string bytes = readBytes(clean);
        // The entropy-coded data: from the scan's header to the end marker.
        const std::size_t sos = bytes.find("\xFF\xDA");
        ASSERT_NE(sos, std::string::npos);
        const std::size_t data =
            sos + 2 +
            ((std::size_t(std::uint8_t(bytes[sos + 2])) << 8) | std::uint8_t(bytes[sos + 3]));
        const std::size_t eoi = bytes.rfind("\xFF\xD9");
        ASSERT_EQ(bytes.find("\xFF\xDD"), std::string::npos) << "restart markers in " << w.name;
        const auto rowOf = [&](std::size_t at) {
            return static_cast<int>(1200.0 * double(at - data) / double(eoi - data));
        };
        struct Case {
            const char *what;
            double where;
            std::size_t length;
        };
        for (const Case &c : {Case{"zeroed", 0.45, 4096}, Case{"overwritten", 0.55, 2048},
                              Case{"deleted", 0.4, 8192}, Case{"repeated", 0.6, 8192}}) {
            SCOPED_TRACE(std::string(c.what) + " " + w.name);
            const std::size_t at = data + std::size_t(double(eoi - data) * c.where);
            std::string damaged = bytes;
            const std::string what = c.what;
            if (what == "zeroed") {
                std::fill_n(damaged.begin() + std::ptrdiff_t(at), c.length, '\0');
            } else if (what == "overwritten") {
                std::uint32_t x = 12345;
                for (std::size_t i = 0; i < c.length; ++i) {
                    x = x * 1664525u + 1013904223u;
                    damaged[at + i] = static_cast<char>(x >> 24);
                }
            } else if (what == "deleted") {
                damaged.erase(at, c.length);
            } else {
                damaged.insert(at, bytes, at - c.length, c.length);
            }
            TempDir work;
            const Result result =
                repairDamaged(work.file(w.name), damaged, MediaKind::Picture, repair::Fill);
            ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
            // The rows whose data the stretch touched, and a row of blocks
            // either side, are not counted; the others must match.
            const std::size_t end = what == "repeated" ? at + 1 : at + c.length;
            int survived = 0;
            const int alike =
                rowsAlike(clean, result.copy, {rowOf(at) - 16, rowOf(end) + 16}, survived);
            EXPECT_GE(alike, survived * 9 / 10) << result.details;
            if (w.name == std::string("pil.jpg")) {
                const std::string copy = readBytes(result.copy);
                EXPECT_NE(copy.find(std::string("Exif\0\0", 6)), std::string::npos);
                EXPECT_NE(copy.find("ICC_PROFILE"), std::string::npos);
                EXPECT_NE(copy.find("Test camera"), std::string::npos);
            }
        }
    }
}

// BMP rows after bytes that went missing or were repeated are put back in
// place, plain and run-length coded: the Fill copy keeps every row the
// damage did not touch.
TEST_F(Repairs, BmpRowsArePutBackAfterBytesMissingOrRepeated) {
    using mendora::test::runCommand;
    TempDir made;
    const std::string ppm = made.file("source.ppm");
    ASSERT_EQ(runCommand(std::string(MENDORA_PHOTO) + " 640 480 '" + ppm + "'"), "");
    ASSERT_EQ(runCommand("convert '" + ppm + "' BMP3:'" + made.file("magick24.bmp") +
                         "' && convert '" + ppm + "' -colors 200 -type Palette BMP3:'" +
                         made.file("rle.bmp") + "'"),
              "");
    ASSERT_EQ(makeMedia(made.file("ffmpeg.bmp"),
                        "-i '" + ppm + "' -frames:v 1 -update 1 -c:v bmp -pix_fmt bgr24"),
              "");
    for (const char *name : {"magick24.bmp", "rle.bmp", "ffmpeg.bmp"}) {
        const std::string clean = made.file(name), bytes = readBytes(clean);
        const std::uint32_t offset =
            std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8 | std::uint8_t(bytes[12]) << 16;
        const auto size = static_cast<double>(bytes.size() - offset);
        for (const bool deleted : {true, false}) {
            SCOPED_TRACE(std::string(deleted ? "deleted " : "repeated ") + name);
            const auto at = offset + static_cast<std::size_t>(size * (deleted ? 0.4 : 0.6)) + 5;
            std::string damaged = bytes;
            if (deleted)
                damaged.erase(at, 8192);
            else
                damaged.insert(at, bytes, at - 8192, 8192);
            TempDir work;
            const Result result =
                repairDamaged(work.file(name), damaged, MediaKind::Picture, repair::Fill);
            ASSERT_EQ(result.outcome, Result::Outcome::Repaired) << result.details;
            // Rows counted from the top; the file's rows run bottom up.
            const int from =
                480 - 1 - static_cast<int>(480.0 * (at + (deleted ? 8192 : 0) - offset) / size);
            const int to = 480 - static_cast<int>(480.0 * (at - offset) / size);
            int survived = 0;
            const int alike = rowsAlike(clean, result.copy, {from - 4, to + 4}, survived);
            EXPECT_GE(alike, survived * 9 / 10) << result.details;
        }
    }
}

// A second repair of the same bytes keeps the first copy, which its record
// beside it tells; other bytes under the same name get a copy of their own,
// which replaces nothing; a failed repair leaves no file; a folder that may
// not be written says so.
TEST_F(Repairs, NamingFailureAndFolders) {
    TempDir work;
    std::string bytes = readBytes(folder->file("tone.mp3"));
    bytes.resize(bytes.size() / 2 + 100);
    const std::string path = work.file("tone.mp3");
    writeBytes(path, bytes);
    const auto finding = checkFile(path);
    ASSERT_TRUE(finding);
    repair::Request request;
    request.path = path;
    request.kind = MediaKind::Music;
    const Result first = repair::repairFile(request, *finding);
    ASSERT_EQ(first.outcome, Result::Outcome::Repaired) << first.details;
    EXPECT_FALSE(first.earlier);
    const std::string record = readBytes(work.file(".mendora-repairs"));
    EXPECT_NE(record.find("tone (repaired).mp3\t"), std::string::npos) << record;
    const Result again = repair::repairFile(request, *finding);
    ASSERT_EQ(again.outcome, Result::Outcome::Repaired) << again.details;
    EXPECT_TRUE(again.earlier);
    EXPECT_EQ(again.copy, first.copy);
    EXPECT_EQ(again.details, first.details);
    EXPECT_EQ(again.keptPercent, first.keptPercent);
    EXPECT_NE(repair::repairDisposition(*finding, again, path).details.find("made earlier"),
              std::string::npos);
    EXPECT_EQ(mendora::test::listFolder(work.path()),
              ".mendora-repairs tone (repaired).mp3 tone.mp3");

    // Other bytes of the same size and time under the same name: a copy of
    // their own, beside the first.
    const Fingerprint before = fingerprintOf(path);
    std::string flipped = bytes;
    flipped[flipped.size() / 3] = static_cast<char>(flipped[flipped.size() / 3] ^ 0x01);
    writeBytes(path, flipped);
    ASSERT_EQ(mendora::files::setModificationTime(path, before.time), 0);
    const auto otherFinding = checkFile(path);
    ASSERT_TRUE(otherFinding);
    const Result second = repair::repairFile(request, *otherFinding);
    ASSERT_EQ(second.outcome, Result::Outcome::Repaired) << second.details;
    EXPECT_FALSE(second.earlier);
    EXPECT_EQ(second.copy, work.file("tone (repaired 2).mp3"));
    // A copy changed since it was made is made anew.
    const std::string firstBytes = readBytes(first.copy);
    writeBytes(first.copy, "not the copy any more");
    writeBytes(path, bytes);
    ASSERT_EQ(mendora::files::setModificationTime(path, before.time), 0);
    const Result anew = repair::repairFile(request, *finding);
    ASSERT_EQ(anew.outcome, Result::Outcome::Repaired) << anew.details;
    EXPECT_FALSE(anew.earlier);
    EXPECT_EQ(anew.copy, work.file("tone (repaired 3).mp3"));
    EXPECT_EQ(readBytes(anew.copy), firstBytes);

    // Into another folder.
    TempDir other;
    request.folder = other.path();
    const Result elsewhere = repair::repairFile(request, *finding);
    ASSERT_EQ(elsewhere.outcome, Result::Outcome::Repaired) << elsewhere.details;
    EXPECT_EQ(elsewhere.copy, other.file("tone (repaired).mp3"));

    // A strategy that cannot make an intact copy leaves nothing behind.
    request.folder.clear();
    request.kind = MediaKind::Picture;
    request.mode = repair::Fill;
    writeBytes(path, bytes + "x");
    const Result notBuilt = repair::repairFile(request, *finding);
    EXPECT_EQ(notBuilt.outcome, Result::Outcome::NotRepaired) << notBuilt.details;
    EXPECT_EQ(mendora::test::listFolder(work.path()),
              ".mendora-repairs tone (repaired 2).mp3 tone (repaired 3).mp3 tone (repaired).mp3 "
              "tone.mp3");

    // A folder that may not be written, as a user without rights there.
    TempDir locked;
    ::chmod(locked.path().c_str(), 0555);
    request.mode = repair::kAuto;
    request.folder = locked.path();
    const std::string why = mendora::test::runUnprivileged([&] {
        const Result r = repair::repairFile(request, *finding);
        return r.details + (r.folderRefused ? " (refused)" : "");
    });
    ::chmod(locked.path().c_str(), 0755);
    EXPECT_EQ(why, "not repaired: no copy can be written in " + locked.path() +
                       ": Permission denied (refused)");
    EXPECT_EQ(mendora::test::listFolder(locked.path()), "");
}

// In two steps, as the pass repairs ahead of a file's turn: the prepared
// copy has no final name yet and goes when dropped; kept, it gets its name.
// The progress grows to the end and says how the copy was made.
TEST_F(Repairs, PreparedCopiesAreNamedOnlyWhenKept) {
    TempDir work;
    std::string bytes = readBytes(folder->file("clip.avi"));
    kDamages[1].apply(bytes); // zeroed
    const std::string path = work.file("clip.avi");
    writeBytes(path, bytes);
    const Fingerprint before = fingerprintOf(path);
    const auto finding = checkFile(path);
    ASSERT_TRUE(finding);
    repair::Request request;
    request.path = path;
    request.kind = repair::repairKindOf(path, *finding);
    std::vector<int> steps;
    request.progress = [&](int permille) { steps.push_back(permille); };
    {
        repair::PreparedRepair dropped = repair::prepareRepair(request, *finding);
        ASSERT_EQ(dropped.result.outcome, Result::Outcome::Repaired) << dropped.result.details;
        ASSERT_TRUE(dropped.file);
        EXPECT_EQ(dropped.result.copy, "");
        EXPECT_EQ(mendora::test::listFolder(work.path()).find("(repaired)"), std::string::npos);
    }
    EXPECT_EQ(mendora::test::listFolder(work.path()), "clip.avi");
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), 1000);

    const Result kept = repair::keepRepair(repair::prepareRepair(request, *finding), request);
    ASSERT_EQ(kept.outcome, Result::Outcome::Repaired) << kept.details;
    EXPECT_EQ(kept.copy, work.file("clip (repaired).avi"));
    EXPECT_FALSE(kept.lost.empty());
    EXPECT_EQ(mendora::test::listFolder(work.path()),
              ".mendora-repairs clip (repaired).avi clip.avi");
    EXPECT_EQ(fingerprintOf(path), before);
}

// The progress follows the copy as it is written, in Skip damaged and in
// Re-encode, also for an AVI whose reader looks at its index at the end
// first: when half of the writing is told, about half of the copy is there.
TEST_F(Repairs, ProgressFollowsTheCopyBeingWritten) {
    TempDir work;
    const std::string path = work.file("long.avi");
    ASSERT_EQ(mendora::test::makeMedia(path, "-f lavfi -i testsrc=size=480x360:rate=25 -f lavfi -i "
                                             "sine=sample_rate=44100 -t 12 -c:v mpeg4 -q:v 3 "
                                             "-g 25 -c:a mp2"),
              "");
    std::string bytes = readBytes(path);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), 4096, '\0');
    writeBytes(path, bytes);
    const auto finding = checkFile(path);
    ASSERT_TRUE(finding);
    ASSERT_EQ(finding->verdict, Verdict::Damaged);
    for (const int mode : {int(repair::SkipDamaged), int(repair::ReEncode)}) {
        SCOPED_TRACE(mode);
        // Each step of the progress, with the size the copy has then.
        std::vector<std::pair<int, std::int64_t>> steps;
        repair::Request request;
        request.path = path;
        request.kind = MediaKind::Video;
        request.mode = mode;
        request.progress = [&](int permille) {
            std::int64_t copy = 0;
            for (const auto &entry : std::filesystem::directory_iterator(work.path()))
                if (entry.path().filename().string().find(".part") != std::string::npos)
                    copy =
                        std::max<std::int64_t>(copy, static_cast<std::int64_t>(entry.file_size()));
            steps.emplace_back(permille, copy);
        };
        repair::PreparedRepair prepared = repair::prepareRepair(request, *finding);
        ASSERT_TRUE(prepared.file) << prepared.result.details;
        std::int64_t whole = 0;
        ASSERT_EQ(mendora::files::fileSize(prepared.file->path(), whole), 0);
        ASSERT_GT(steps.size(), 50u) << "the progress moves in many small steps";
        for (std::size_t i = 1; i < steps.size(); ++i)
            ASSERT_GT(steps[i].first, steps[i - 1].first);
        // The copy is written in the first half of the repair's steps after
        // the hash, and checked in the second: at the writing's middle, so
        // is the copy.
        const auto middle = std::find_if(steps.begin(), steps.end(),
                                         [](const auto &step) { return step.first >= 290; });
        ASSERT_NE(middle, steps.end());
        EXPECT_GT(middle->second, whole / 5) << middle->first;
        EXPECT_LT(middle->second, whole * 4 / 5) << middle->first;
        EXPECT_EQ(steps.back().first, 1000);
    }
}

// Stopped in the middle: no copy, no temporary file, the original as it was.
TEST_F(Repairs, StopLeavesNothing) {
    TempDir work;
    std::string bytes = readBytes(folder->file("clip.avi"));
    bytes.resize(bytes.size() * 7 / 10);
    const std::string path = work.file("clip.avi");
    writeBytes(path, bytes);
    const auto finding = checkFile(path);
    ASSERT_TRUE(finding);
    const std::atomic<bool> stop{true};
    repair::Request request;
    request.path = path;
    request.cancel = &stop;
    const Result result = repair::repairFile(request, *finding);
    EXPECT_EQ(result.outcome, Result::Outcome::Cancelled) << result.details;
    EXPECT_EQ(mendora::test::listFolder(work.path()), "clip.avi");
    EXPECT_EQ(readBytes(path), bytes);
}

} // namespace
