// Pictures judged by their formats' reference libraries where FFmpeg 5.1 has
// no reader or tells less: PNG and APNG (libpng), HEIF and AVIF (libheif), WebP with its animations
// (libwebp), TIFF with all its pages, strips and tiles (libtiff), GIF with
// every frame's LZW data and its trailer (giflib). Each decodes every image
// to its last row and says where it broke.
#pragma once

#include "mediacheck/ByteSource.h"
#include "mediacheck/Evidence.h"
#include "mediacheck/MediaCheck.h"

#include <cstdint>
#include <string>

namespace mendora::mediacheck {

struct PictureRun {
    PictureEvidence evidence;
    int readError = 0; // a failed read's system error number
    bool cancelled = false;
};

PictureRun checkHeif(ByteSource &source, const CheckControl &control);
PictureRun checkWebp(ByteSource &source, const CheckControl &control);
PictureRun checkTiff(ByteSource &source, const CheckControl &control);
PictureRun checkGif(ByteSource &source, const CheckControl &control);
PictureRun checkPng(ByteSource &source, const CheckControl &control);

// Whether the first bytes are the format's mark.
bool beginsWebp(ByteSource &source);
bool beginsTiff(ByteSource &source);
bool beginsGif(ByteSource &source);
bool beginsPng(ByteSource &source);

namespace picture {

// Pictures of more pixels than this are not decoded.
constexpr std::uint64_t kMaxPixels = 150'000'000;

// Reads for a library's callbacks: the position, the furthest byte read
// (where the data broke when the library stops), progress, cancel and a
// read error, which stops every later read.
class Cursor {
public:
    Cursor(ByteSource &source, const CheckControl &control) : source_(source), control_(control) {}

    std::int64_t size() const { return source_.size(); }
    std::int64_t position() const { return position_; }
    std::int64_t furthest() const { return furthest_; }
    void seek(std::int64_t to) { position_ = to; }
    // Copies up to n bytes from the position on; -1 on a read error or a
    // cancel.
    std::int64_t read(void *out, std::size_t n);
    // The same at an offset, the position left alone.
    std::int64_t readAt(std::int64_t offset, void *out, std::size_t n);
    bool cancelled() const;
    // The read error or cancel into the run; true when there was one.
    bool stopped(PictureRun &run) const;

private:
    ByteSource &source_;
    const CheckControl &control_;
    std::int64_t position_ = 0;
    std::int64_t furthest_ = 0;
    int readError_ = 0;
};

// The run's evidence set to a failure of the library.
void fail(PictureRun &run, PictureEvidence::Outcome outcome, std::string message,
          std::int64_t breakByte);

} // namespace picture

} // namespace mendora::mediacheck
