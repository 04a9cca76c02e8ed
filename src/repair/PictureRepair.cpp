#include "mediacheck/ByteSource.h"
#include "mediacheck/Bytes.h"
#include "mediacheck/JpegCheck.h"
#include "repair/Attempt.h"
#include "repair/ByteWriting.h"
#include "repair/JpegRestart.h"
#include "repair/JpegResync.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace mendora::repair::detail {

namespace {

// A JPEG's coefficients are read whole: pictures larger than this are not,
// and libjpeg refuses to take more memory than the budget for them.
constexpr std::uint64_t kLargestJpegPixels = 150'000'000;
constexpr long kJpegMemory = 512L << 20;

using mediacheck::Damage;
using mediacheck::DamageMap;
using mediacheck::DamageUnit;

// The first picture row that the damage spoils, from the map's rows; or the
// picture's height when the map names no rows.
std::int64_t firstSpoiltRow(const DamageMap &damage, std::int64_t height) {
    std::int64_t row = height;
    for (const Damage &d : damage.stretches)
        if (d.rows)
            row = std::min(row, d.rows->begin);
    return std::max<std::int64_t>(row, 0);
}

// ---------------------------------------------------------------------------
// JPEG

// Where the damage the check found in a picture's rows begins, in bytes.
std::int64_t damageStart(const DamageMap &damage, std::int64_t size) {
    std::int64_t at = size;
    for (const Damage &d : damage.stretches)
        if (d.unit == DamageUnit::PictureRow)
            at = std::min(at, d.bytes.begin);
    return at;
}

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf escape{};
};

[[noreturn]] void jpegFails(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors *>(info->err)->escape, 1);
}

// Warnings are the damage itself: the coefficients are read on past it.
void jpegWarns(j_common_ptr, int) {}

// The fill colour's value in a component of a JFIF picture (Y, Cb, Cr).
int componentValue(std::uint32_t fill, int component, int components) {
    const double r = fill >> 16 & 0xff, g = fill >> 8 & 0xff, b = fill & 0xff;
    if (components != 3 || component == 0)
        return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
    if (component == 1)
        return static_cast<int>(-0.168736 * r - 0.331264 * g + 0.5 * b + 128.5);
    return static_cast<int>(0.5 * r - 0.418688 * g - 0.081312 * b + 128.5);
}

struct JpegState {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    JpegErrors errors; // of the reading and the writing both
    std::string input; // what libjpeg reads
    unsigned char *written = nullptr;
    unsigned long writtenSize = 0;
    bool inCreated = false, outCreated = false;
    ~JpegState() {
        if (outCreated)
            jpeg_destroy_compress(&out);
        if (inCreated)
            jpeg_destroy_decompress(&in);
        std::free(written);
    }
};

// Where the picture's bytes are cut for libjpeg to read them: `end` is
// where what follows cannot be trusted; with `wholeScans`, it is the start
// of a progressive picture's scan, and the scans before it give every row.
struct JpegCut {
    std::int64_t end = 0;
    bool wholeScans = false;
    int scans = 0, of = 0; // the scans kept, of all
    // Read instead of the bytes up to `end`: a progressive picture's scans
    // with the damaged one cut at its damage (`wholeScans` too).
    std::string stream;
    int leftOut = 0; // the scans after the damaged one left out
};

