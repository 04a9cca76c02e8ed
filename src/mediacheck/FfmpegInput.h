// FFmpeg's demuxers reading through a ByteSource: the same bytes as the
// walks, so that a read error is seen as one (FFmpeg's demuxers take some
// for an end of file) and a cancel stops the next read. The checker and the
// repair open their input this one way.
#pragma once

#include "mediacheck/ByteSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace mendora::mediacheck {

class FfmpegInput {
public:
    FfmpegInput() = default;
    ~FfmpegInput();
    FfmpegInput(const FfmpegInput &) = delete;
    FfmpegInput &operator=(const FfmpegInput &) = delete;

    // Opens the bytes with the demuxer that takes them; `name` hints at the
    // format. 0, or FFmpeg's negative error code.
    int open(ByteSource &source, const std::string &name, const std::atomic<bool> *cancel);

    AVFormatContext *format() const { return format_; }
    // The system error number of a read that failed, or 0.
    int readError() const { return reader_.readError; }

    struct Reader {
        ByteSource *source = nullptr;
        const std::atomic<bool> *cancel = nullptr;
        std::int64_t position = 0;
        int readError = 0;
    };

private:
    Reader reader_;
    AVIOContext *io_ = nullptr;
    AVFormatContext *format_ = nullptr;
};

// Counts the errors FFmpeg logs on this thread while it lives. Decoders run
// on the checking thread (one decoding thread each), so a thread-local
// counter finds the check a message belongs to. MPEG audio's buffer check
// also reports bits left over at the end of a granule: counted apart, as
// some encoders (shine) leave them in every frame.
// A decoder given threads of its own (watch()) reports from them too.
class LoggedErrors {
public:
    LoggedErrors();
    ~LoggedErrors();
    LoggedErrors(const LoggedErrors &) = delete;
    LoggedErrors &operator=(const LoggedErrors &) = delete;

    // Counts what the decoder's own threads report as well: its opaque
    // pointer is this object from now on.
    void watch(AVCodecContext *decoder);

    std::atomic<int> errors = 0;
    std::atomic<int> spareBits = 0;

private:
    LoggedErrors *outer_;
};

} // namespace mendora::mediacheck
