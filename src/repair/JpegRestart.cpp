#include "repair/JpegRestart.h"

#include "mediacheck/Bytes.h"
#include "mediacheck/Damage.h"

#include <algorithm>
#include <csetjmp>
#include <memory>

namespace mendora::repair::detail {

namespace {

using mediacheck::Span;
using mediacheck::bytes::be16;

struct Decoder {
    jpeg_decompress_struct in{};
    jpeg_error_mgr manager{};
    std::jmp_buf escape{};
    int warnings = 0;
    bool created = false;
    ~Decoder() {
        if (created)
            jpeg_destroy_decompress(&in);
    }
};

[[noreturn]] void decoderFails(j_common_ptr info) {
    // The manager is the decoder's first error member: its owner is found from it.
    auto *d = reinterpret_cast<Decoder *>(reinterpret_cast<char *>(info->err) -
                                          offsetof(Decoder, manager));
    std::longjmp(d->escape, 1);
}

void decoderWarns(j_common_ptr info, int level) {
    if (level < 0)
        ++reinterpret_cast<Decoder *>(reinterpret_cast<char *>(info->err) -
                                      offsetof(Decoder, manager))
              ->warnings;
}

void putBe16(std::string &b, std::size_t at, std::int64_t v) {
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v);
}

// Decodes `mcus` MCUs of entropy-coded data as a picture of one row of
// MCUs; calls `place` when libjpeg reads it without a warning.
void decodeAlone(std::string picture, const ScanLayout &layout, std::int64_t mcus,
                 std::int64_t interval, const PlaceInterval &place) {
    const auto d = std::make_unique<Decoder>();
    d->in.err = jpeg_std_error(&d->manager);
    d->manager.error_exit = decoderFails;
    d->manager.emit_message = decoderWarns;
    if (setjmp(d->escape) != 0)
        return;
    // The frame header's height and width made those of the one row.
    putBe16(picture, layout.frameAt + 5, layout.mcuHeight);
    putBe16(picture, layout.frameAt + 7, mcus * layout.mcuWidth);
    jpeg_create_decompress(&d->in);
    d->created = true;
    jpeg_mem_src(&d->in, reinterpret_cast<const unsigned char *>(picture.data()),
                 static_cast<unsigned long>(picture.size()));
    jpeg_read_header(&d->in, TRUE);
    jvirt_barray_ptr *blocks = jpeg_read_coefficients(&d->in);
    if (d->warnings == 0)
        place(interval, &d->in, blocks);
}

} // namespace