// Reads the coefficients up to the cut, keeps or fills them by the strategy
// and writes the copy; `unreadable` when libjpeg gives up on what it read.
Attempt repairJpegAt(const std::string &bytes, files::NewFile &out, int strategy,
                     std::uint32_t fill, const DamageMap &damage, const JpegCut &cut,
                     bool &unreadable) {
    Attempt attempt;
    attempt.action = strategy == Crop ? "cropped" : "filled";
    // The jumps may cross this function's frames: what they use is on the heap.
    const auto s = std::make_unique<JpegState>();
    s->in.err = jpeg_std_error(&s->errors.manager);
    s->out.err = s->in.err;
    s->errors.manager.error_exit = jpegFails;
    s->errors.manager.emit_message = jpegWarns;
    if (setjmp(s->errors.escape) != 0) {
        unreadable = true;
        attempt.failure = "its coefficients cannot be read or written again";
        return attempt;
    }
    // libjpeg reads the picture up to the cut, and then an end marker.
    s->input = !cut.stream.empty()
                   ? cut.stream
                   : bytes.substr(0, static_cast<std::size_t>(cut.end)) + "\xFF\xD9";
    jpeg_create_decompress(&s->in);
    s->inCreated = true;
    jpeg_mem_src(&s->in, reinterpret_cast<const unsigned char *>(s->input.data()),
                 static_cast<unsigned long>(s->input.size()));
    jpeg_save_markers(&s->in, JPEG_COM, 0xffff);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&s->in, JPEG_APP0 + m, 0xffff);
    jpeg_read_header(&s->in, TRUE);
    // Every coefficient is held at once: what a header declares is bounded,
    // and libjpeg refuses what would take more than its budget.
    if (std::uint64_t(s->in.image_width) * s->in.image_height > kLargestJpegPixels) {
        unreadable = true;
        attempt.failure =
            "it is larger than " + std::to_string(kLargestJpegPixels / 1000000) + " million pixels";
        return attempt;
    }
    s->in.mem->max_memory_to_use = kJpegMemory;
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&s->in);
    // With restart markers, each interval after the damage that decodes on
    // its own is put back where it belongs.
    const ScanLayout layout = scanLayoutOf(bytes);
    const int components = s->in.num_components;
    // The blocks of the picture's MCU `k` in component `c`: rows and columns.
    struct Blocks {
        std::int64_t row, rows, column, columns;
    };
    const auto blocksOf = [&](std::int64_t k, int c) {
        const jpeg_component_info &component = s->in.comp_info[c];
        const std::int64_t h = components == 1 ? 1 : component.h_samp_factor;
        const std::int64_t v = components == 1 ? 1 : component.v_samp_factor;
        const std::int64_t mx = k % layout.mcusPerRow, my = k / layout.mcusPerRow;
        const auto height = static_cast<std::int64_t>((component.height_in_blocks + v - 1) / v * v);
        const auto width = static_cast<std::int64_t>((component.width_in_blocks + h - 1) / h * h);
        return Blocks{my * v, std::max<std::int64_t>(0, std::min(v, height - my * v)), mx * h,
                      std::max<std::int64_t>(0, std::min(h, width - mx * h))};
    };
    std::optional<std::vector<bool>> spoilt;
    // The MCUs each entry of `spoilt` stands for.
    std::int64_t intervalMcus = layout.restart;
    // Without restart markers, the data after the damage are read on from
    // where their codes hold together again.
    std::optional<Resynced> resynced;
    if (strategy == Fill && !cut.wholeScans && layout.restart == 0 &&
        layout.components == components && layout.mcusPerRow > 0)
        resynced =
            resyncSequential(bytes, layout, &s->in, coefficients,
                             damageStart(damage, static_cast<std::int64_t>(bytes.size())), cut.end);
    if (resynced) {
        spoilt = resynced->lost;
        intervalMcus = 1;
    } else if (strategy == Fill && !cut.wholeScans && layout.components == components &&
               layout.mcusPerRow > 0)
        spoilt = decodeIntervals(
            bytes, layout,
            [&](std::int64_t interval, j_decompress_ptr decoded, jvirt_barray_ptr *blocks) {
                const std::int64_t first = interval * layout.restart;
                const std::int64_t count = std::min(layout.restart, layout.mcus - first);
                for (std::int64_t j = 0; j < count; ++j)
                    for (int c = 0; c < components; ++c) {
                        const Blocks to = blocksOf(first + j, c);
                        const std::int64_t h =
                            components == 1 ? 1 : s->in.comp_info[c].h_samp_factor;
                        for (std::int64_t y = 0; y < to.rows; ++y) {
                            JBLOCKARRAY from = (*decoded->mem->access_virt_barray)(
                                reinterpret_cast<j_common_ptr>(decoded), blocks[c],
                                static_cast<JDIMENSION>(y), 1, FALSE);
                            JBLOCKARRAY into = (*s->in.mem->access_virt_barray)(
                                reinterpret_cast<j_common_ptr>(&s->in), coefficients[c],
                                static_cast<JDIMENSION>(to.row + y), 1, TRUE);
                            for (std::int64_t x = 0; x < to.columns; ++x)
                                std::copy_n(from[0][j * h + x], DCTSIZE2, into[0][to.column + x]);
                        }
                    }
            });

    const std::int64_t height = s->in.image_height;
    const int mcuRows = s->in.max_v_samp_factor * DCTSIZE;
    // The rows before the damage, in whole rows of blocks.
    std::int64_t firstSpoilt = cut.wholeScans ? height : firstSpoiltRow(damage, height);
    // A cut that stepped back from the damage ends the rows earlier: the
    // check of what libjpeg read tells where.
    if (!cut.wholeScans) {
        mediacheck::MemorySource read(s->input);
        const mediacheck::JpegRun run = mediacheck::checkJpeg(read, {});
        if (run.evidence.outcome != mediacheck::JpegEvidence::Outcome::Intact)
            firstSpoilt = std::min(firstSpoilt, run.evidence.breakRow);
    }
    const std::int64_t keptRows = firstSpoilt / mcuRows * mcuRows;
    if (strategy == Crop && keptRows == 0) {
        attempt.failure = "no row of blocks before the damage";
        return attempt;
    }
    // The fill colour's DC coefficient in each component, at its quantisation.
    const auto fillDc = [&](int c) {
        const jpeg_component_info &component = s->in.comp_info[c];
        const int quant = component.quant_table ? component.quant_table->quantval[0] : 8;
        return static_cast<JCOEF>(((componentValue(fill, c, s->in.num_components) - 128) * 8 +
                                   (quant > 0 ? quant / 2 : 0)) /
                                  std::max(quant, 1));
    };
    const auto fillBlocks = [&](int c, JDIMENSION row, JDIMENSION from, JDIMENSION to) {
        JBLOCKARRAY blocks = (*s->in.mem->access_virt_barray)(
            reinterpret_cast<j_common_ptr>(&s->in), coefficients[c], row, 1, TRUE);
        const JCOEF dc = fillDc(c);
        for (JDIMENSION x = from; x < to; ++x) {
            std::fill_n(blocks[0][x], DCTSIZE2, JCOEF(0));
            blocks[0][x][0] = dc;
        }
    };
    if (strategy == Fill && spoilt) {
        for (std::size_t i = 0; i < spoilt->size(); ++i) {
            if (!(*spoilt)[i])
                continue;
            const auto first = static_cast<std::int64_t>(i) * intervalMcus;
            for (std::int64_t k = first; k < std::min(layout.mcus, first + intervalMcus); ++k)
                for (int c = 0; c < components; ++c) {
                    const Blocks b = blocksOf(k, c);
                    for (std::int64_t y = 0; y < b.rows; ++y)
                        fillBlocks(c, static_cast<JDIMENSION>(b.row + y),
                                   static_cast<JDIMENSION>(b.column),
                                   static_cast<JDIMENSION>(b.column + b.columns));
                }
        }
    } else if (strategy == Fill) {
        for (int c = 0; c < s->in.num_components; ++c) {
            const jpeg_component_info &component = s->in.comp_info[c];
            const JDIMENSION firstBlockRow =
                static_cast<JDIMENSION>(keptRows / mcuRows * component.v_samp_factor);
            for (JDIMENSION row = firstBlockRow; row < component.height_in_blocks; ++row)
                fillBlocks(c, row, 0, component.width_in_blocks);
        }
    }
    jpeg_create_compress(&s->out);
    s->outCreated = true;
    jpeg_mem_dest(&s->out, &s->written, &s->writtenSize);
    jpeg_copy_critical_parameters(&s->in, &s->out);
    if (strategy == Crop)
        s->out.image_height = static_cast<JDIMENSION>(keptRows);
    jpeg_write_coefficients(&s->out, coefficients);
    // The markers the picture had (EXIF and the others), but for the ones
    // the writer makes itself.
    for (jpeg_saved_marker_ptr m = s->in.marker_list; m; m = m->next) {
        const bool jfif = m->marker == JPEG_APP0 && m->data_length >= 5 &&
                          std::memcmp(m->data, "JFIF", 5) == 0 && s->out.write_JFIF_header;
        const bool adobe = m->marker == JPEG_APP0 + 14 && m->data_length >= 5 &&
                           std::memcmp(m->data, "Adobe", 5) == 0 && s->out.write_Adobe_marker;
        if (!jfif && !adobe)
            jpeg_write_marker(&s->out, m->marker, m->data, m->data_length);
    }
    jpeg_finish_compress(&s->out);
    jpeg_finish_decompress(&s->in);
    const std::string copy(reinterpret_cast<const char *>(s->written), s->writtenSize);
    if (const int error = writeWhole(out, copy)) {
        attempt.failure = systemErrorText(error);
        return attempt;
    }
    attempt.written = true;
    if (resynced) {
        const auto all = static_cast<std::int64_t>(spoilt->size());
        const auto lost =
            static_cast<std::int64_t>(std::count(spoilt->begin(), spoilt->end(), true));
        attempt.action = "read on past the damage";
        attempt.keptPercent = static_cast<int>((all - lost) * 100 / all);
        if (lost > 0)
            attempt.lost = std::to_string(lost) + " of " + std::to_string(all) + " blocks";
        const std::string square =
            std::to_string(layout.mcuWidth) + "x" + std::to_string(layout.mcuHeight);
        attempt.details = "kept " + std::to_string(all - lost) + " of " + std::to_string(all) +
                          " blocks of " + square + " pixels (" +
                          std::to_string(attempt.keptPercent) + " %)";
        if (resynced->shift != 0)
            attempt.details += ", those after it put back in their place, " +
                               std::to_string(std::abs(resynced->shift)) +
                               (std::abs(resynced->shift) == 1 ? " block" : " blocks") +
                               (resynced->shift > 0 ? " earlier" : " later");
        if (lost > 0)
            attempt.details += ", the lost ones in the fill colour";
        return attempt;
    }
    if (spoilt) {
        const auto all = static_cast<std::int64_t>(spoilt->size());
        const auto lost =
            static_cast<std::int64_t>(std::count(spoilt->begin(), spoilt->end(), true));
        attempt.keptPercent = static_cast<int>((all - lost) * 100 / all);
        if (lost > 0)
            attempt.lost = std::to_string(lost) + " of " + std::to_string(all) + " intervals";
        attempt.details = "kept " + std::to_string(all - lost) + " of " + std::to_string(all) +
                          " restart intervals (" + std::to_string(attempt.keptPercent) +
                          " %), the spoilt ones in the fill colour";
        return attempt;
    }
    if (!cut.stream.empty()) {
        attempt.action = "read on past the damage";
        attempt.keptPercent = 100;
        attempt.lost = "the detail of part of a scan" +
                       (cut.leftOut > 0 ? " and of " + std::to_string(cut.leftOut) + " more" : "");
        attempt.details =
            "kept every row: the " + std::to_string(cut.of - 1 - cut.leftOut) +
            " other scans of the progressive picture read whole, the damaged one up "
            "to its damage" +
            (cut.leftOut > 0
                 ? ", " + std::to_string(cut.leftOut) +
                       (cut.leftOut == 1 ? " that refines it" : " that refine it") + " left out"
                 : "");
        return attempt;
    }
    if (cut.wholeScans) {
        attempt.action = "cut to its whole scans";
        attempt.keptPercent = 100;
        attempt.lost = "the detail of " + std::to_string(cut.of - cut.scans) + " scans";
        attempt.details = "kept the first " + std::to_string(cut.scans) + " of " +
                          std::to_string(cut.of) +
                          " scans of the progressive picture: every row, at the detail they give";
        return attempt;
    }
    tellRowsKept(attempt, strategy, keptRows, height);
    return attempt;
}

