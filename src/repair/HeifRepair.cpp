// HEIF (HEIC and AVIF) written anew through libheif: the primary picture
// decoded with the check's decoders, each damaged image (a single picture
// or a grid's tile) keeping the rows that decode before its damage,
// the rest in the fill colour (Fill) or cut off from the first lost row
// (Crop); encoded again with the original's codec, its colour profile,
// EXIF and XMP kept. A file cut short is read with zeros in place of what
// it lacks, so that its boxes and the data it still holds are read.
#include "mediacheck/HeifFfmpegDecoder.h"
#include "repair/Attempt.h"
#include "repair/ByteWriting.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mendora::repair::detail {

namespace {

using mediacheck::HeifSalvage;

constexpr std::uint64_t kLargestPixels = 150'000'000;
// The most of a cut file read as zeros.
constexpr std::int64_t kLargestMissing = 512LL << 20;

struct ReleaseEncoder {
    void operator()(heif_encoder *e) const { heif_encoder_release(e); }
};

// The salvage set on this thread for as long as the picture decodes.
class Salvaging {
public:
    explicit Salvaging(HeifSalvage &s) { mediacheck::setHeifSalvage(&s); }
    ~Salvaging() { mediacheck::setHeifSalvage(nullptr); }
    Salvaging(const Salvaging &) = delete;
    Salvaging &operator=(const Salvaging &) = delete;
};

// The fill colour in full-range BT.601 Y, Cb, Cr.
void toYCbCr(std::uint32_t fill, std::uint8_t out[3]) {
    const double r = fill >> 16 & 0xff, g = fill >> 8 & 0xff, b = fill & 0xff;
    const auto clamp = [](double v) { return std::uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); };
    out[0] = clamp(0.299 * r + 0.587 * g + 0.114 * b);
    out[1] = clamp(-0.168736 * r - 0.331264 * g + 0.5 * b + 128);
    out[2] = clamp(0.5 * r - 0.418688 * g - 0.081312 * b + 128);
}

// A rectangle of the picture lost to the damage.
struct Lost {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the images decoded lie in the picture: one image the size of the
// picture (and its alpha), or a grid's tiles in rows from the top left
// (and its alpha's). Empty with `placed` false where they cannot be laid.
std::vector<Lost> lostParts(const HeifSalvage &salvage, int width, int height, bool &placed) {
    std::vector<Lost> lost;
    placed = false;
    if (salvage.images.empty())
        return lost;
    const HeifSalvage::Image &first = salvage.images.front();
    if (first.width <= 0 || first.height <= 0)
        return lost;
    for (const HeifSalvage::Image &i : salvage.images)
        if (i.width != first.width || i.height != first.height)
            return lost;
    const int columns = (width + first.width - 1) / first.width;
    const int rows = (height + first.height - 1) / first.height;
    const std::size_t tiles = std::size_t(columns) * std::size_t(rows);
    if (tiles == 0 || salvage.images.size() % tiles != 0 || salvage.images.size() / tiles > 2)
        return lost;
    for (std::size_t n = 0; n < salvage.images.size(); ++n) {
        const HeifSalvage::Image &i = salvage.images[n];
        if (i.keptRows >= i.height)
            continue;
        const std::size_t tile = n % tiles;
        const int x = int(tile % std::size_t(columns)) * first.width;
        const int y = int(tile / std::size_t(columns)) * first.height + i.keptRows;
        if (x < width && y < height)
            lost.push_back({x, y, std::min(first.width, width - x),
                            std::min(i.height - i.keptRows, height - y)});
    }
    placed = true;
    return lost;
}

heif_error appendTo(heif_context *, const void *data, std::size_t size, void *userdata) {
    static_cast<std::string *>(userdata)->append(static_cast<const char *>(data), size);
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// The colour profile, EXIF and XMP of the original's picture, onto the
// copy's.
void keepMetadata(const heif_image_handle *from, heif_image *image) {
    if (const std::size_t size = heif_image_handle_get_raw_color_profile_size(from); size > 0) {
        std::vector<std::uint8_t> icc(size);
        if (heif_image_handle_get_raw_color_profile(from, icc.data()).code == heif_error_Ok)
            heif_image_set_raw_color_profile(image, "prof", icc.data(), icc.size());
    }
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(from, &nclx).code == heif_error_Ok && nclx) {
        heif_image_set_nclx_color_profile(image, nclx);
        heif_nclx_color_profile_free(nclx);
    }
}

void keepMetadataBlocks(const heif_image_handle *from, heif_context *to,
                        const heif_image_handle *copy) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(from, nullptr);
    std::vector<heif_item_id> ids(std::size_t(std::max(count, 0)));
    heif_image_handle_get_list_of_metadata_block_IDs(from, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        const std::string type = heif_image_handle_get_metadata_type(from, id);
        const std::string content = heif_image_handle_get_metadata_content_type(from, id);
        std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(from, id));
        if (data.empty() ||
            heif_image_handle_get_metadata(from, id, data.data()).code != heif_error_Ok)
            continue;
        if (type == "Exif" && data.size() > 4)
            // Past the offset that leads the block; libheif finds the TIFF
            // header in what it is given and writes the offset anew.
            heif_context_add_exif_metadata(to, copy, data.data() + 4, int(data.size() - 4));
        else if (type == "mime" && content == "application/rdf+xml")
            heif_context_add_XMP_metadata(to, copy, data.data(), int(data.size()));
    }
}

} // namespace

