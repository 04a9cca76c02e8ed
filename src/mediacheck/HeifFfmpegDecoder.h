// FFmpeg's HEVC and AV1 decoders offered to libheif, ahead of its own: they
// report damaged data where libheif's decoders patch over it silently.
#pragma once

#include <cstdint>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>
#include <vector>

namespace mendora::mediacheck {

// Initialises libheif and registers the decoders with it, once.
void useFfmpegHeifDecoders();

// Owners of libheif's objects.
struct FreeHeifContext {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct ReleaseHeifHandle {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ReleaseHeifImage {
    void operator()(heif_image *i) const { heif_image_release(i); }
};

// Threads the AV1 decoder may use for a picture decoded on this thread; 1 by
// default. HEVC pictures decode on one thread: with threads, the rows of a
// picture coded in wavefronts each start afresh and hide damage.
void setHeifDecoderThreads(unsigned threads);

// What is kept of damaged HEVC images decoded on a thread while a salvage is
// set on it: instead of failing, each image hands over the rows that decode
// the same from its data up to the damage and from somewhat less (rows
// decoded from damaged or missing data differ), the rest in the fill
// colour. The damage begins at a run of zeros (a cut file is read with
// zeros in its place) or where the NAL units stop holding together; where
// neither tells it, an image that does not decode whole still fails.
struct HeifSalvage {
    std::uint8_t fill[3] = {16, 128, 128}; // Y, Cb, Cr
    struct Image {
        int width = 0, height = 0;
        int keptRows = 0; // from the top; the rest is filled
    };
    std::vector<Image> images; // in the order decoded
};
// Sets (or with nullptr ends) the salvage of this thread's decoding.
void setHeifSalvage(HeifSalvage *salvage);

} // namespace mendora::mediacheck