// Where each scan of the picture begins (its SOS marker), in file order:
// entropy-coded data hold no 0xFF DA, as every 0xFF in them is followed by 0
// or a restart number.
std::vector<std::int64_t> scanStarts(const std::string &bytes, std::int64_t from) {
    std::vector<std::int64_t> starts;
    for (std::size_t at = bytes.find("\xFF\xDA", static_cast<std::size_t>(from));
         at != std::string::npos; at = bytes.find("\xFF\xDA", at + 2))
        starts.push_back(static_cast<std::int64_t>(at));
    return starts;
}

// What a scan's header says: its components, spectral band and bit.
struct ScanHeader {
    std::vector<int> components;
    int from = 0, to = 63, high = 0; // Ss, Se, Ah
    std::int64_t dataAt = 0;         // where its entropy-coded data begin
};

std::optional<ScanHeader> scanHeaderAt(const std::string &bytes, std::int64_t at) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (at + 5 > size)
        return std::nullopt;
    const std::int64_t length = mediacheck::bytes::be16(b + at + 2);
    const int count = b[at + 4];
    if (count < 1 || count > 4 || length != 6 + 2 * count || at + 2 + length > size)
        return std::nullopt;
    ScanHeader h;
    for (int i = 0; i < count; ++i)
        h.components.push_back(b[at + 5 + 2 * i]);
    const unsigned char *band = b + at + 5 + 2 * count;
    h.from = band[0];
    h.to = band[1];
    h.high = band[2] >> 4;
    h.dataAt = at + 2 + length;
    return h;
}