ScanLayout scanLayoutOf(const std::string &bytes) {
    ScanLayout layout;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t at = 2;
    int maxH = 1, maxV = 1;
    std::int64_t width = 0, height = 0;
    bool sequential = false;
    while (at + 4 <= bytes.size()) {
        if (b[at] != 0xff)
            return layout;
        const unsigned marker = b[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        const std::size_t length = be16(b + at + 2);
        if (length < 2 || at + 2 + length > bytes.size())
            return layout;
        const unsigned char *body = b + at + 4;
        if ((marker == 0xc0 || marker == 0xc1) && length >= 8) {
            sequential = true;
            layout.frameAt = at;
            height = be16(body + 1);
            width = be16(body + 3);
            layout.components = body[5];
            for (int c = 0; c < layout.components && 8 + 3 * (c + 1) <= static_cast<int>(length);
                 ++c) {
                maxH = std::max(maxH, body[7 + 3 * c] >> 4);
                maxV = std::max(maxV, body[7 + 3 * c] & 15);
            }
        } else if (marker == 0xdd && length >= 4) {
            layout.restart = be16(body);
        } else if (marker == 0xda && length >= 3) {
            layout.oneScan = sequential && layout.components > 0 && body[0] == layout.components;
            // One component alone has MCUs of one block; interleaved ones, of
            // the largest sampling factors.
            layout.mcuWidth = layout.components == 1 ? 8 : 8 * maxH;
            layout.mcuHeight = layout.components == 1 ? 8 : 8 * maxV;
            layout.mcusPerRow = (width + layout.mcuWidth - 1) / layout.mcuWidth;
            layout.mcus = layout.mcusPerRow * ((height + layout.mcuHeight - 1) / layout.mcuHeight);
            layout.scanAt = at;
            layout.dataBegin = static_cast<std::int64_t>(at + 2 + length);
            return layout;
        }
        at += 2 + length;
    }
    return layout;
}

std::optional<std::vector<bool>> decodeIntervals(const std::string &bytes, const ScanLayout &layout,
                                                 const PlaceInterval &place) {
    if (layout.restart <= 0 || !layout.oneScan || layout.dataBegin < 0 || layout.mcus <= 0 ||
        layout.restart * layout.mcuWidth > 65535)
        return std::nullopt;
    const std::int64_t total = (layout.mcus + layout.restart - 1) / layout.restart;
    const auto size = static_cast<std::int64_t>(bytes.size());

    // The restart markers in the entropy-coded data, up to the end marker.
    struct Marker {
        std::int64_t at;
        int number;
    };
    std::vector<Marker> markers;
    std::int64_t end = size;
    for (std::int64_t at = layout.dataBegin; at + 1 < size; ++at) {
        if (static_cast<unsigned char>(bytes[static_cast<std::size_t>(at)]) != 0xff)
            continue;
        const auto next = static_cast<unsigned char>(bytes[static_cast<std::size_t>(at + 1)]);
        if (next == 0xd9) {
            end = at;
            break;
        }
        if (next >= 0xd0 && next <= 0xd7) {
            markers.push_back({at, next - 0xd0});
            ++at;
        }
    }
    // The bytes an interval takes, from those between markers that follow
    // one another: what tells how many markers a damaged stretch took.
    std::vector<std::int64_t> lengths;
    for (std::size_t i = 1; i < markers.size(); ++i)
        if (markers[i].number == (markers[i - 1].number + 1) % 8)
            lengths.push_back(markers[i].at - markers[i - 1].at - 2);
    std::sort(lengths.begin(), lengths.end());
    const std::int64_t typical =
        lengths.empty() ? 0 : std::max<std::int64_t>(1, lengths[lengths.size() / 2]);

    // The pieces between markers, each the interval its marker numbers, as
    // counted from the first (forward) and from the last (backward: the
    // piece before the end marker is the picture's last interval). Counted
    // forward, the marker ends the interval that bears its number: the next
    // one, or one further on when markers were lost, as many further as the
    // bytes between tell; backward the same from the end.
    struct Piece {
        Span bytes;
        std::int64_t forward = -1, backward = -1;
    };
    std::vector<Piece> pieces;
    std::int64_t start = layout.dataBegin;
    for (const Marker &m : markers) {
        pieces.push_back({{start, m.at}});
        start = m.at + 2;
    }
    pieces.push_back({{start, end}});
    const auto further = [&](std::int64_t skipped, const Span &bytes) {
        if (typical > 0) {
            const std::int64_t spanned = (bytes.end - bytes.begin) / typical;
            while (skipped + 8 <= spanned)
                skipped += 8;
        }
        return skipped;
    };
    std::int64_t interval = 0;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        const std::int64_t ends =
            interval + further((markers[k].number - interval % 8 + 8) % 8, pieces[k].bytes);
        pieces[k].forward = ends;
        interval = ends + 1;
    }
    pieces.back().forward = interval;
    // Backward: the piece before marker k bears the marker's number.
    interval = total - 1;
    pieces.back().backward = interval;
    for (std::size_t k = markers.size(); k-- > 0;) {
        const std::int64_t before = interval - 1;
        const std::int64_t ends =
            before - further(((before % 8 + 8) % 8 - markers[k].number + 8) % 8, pieces[k].bytes);
        pieces[k].backward = ends;
        interval = ends;
    }
    // Where the markers stop following one another, the damage lies: the
    // pieces before it are counted forward, those after it backward (bytes
    // lost or repeated there move every later interval), those between
    // only where both counts agree.
    std::size_t firstBreak = markers.size(), lastBreak = 0;
    for (std::size_t k = 1; k < markers.size(); ++k)
        if (markers[k].number != (markers[k - 1].number + 1) % 8 ||
            further(1, pieces[k].bytes) > 1) {
            firstBreak = std::min(firstBreak, k);
            lastBreak = k;
        }
    std::vector<Span> spans(static_cast<std::size_t>(total), Span{-1, -1});
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Piece &piece = pieces[k];
        // A picture cut short has no last interval to count back from.
        const bool counted = firstBreak == markers.size() || k < firstBreak || end == size;
        const std::int64_t at = counted                           ? piece.forward
                                : k > lastBreak                   ? piece.backward
                                : piece.forward == piece.backward ? piece.forward
                                                                  : -1;
        if (at >= 0 && at < total && spans[static_cast<std::size_t>(at)].begin < 0)
            spans[static_cast<std::size_t>(at)] = piece.bytes;
    }

    const std::string header = bytes.substr(0, static_cast<std::size_t>(layout.dataBegin));
    std::vector<bool> spoilt(static_cast<std::size_t>(total), true);
    for (std::int64_t i = 0; i < total; ++i) {
        const Span &span = spans[static_cast<std::size_t>(i)];
        if (span.begin < 0 || span.end <= span.begin)
            continue;
        const std::int64_t mcus = std::min(layout.restart, layout.mcus - i * layout.restart);
        bool placed = false;
        decodeAlone(header +
                        bytes.substr(static_cast<std::size_t>(span.begin),
                                     static_cast<std::size_t>(span.end - span.begin)) +
                        "\xFF\xD9",
                    layout, mcus, i,
                    [&](std::int64_t n, j_decompress_ptr decoded, jvirt_barray_ptr *blocks) {
                        place(n, decoded, blocks);
                        placed = true;
                    });
        spoilt[static_cast<std::size_t>(i)] = !placed;
    }
    return spoilt;
}

} // namespace mendora::repair::detail
