// FFmpeg's HEVC and AV1 decoders offered to libheif, ahead of its own: they
// report damaged data where libheif's decoders patch over it silently.
#pragma once

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

namespace mendora::mediacheck {

// Registers the decoders with libheif, once, after heif_init().
void registerFfmpegHeifDecoders();

// Threads the decoders may use for a picture decoded on this thread (a
// single image's slices, where its encoder made them so); 1 by default.
void setHeifDecoderThreads(unsigned threads);

} // namespace mendora::mediacheck