// A progressive picture read past damage inside one of its scans (not the
// first, which holds every block's DC level): the scans before it whole,
// it up to the damage (the blocks after keep what the scans before gave
// them), and the scans after it, but for those that refine its band of its
// components, which read on what it would have given.
std::optional<JpegCut> aroundDamagedScan(const std::string &bytes,
                                         const std::vector<std::int64_t> &scans,
                                         std::int64_t damaged) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (scans.size() < 2 || damaged >= size)
        return std::nullopt;
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    // The damage began where libjpeg noticed it or before: at the first run
    // of zeros, or where the data repeat themselves, else some bytes before.
    std::int64_t cut = damaged - 512;
    for (std::int64_t at = scans[0], run = 0; at < damaged; ++at) {
        run = b[at] == 0 ? run + 1 : 0;
        if (run == 64) {
            cut = at + 1 - 64;
            break;
        }
    }
    if (const std::int64_t repeat =
            repeatedFrom(b + scans[0], static_cast<std::size_t>(size - scans[0]));
        repeat >= 0)
        cut = std::min(cut, scans[0] + repeat);
    std::size_t d = 0;
    while (d + 1 < scans.size() && scans[d + 1] <= cut)
        ++d;
    const std::optional<ScanHeader> hurt = scanHeaderAt(bytes, scans[d]);
    if (d == 0 || !hurt || (hurt->from == 0 && hurt->high == 0))
        return std::nullopt;
    cut = std::max(cut, hurt->dataAt);
    const std::int64_t scanEnd = d + 1 < scans.size() ? scans[d + 1] : size;
    // Where what follows the damaged scan begins: the tables before the
    // next scan, as the first marker from which segments lead to it.
    const std::int64_t next = scanEnd;
    std::int64_t after = next;
    for (std::int64_t at = cut; at + 4 <= next; ++at) {
        if (b[at] != 0xff || b[at + 1] == 0 || b[at + 1] == 0xff ||
            (b[at + 1] >= 0xd0 && b[at + 1] <= 0xd7))
            continue;
        std::int64_t walk = at;
        while (walk + 4 <= next && b[walk] == 0xff)
            walk += 2 + mediacheck::bytes::be16(b + walk + 2);
        if (walk == next) {
            after = at;
            break;
        }
    }
    JpegCut c;
    c.wholeScans = true;
    c.of = static_cast<int>(scans.size());
    c.stream = bytes.substr(0, static_cast<std::size_t>(cut));
    // The next marker ends the damaged scan for libjpeg.
    std::int64_t from = after;
    for (std::size_t k = d + 1; k <= scans.size(); ++k) {
        const std::int64_t scanAt = k < scans.size() ? scans[k] : size;
        c.stream.append(bytes, static_cast<std::size_t>(from),
                        static_cast<std::size_t>(scanAt - from));
        if (k == scans.size())
            break;
        const std::optional<ScanHeader> h = scanHeaderAt(bytes, scanAt);
        if (!h)
            return std::nullopt;
        // Where this scan's data end: the next marker.
        std::int64_t end = h->dataAt;
        while (end + 1 < size &&
               !(b[end] == 0xff && b[end + 1] != 0 && !(b[end + 1] >= 0xd0 && b[end + 1] <= 0xd7)))
            ++end;
        const bool shares = std::any_of(h->components.begin(), h->components.end(), [&](int id) {
            return std::find(hurt->components.begin(), hurt->components.end(), id) !=
                   hurt->components.end();
        });
        const bool refines = h->high > 0 && shares && h->from <= hurt->to && hurt->from <= h->to;
        if (refines) {
            ++c.leftOut;
            from = end;
        } else {
            from = scanAt;
        }
    }
    if (c.stream.size() < 2 || c.stream.compare(c.stream.size() - 2, 2, "\xFF\xD9") != 0)
        c.stream += "\xFF\xD9";
    return c;
}

