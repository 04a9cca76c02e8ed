// The container writer of a repaired copy: libavformat's muxer of the
// original's kind, writing through the new file at any position. Shared by
// the strategies that write audio and video. Inside the library only.
#pragma once

#include "system/Files.h"

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mendora::repair::detail {

struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// Drops the tags of `in`'s streams (read from a head that was another
// file's).
void forgetStreamTags(AVFormatContext &in);

class MuxOutput {
public:
    MuxOutput() = default;
    ~MuxOutput();
    MuxOutput(const MuxOutput &) = delete;
    MuxOutput &operator=(const MuxOutput &) = delete;

    // Makes the writer for the container of `original` (a program stream as
    // `in` was read, else by the extension, else the one that matches `in`'s
    // demuxer), with `in`'s metadata; `in` may be null. `variant` > 0 cuts a
    // program stream into packs another way. `in`'s chapters are kept too.
    // Empty, or why not.
    std::string open(files::NewFile &out, const std::string &original, const AVFormatContext *in,
                     int variant = 0);
    // Nothing of `in` but its packets goes into the copy (no tags, chapters,
    // cover art): its head was another file's. Before open().
    void carryNothing() { carry_ = false; }
    // Whether it writes an MPEG program stream.
    bool programStream() const;

    AVFormatContext *format() const { return format_; }
    const AVOutputFormat *muxer() const { return format_ ? format_->oformat : nullptr; }
    // Whether the container can hold the codec at all.
    bool takes(AVCodecID codec) const;

    // A new stream that the copied packets of `from` go into: its
    // parameters, the codec tag only where the container knows it, and no
    // block size where the AVI writer would take frames for fixed blocks
    // (AC-3, MPEG audio), as FFmpeg's own stream copy does. Null when out of
    // memory.
    AVStream *newStreamLike(const AVCodecParameters &from);

    // What a stream carries besides its packets, onto its copy: its tags,
    // its disposition, and how it is shown (a phone video's rotation, the
    // stereo layout, a spherical projection); with `all`, for packets copied
    // as they are, every side data the reader gave it. False when out of
    // memory.
    static bool keepCarried(const AVStream &from, AVStream &to, bool all);

    // Each returns empty, or why the copy cannot be written. The header is
    // followed by `in`'s attached pictures (cover art), in containers that
    // hold them.
    std::string writeHeader();
    std::string write(AVPacket *packet); // interleaved by decoding time
    std::string finish();                // the trailer, then the file flushed

private:
    std::string failure(const char *what) const;

    struct Writer {
        files::NewFile *file = nullptr;
        std::int64_t position = 0;
        std::int64_t size = 0;
        int error = 0;
    };
    static int writePacket(void *opaque, std::uint8_t *buffer, int n);
    static std::int64_t seek(void *opaque, std::int64_t offset, int whence);

    Writer writer_;
    AVIOContext *io_ = nullptr;
    AVFormatContext *format_ = nullptr;
    const AVFormatContext *in_ = nullptr;
    bool carry_ = true;
};

} // namespace mendora::repair::detail
