// HEIF and AVIF pictures through libheif (FFmpeg 5.1 reads no HEIF): the
// boxes and item locations as libheif reads them, then every top-level
// image (a grid's tiles, its alpha) decoded by its decoder plugin, with the
// warnings the plugin leaves on the picture.
#include "mediacheck/HeifFfmpegDecoder.h"
#include "mediacheck/PictureCheck.h"

#include <libheif/heif.h>
#include <memory>
#include <vector>

namespace mendora::mediacheck {

namespace {

using Outcome = PictureEvidence::Outcome;

// Handed to libheif as the user pointer that each reader callback below casts back to reach the
// shared cursor.
struct Reading {
    picture::Cursor *cursor;
};

std::int64_t position(void *user) {
    return static_cast<Reading *>(user)->cursor->position();
}

int readHeif(void *out, std::size_t n, void *user) {
    picture::Cursor &cursor = *static_cast<Reading *>(user)->cursor;
    // libheif expects 0 for a read it can use; a short read returns -1, so partly filled buffers
    // are never passed on as data.
    return cursor.read(out, n) == static_cast<std::int64_t>(n) ? 0 : -1;
}

int seekHeif(std::int64_t to, void *user) {
    picture::Cursor &cursor = *static_cast<Reading *>(user)->cursor;
    // A target equal to the size is allowed (the end position); negative or past-end targets fail
    // without moving the cursor.
    if (to < 0 || to > cursor.size())
        return -1;
    cursor.seek(to);
    return 0;
}

heif_reader_grow_status waitHeif(std::int64_t target, void *user) {
    // The size is fixed, so a target past it is reported at once as beyond the end rather than
    // something to wait for.
    return target <= static_cast<Reading *>(user)->cursor->size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}

// A cut: data that lie past the end of the file.
bool endOfData(const heif_error &error) {
    // Only the subcode is tested, whatever the error's main code.
    return error.subcode == heif_suberror_End_of_data;
}

} // namespace

PictureRun checkHeif(ByteSource &source, const CheckControl &control) {
    useFfmpegHeifDecoders();
    PictureRun run;
    PictureEvidence &e = run.evidence;
    e.library = "libheif";
    picture::Cursor cursor(source, control);
    Reading reading{&cursor};
    heif_reader reader{};
    reader.reader_api_version = 1;
    reader.get_position = position;
    reader.read = readHeif;
    reader.seek = seekHeif;
    reader.wait_for_file_size = waitHeif;
    const std::unique_ptr<heif_context, FreeHeifContext> context(heif_context_alloc());
    // A grid's tiles (and an AV1 picture's own tiles) decoded on the cores
    // this check may take.
    heif_context_set_max_decoding_threads(
        context.get(), control.decoderThreads > 1 ? int(control.decoderThreads) : 0);
    setHeifDecoderThreads(control.decoderThreads);
    const heif_error opened =
        heif_context_read_from_reader(context.get(), &reader, &reading, nullptr);
    if (opened.code != heif_error_Ok) {
        // A stopped cursor has already recorded its own outcome in `run`, which takes precedence
        // over libheif's error.
        if (!cursor.stopped(run))
            picture::fail(run, endOfData(opened) ? Outcome::CutShort : Outcome::NoHeader,
                          opened.message, cursor.position());
        return run;
    }
    const int count = heif_context_get_number_of_top_level_images(context.get());
    // A negative count is clamped to an empty list, which leads to the "no image" verdict at the
    // end.
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    heif_context_get_list_of_top_level_image_IDs(context.get(), ids.data(), count);
    for (const heif_item_id id : ids) {
        ++e.images;
        heif_image_handle *raw = nullptr;
        // If the handle cannot be had, decoding is skipped and this error goes straight to the
        // report below.
        heif_error error = heif_context_get_image_handle(context.get(), id, &raw);
        const std::unique_ptr<heif_image_handle, ReleaseHeifHandle> handle(raw);
        if (error.code == heif_error_Ok) {
            e.height = heif_image_handle_get_height(handle.get());
            const std::uint64_t pixels =
                std::uint64_t(heif_image_handle_get_width(handle.get())) * std::uint64_t(e.height);
            // Checked before decoding, so an oversized image is never decoded; no `brokenImage` is
            // set for it.
            if (pixels > picture::kMaxPixels) {
                picture::fail(run, Outcome::TooLarge, "", 0);
                return run;
            }
            heif_image *decoded = nullptr;
            error = heif_decode_image(handle.get(), &decoded, heif_colorspace_undefined,
                                      heif_chroma_undefined, nullptr);
            const std::unique_ptr<heif_image, ReleaseHeifImage> image(decoded);
            heif_error warning{};
            // A decode that succeeds but leaves a warning on the image is judged by its first
            // warning, as a failure.
            if (error.code == heif_error_Ok && image &&
                heif_image_get_decoding_warnings(image.get(), 0, &warning, 1) > 0)
                error = warning;
        }
        if (cursor.stopped(run))
            return run;
        if (error.code != heif_error_Ok) {
            const bool unsupported = error.code == heif_error_Unsupported_feature ||
                                     error.code == heif_error_Unsupported_filetype ||
                                     error.subcode == heif_suberror_Unsupported_codec;
            // End of data gives CutShort at the furthest byte read; unsupported codecs or features
            // give Unsupported; anything else gives Corrupt at offset 0.
            picture::fail(run,
                          endOfData(error) ? Outcome::CutShort
                          : unsupported    ? Outcome::Unsupported
                                           : Outcome::Corrupt,
                          error.message, endOfData(error) ? cursor.furthest() : 0);
            e.brokenImage = e.images;
            return run;
        }
    }
    if (ids.empty())
        picture::fail(run, Outcome::NoHeader, "it holds no image", 0);
    return run;
}

} // namespace mendora::mediacheck