Attempt repairJpeg(const std::string &bytes, files::NewFile &out, int strategy, std::uint32_t fill,
                   const DamageMap &damage) {
    // What follows the damage's start cannot be trusted, and may stop libjpeg
    // outright.
    const std::int64_t damaged = damageStart(damage, static_cast<std::int64_t>(bytes.size()));
    // The cuts to try, best first. A progressive picture is cut before the
    // scan the damage lies in: the scans before it hold every row. Damage
    // found where libjpeg noticed it may have begun earlier (random bytes
    // decode as codes for a while): the cut then steps back until libjpeg
    // reads what is left.
    const ScanLayout layout = scanLayoutOf(bytes);
    std::vector<JpegCut> cuts;
    const std::vector<std::int64_t> scans =
        layout.scanAt > 0 ? scanStarts(bytes, static_cast<std::int64_t>(layout.scanAt))
                          : std::vector<std::int64_t>{};
    if (std::optional<JpegCut> around = aroundDamagedScan(bytes, scans, damaged))
        cuts.push_back(std::move(*around));
    for (std::size_t i = scans.size(); i-- > 1;)
        if (scans[i] <= damaged)
            cuts.push_back(
                {scans[i], true, static_cast<int>(i), static_cast<int>(scans.size()), {}, 0});
    const std::int64_t floor = layout.dataBegin > 0 ? layout.dataBegin : 0;
    cuts.push_back({damaged, false, 0, 0, {}, 0});
    for (std::int64_t back = 1024; damaged - back > floor; back *= 2)
        cuts.push_back({damaged - back, false, 0, 0, {}, 0});
    Attempt attempt;
    for (const JpegCut &cut : cuts) {
        bool unreadable = false;
        attempt = repairJpegAt(bytes, out, strategy, fill, damage, cut, unreadable);
        if (!unreadable)
            return attempt;
    }
    return attempt;
}

} // namespace