bool beginsAsHeif(const std::string &bytes) {
    if (bytes.size() < 12 || bytes.compare(4, 4, "ftyp") != 0)
        return false;
    const std::string brand = bytes.substr(8, 4);
    for (const char *b : {"heic", "heix", "heim", "heis", "mif1", "avif", "avis"})
        if (brand == b)
            return true;
    return false;
}

Attempt repairHeif(const std::string &bytes, files::NewFile &out, int strategy, std::uint32_t fill,
                   const mediacheck::DamageMap &damage) {
    Attempt attempt;
    mediacheck::useFfmpegHeifDecoders();
    // What a cut file lacks, read as zeros.
    std::int64_t declared = std::int64_t(bytes.size());
    for (const mediacheck::Damage &d : damage.stretches)
        if (d.kind == mediacheck::DamageKind::Cut)
            declared = std::max(declared, d.declared);
    std::string padded;
    const std::string *data = &bytes;
    if (declared > std::int64_t(bytes.size())) {
        padded = bytes;
        padded.resize(std::size_t(std::min(declared, std::int64_t(bytes.size()) + kLargestMissing)),
                      '\0');
        data = &padded;
    }

    const std::unique_ptr<heif_context, mediacheck::FreeHeifContext> context(heif_context_alloc());
    // The tiles decode on this thread, where the salvage is set.
    heif_context_set_max_decoding_threads(context.get(), 0);
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data->data(),
                                                                  data->size(), nullptr);
    if (error.code != heif_error_Ok) {
        attempt.failure = std::string("its boxes cannot be read (") + error.message + ")";
        return attempt;
    }
    heif_image_handle *rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    const std::unique_ptr<heif_image_handle, mediacheck::ReleaseHeifHandle> handle(rawHandle);
    if (error.code != heif_error_Ok) {
        attempt.failure = std::string("it has no picture to keep (") + error.message + ")";
        return attempt;
    }
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 ||
        std::uint64_t(width) * std::uint64_t(height) > kLargestPixels) {
        attempt.failure = "its picture's size cannot be taken";
        return attempt;
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    HeifSalvage salvage;
    toYCbCr(fill, salvage.fill);
    heif_image *rawImage = nullptr;
    {
        const Salvaging salvaging(salvage);
        error = heif_decode_image(
            handle.get(), &rawImage, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    }
    const std::unique_ptr<heif_image, mediacheck::ReleaseHeifImage> image(rawImage);
    if (error.code != heif_error_Ok || !image) {
        attempt.failure = std::string("its picture does not decode (") + error.message + ")";
        return attempt;
    }
    // Decoded through libheif's transformations (rotation, mirroring, a
    // clean aperture): the grid's layout is that of the coded picture.
    const int codedWidth = heif_image_handle_get_ispe_width(handle.get());
    const int codedHeight = heif_image_handle_get_ispe_height(handle.get());
    bool placed = false;
    const std::vector<Lost> lost = lostParts(salvage, codedWidth, codedHeight, placed);
    if (!placed && !salvage.images.empty()) {
        attempt.failure = "where its damaged tiles lie cannot be told";
        return attempt;
    }
    if (!lost.empty() &&
        (codedWidth != heif_image_get_width(image.get(), heif_channel_interleaved) ||
         codedHeight != heif_image_get_height(image.get(), heif_channel_interleaved))) {
        attempt.failure = "its picture is turned or cut, and where its damage lies cannot be told";
        return attempt;
    }
    int firstLost = height;
    std::vector<bool> rowLost(std::size_t(height), false);
    for (const Lost &l : lost) {
        firstLost = std::min(firstLost, l.y);
        for (int y = l.y; y < l.y + l.height; ++y)
            rowLost[std::size_t(y)] = true;
    }
    if (firstLost == 0 && strategy == Crop) {
        attempt.failure = "no row of its picture decodes";
        return attempt;
    }
    const int keptRows = int(std::count(rowLost.begin(), rowLost.end(), false));
    if (keptRows == 0) {
        attempt.failure = "no row of its picture decodes";
        return attempt;
    }

    // The lost parts in the exact fill colour, or the picture cut above them.
    int stride = 0;
    std::uint8_t *pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    if (!pixels) {
        attempt.failure = "its picture does not decode";
        return attempt;
    }
    for (const Lost &l : lost)
        for (int y = l.y; y < l.y + l.height; ++y)
            for (int x = l.x; x < l.x + l.width; ++x) {
                std::uint8_t *px =
                    pixels + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * channels;
                px[0] = std::uint8_t(fill >> 16), px[1] = std::uint8_t(fill >> 8),
                px[2] = std::uint8_t(fill);
                if (alpha)
                    px[3] = 0xff;
            }
    heif_image *toEncode = image.get();
    std::unique_ptr<heif_image, mediacheck::ReleaseHeifImage> cropped;
    const int written = strategy == Crop ? firstLost : height;
    if (written < height) {
        heif_image *raw = nullptr;
        error = heif_image_create(
            width, written, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw);
        cropped.reset(raw);
        if (error.code == heif_error_Ok)
            error = heif_image_add_plane(raw, heif_channel_interleaved, width, written, 8);
        if (error.code != heif_error_Ok) {
            attempt.failure = "out of memory";
            return attempt;
        }
        int toStride = 0;
        std::uint8_t *to = heif_image_get_plane(raw, heif_channel_interleaved, &toStride);
        for (int y = 0; y < written; ++y)
            std::memcpy(to + std::ptrdiff_t(y) * toStride, pixels + std::ptrdiff_t(y) * stride,
                        std::size_t(width) * std::size_t(channels));
        toEncode = raw;
    }
    keepMetadata(handle.get(), toEncode);

    // Encoded again with the original's codec.
    const bool av1 = bytes.compare(8, 4, "avif") == 0 || bytes.compare(8, 4, "avis") == 0;
    const std::unique_ptr<heif_context, mediacheck::FreeHeifContext> copyContext(
        heif_context_alloc());
    heif_encoder *rawEncoder = nullptr;
    error = heif_context_get_encoder_for_format(
        copyContext.get(), av1 ? heif_compression_AV1 : heif_compression_HEVC, &rawEncoder);
    const std::unique_ptr<heif_encoder, ReleaseEncoder> encoder(rawEncoder);
    if (error.code != heif_error_Ok) {
        attempt.failure = std::string("no encoder writes its codec (") + error.message + ")";
        return attempt;
    }
    heif_encoder_set_lossy_quality(encoder.get(), 92);
    heif_image_handle *rawCopy = nullptr;
    error =
        heif_context_encode_image(copyContext.get(), toEncode, encoder.get(), nullptr, &rawCopy);
    const std::unique_ptr<heif_image_handle, mediacheck::ReleaseHeifHandle> copyHandle(rawCopy);
    if (error.code != heif_error_Ok) {
        attempt.failure = std::string("its picture cannot be encoded (") + error.message + ")";
        return attempt;
    }
    keepMetadataBlocks(handle.get(), copyContext.get(), copyHandle.get());
    std::string copy;
    heif_writer writer{1, appendTo};
    error = heif_context_write(copyContext.get(), &writer, &copy);
    if (error.code != heif_error_Ok) {
        attempt.failure = std::string("its copy cannot be written (") + error.message + ")";
        return attempt;
    }
    if (const int failure = writeWhole(out, copy)) {
        attempt.failure = systemErrorText(failure);
        return attempt;
    }
    // Fill keeps the rows no loss reaches; Crop those above the first.
    const int kept = strategy == Crop ? written : keptRows;
    attempt.written = true;
    attempt.action = strategy == Crop ? "cropped" : "filled";
    tellRowsKept(attempt, strategy, kept, height);
    attempt.details += "; encoded again at a high quality";
    // AV1 data decode on past a loss without a sign (HEVC's stop), so the
    // bytes a short file lacks are taken to be its last.
    if (av1 && !padded.empty() && kept > 0)
        attempt.details +=
            "; the bytes it lacks taken to be its last ones (a loss inside AV1 data cannot be told "
            "from a cut)";
    return attempt;
}

} // namespace mendora::repair::detail
