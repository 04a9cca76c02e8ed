// VP8 key frames read through their partitions: every key frame a writer
// made ends where its partitions do, with one token partition or eight;
// one flipped bit, a zeroed or an overwritten stretch does not.
#include "mediacheck/Vp8Partitions.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

using mendora::mediacheck::vp8::keyFrameBreak;
using mendora::test::makeMedia;
using mendora::test::readBytes;
using mendora::test::runCommand;
using mendora::test::TempDir;

namespace {

// The key frames of an IVF file.
std::vector<std::string> keyFrames(const std::string &ivf) {
    std::vector<std::string> frames;
    std::size_t at = 32;
    while (at + 12 <= ivf.size()) {
        const auto byte = [&](std::size_t i) { return std::size_t(std::uint8_t(ivf[at + i])); };
        const std::size_t n = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        at += 12;
        if (n > ivf.size() - at)
            break;
        if ((ivf[at] & 1) == 0)
            frames.push_back(ivf.substr(at, n));
        at += n;
    }
    return frames;
}

std::optional<std::string> breakOf(const std::string &frame) {
    const auto b =
        keyFrameBreak(reinterpret_cast<const std::uint8_t *>(frame.data()), frame.size());
    if (!b)
        return std::nullopt;
    return b->why;
}

TEST(Vp8Partitions, KeyFramesOfEveryWriterHoldAndDamagedOnesDoNot) {
    TempDir folder;
    const std::string source = "-f lavfi -i testsrc2=size=352x288:rate=25,noise=alls=8:allf=t ";
    ASSERT_EQ(makeMedia(folder.file("libvpx.ivf"), source + "-t 2 -c:v libvpx -g 5 -b:v 2M -f ivf"),
              "");
    // GStreamer's encoder with eight token partitions, by way of WebM.
    ASSERT_EQ(runCommand("gst-launch-1.0 -q videotestsrc num-buffers=25 pattern=snow ! "
                         "video/x-raw,width=352,height=288 ! vp8enc token-partitions=3 "
                         "keyframe-max-dist=5 target-bitrate=3000000 ! webmmux ! filesink "
                         "location='" +
                         folder.file("gst.webm") + "'"),
              "");
    ASSERT_EQ(
        makeMedia(folder.file("gst.ivf"), "-i '" + folder.file("gst.webm") + "' -c copy -f ivf"),
        "");
    int damagedFound = 0;
    int damagedMade = 0;
    for (const char *name : {"libvpx.ivf", "gst.ivf"}) {
        const auto frames = keyFrames(readBytes(folder.file(name)));
        ASSERT_GE(frames.size(), 4u) << name;
        std::mt19937 random(7);
        for (const std::string &frame : frames) {
            const auto clean = breakOf(frame);
            EXPECT_FALSE(clean) << name << ": " << *clean;
            ASSERT_GT(frame.size(), 2000u) << name;
            const std::size_t middle = frame.size() / 2;
            std::string flipped = frame;
            flipped[middle] ^= 0x08;
            std::string zeroed = frame;
            std::fill_n(zeroed.begin() + long(middle), 256, '\0');
            std::string noise = frame;
            for (std::size_t i = 0; i < 256; ++i)
                noise[middle + i] = char(random());
            for (const std::string *damaged : {&flipped, &zeroed, &noise}) {
                ++damagedMade;
                damagedFound += breakOf(*damaged).has_value();
            }
        }
    }
    // A flipped bit may land where it changes a value only and leaves the
    // coder in step; nearly every damage is found.
    EXPECT_GE(damagedFound * 10, damagedMade * 9) << damagedFound << " of " << damagedMade;
}

TEST(Vp8Partitions, WhatIsNoKeyFrameIsNotJudged) {
    for (const std::string &bytes :
         {std::string(), std::string("\x01\x00\x00\x9d\x01\x2a\x10\x00\x10\x00", 10),
          std::string("\x00\x00\x00\x00\x00\x00\x10\x00\x10\x00", 10),
          // A key frame whose first partition is longer than the frame.
          std::string("\xf0\xff\x0f\x9d\x01\x2a\x10\x00\x10\x00\x00\x00", 12)})
        EXPECT_FALSE(breakOf(bytes));
}

} // namespace