void tellRowsKept(Attempt &attempt, int strategy, std::int64_t kept, std::int64_t rows,
                  const std::string &after) {
    attempt.keptPercent = rows > 0 ? static_cast<int>(kept * 100 / rows) : 0;
    if (kept < rows)
        attempt.lost = std::to_string(rows - kept) + " rows";
    attempt.details = "kept " + std::to_string(kept) + " of " + std::to_string(rows) + " rows (" +
                      std::to_string(attempt.keptPercent) + " %)" + after +
                      (kept == rows       ? ""
                       : strategy == Crop ? ", the picture cut to them"
                                          : ", the rest in the fill colour");
}

Attempt repairPicture(const Original &original, files::NewFile &out, int strategy,
                      std::uint32_t fill, const DamageMap &damage) {
    Attempt attempt;
    // A picture is read whole: its rows and coefficients are all kept.
    std::string bytes(static_cast<std::size_t>(original.bytes.size()), '\0');
    if (original.bytes.read(0, bytes.data(), bytes.size()) !=
        static_cast<std::int64_t>(bytes.size())) {
        attempt.failure = systemErrorText(original.bytes.error() ? original.bytes.error() : EIO);
        return attempt;
    }
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xff &&
        static_cast<unsigned char>(bytes[1]) == 0xd8)
        return repairJpeg(bytes, out, strategy, fill, damage);
    // A BMP by its mark, or by its name when the damage took the mark.
    const std::string &path = original.path;
    std::string extension = path.substr(std::min(path.size(), path.find_last_of('.')));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if ((bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') || extension == ".bmp")
        return repairBmp(std::move(bytes), out, strategy, fill);
    if (beginsAsPng(bytes) || extension == ".png" || extension == ".apng")
        return repairPng(bytes, out, strategy, fill);
    if (beginsAsWebp(bytes))
        return repairWebp(bytes, out, strategy, fill);
    if (beginsAsGif(bytes))
        return repairGif(bytes, out, strategy, fill);
    if (beginsAsTiff(bytes) || extension == ".tif" || extension == ".tiff")
        return repairTiff(bytes, out, strategy, fill);
    if (beginsAsHeif(bytes))
        return repairHeif(bytes, out, strategy, fill, damage);
    attempt.failure = "it does not begin as a JPEG, BMP, PNG, WebP, GIF, TIFF or HEIF picture does";
    return attempt;
}

} // namespace mendora::repair::detail
