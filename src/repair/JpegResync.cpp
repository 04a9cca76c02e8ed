#include "repair/JpegResync.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace mendora::repair::detail {

namespace {

// The natural (row-major) place of each coefficient in zigzag order.
constexpr std::array<int, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A Huffman table made ready for decoding: codes of up to kLook bits are
// looked up at once, longer ones found by their length (canonical codes).
struct Huffman {
    static constexpr int kLook = 9;
    std::array<std::uint16_t, 1 << kLook> look{}; // length << 8 | symbol; 0: longer
    std::array<std::int32_t, 17> maxcode{}, mincode{}, first{};
    std::array<std::uint8_t, 256> values{};
};

bool makeHuffman(const JHUFF_TBL *table, Huffman &h) {
    if (table == nullptr)
        return false;
    int code = 0, k = 0;
    for (int length = 1; length <= 16; ++length) {
        h.first[length] = k;
        h.mincode[length] = code;
        for (int i = 0; i < table->bits[length]; ++i, ++k, ++code) {
            if (k >= 256)
                return false;
            h.values[k] = table->huffval[k];
            if (length <= Huffman::kLook) {
                const int spare = Huffman::kLook - length;
                for (int tail = 0; tail < 1 << spare; ++tail)
                    h.look[(code << spare) | tail] =
                        static_cast<std::uint16_t>(length << 8 | table->huffval[k]);
            }
        }
        h.maxcode[length] = table->bits[length] ? code - 1 : -1;
        if (code > 1 << length)
            return false; // more codes than the length has room for
        code <<= 1;
    }
    return k > 0;
}

// The entropy-coded data with their stuffed zeros taken out, read bit by bit.
struct Bits {
    std::vector<std::uint8_t> data; // kPadding bytes of ones past the end
    std::uint64_t total = 0;        // bits
    static constexpr std::size_t kPadding = 16;

    // The 64 bits from `at` on, of which the first 57 are the data's.
    std::uint64_t word(std::uint64_t at) const {
        std::uint64_t w;
        std::memcpy(&w, data.data() + (at >> 3), 8);
        return __builtin_bswap64(w) << (at & 7);
    }
    // A Huffman symbol and the value bits after it (as many as `sizeOf` the
    // symbol says), read with one look at the data; -1 for no code, or
    // where the data end.
    template <typename SizeOf>
    int symbol(const Huffman &h, std::uint64_t &at, int &value, SizeOf sizeOf) const {
        if (at > total)
            return -1;
        const std::uint64_t w = word(at);
        int length = 0, symbol = -1;
        if (const std::uint16_t e = h.look[w >> (64 - Huffman::kLook)]) {
            length = e >> 8;
            symbol = e & 0xff;
        } else {
            for (int l = Huffman::kLook + 1; l <= 16 && symbol < 0; ++l) {
                const auto code = static_cast<std::int32_t>(w >> (64 - l));
                if (code <= h.maxcode[l]) {
                    length = l;
                    symbol = h.values[static_cast<std::size_t>(h.first[l] + code - h.mincode[l])];
                }
            }
            if (symbol < 0)
                return -1;
        }
        const int size = sizeOf(symbol);
        value = 0;
        if (size > 0 && size <= 16) {
            const auto raw = static_cast<int>((w << length) >> (64 - size));
            value = raw < 1 << (size - 1) ? raw - (1 << size) + 1 : raw;
        }
        at += static_cast<std::uint64_t>(length + std::min(size, 16));
        return symbol;
    }
};

struct Component {
    int index = 0; // in the frame, and in `coefficients`
    int h = 1, v = 1, base = 0;
    Huffman dc, ac;
    std::array<float, 64> quant{};
};

// What decoding keeps of each block: its DC level in quantisation steps,
// and the means of its edge rows and columns without the DC, in pixels.
struct Block {
    std::int32_t dc = 0;
    float top = 0, bottom = 0, left = 0, right = 0;
};

struct Scan {
    std::vector<Component> components;
    int blocks = 0; // per MCU
    std::int64_t perRow = 0, mcus = 0;
    std::array<float, 8> edge{}; // an edge's weight of each frequency

    // Decodes one MCU at `at`, its coefficients into `out` (blocks x 64,
    // natural order, DC as coded: a difference); false where the codes
    // cannot be what an encoder wrote.
    bool mcu(const Bits &bits, std::uint64_t &at, JCOEF *out, int *dc) const {
        std::fill_n(out, blocks * 64, JCOEF(0));
        int b = 0;
        for (const Component &c : components)
            for (int n = 0; n < c.h * c.v; ++n, ++b) {
                JCOEF *block = out + b * 64;
                int value = 0;
                const int size = bits.symbol(c.dc, at, value, [](int symbol) { return symbol; });
                if (size < 0 || size > 11)
                    return false;
                dc[b] = value;
                for (int k = 1; k < 64;) {
                    const int rs =
                        bits.symbol(c.ac, at, value, [](int symbol) { return symbol & 15; });
                    if (rs < 0)
                        return false;
                    const int run = rs >> 4, s = rs & 15;
                    if (s == 0) {
                        if (run != 15)
                            break; // end of block
                        k += 16;   // sixteen zeros: a coefficient must follow
                        if (k > 63)
                            return false;
                        continue;
                    }
                    k += run;
                    if (k > 63 || s > 10)
                        return false;
                    block[kZigzag[static_cast<std::size_t>(k)]] = static_cast<JCOEF>(value);
                    ++k;
                }
            }
        return at <= bits.total;
    }

    Block edges(const JCOEF *c, const Component &component, std::int32_t dc) const {
        Block e;
        e.dc = dc;
        for (int f = 1; f < 8; ++f) {
            const float row = edge[f] * component.quant[f * 8] * c[f * 8];
            const float column = edge[f] * component.quant[f] * c[f];
            const float sign = f % 2 ? -1.F : 1.F;
            e.top += row;
            e.bottom += sign * row;
            e.left += column;
            e.right += sign * column;
        }
        return e;
    }
};

// The decoded MCUs in the order the data hold them.
struct Chain {
    std::vector<std::uint64_t> at;        // where each begins
    std::vector<Block> blocks;            // Scan::blocks of each
    std::vector<std::uint64_t> resumedAt; // where decoding went on after codes that failed
    std::int64_t firstFailure = -1;       // the MCU that failed first
    bool cleanEnd = false;                // the last MCU ends where the data do
    // The coefficients of the MCUs from `keptFrom` on, kept so that they
    // need not be decoded twice (Scan::blocks x 64 each).
    std::int64_t keptFrom = -1;
    std::vector<JCOEF> kept;

    std::int64_t size() const { return static_cast<std::int64_t>(at.size()); }
    // The MCU that holds bit `bit`.
    std::int64_t mcuAt(std::uint64_t bit) const {
        const auto it = std::upper_bound(at.begin(), at.end(), bit);
        return std::max<std::int64_t>(0, it - at.begin() - 1);
    }
};

// Decodes MCUs from `at` until one fails, `limit` are read or the data end;
// how many were read whole.
std::int64_t trial(const Scan &scan, const Bits &bits, std::uint64_t at, std::int64_t limit,
                   std::vector<JCOEF> &scratch, std::vector<int> &dc, bool &reachedEnd) {
    std::int64_t read = 0;
    reachedEnd = false;
    while (read < limit) {
        if (bits.total - std::min(at, bits.total) < 8) {
            reachedEnd = true;
            return read;
        }
        if (!scan.mcu(bits, at, scratch.data(), dc.data()))
            return read;
        ++read;
    }
    return read;
}

// Decodes the chain; the coefficients of the MCUs that begin at bit
// `keepFrom` or later are kept, up to `keepAtMost` of them.
Chain decodeChain(const Scan &scan, const Bits &bits, std::uint64_t keepFrom,
                  std::int64_t keepAtMost) {
    Chain chain;
    chain.at.reserve(static_cast<std::size_t>(scan.mcus) + 16);
    chain.blocks.reserve(static_cast<std::size_t>(scan.mcus * scan.blocks) + 16);
    std::vector<JCOEF> scratch(static_cast<std::size_t>(scan.blocks) * 64);
    std::vector<int> dc(static_cast<std::size_t>(scan.blocks));
    std::vector<std::int32_t> predictor(scan.components.size(), 0);
    // Garbage never holds this many MCUs in a row that decode.
    const std::int64_t hold = std::max<std::int64_t>(2 * scan.perRow, 64);
    // Zeros or crafted data can decode as endless tiny MCUs.
    const std::int64_t most = 4 * scan.mcus + 4096;
    // Data that hold together for long stretches and then fail, again and
    // again, could keep the search going: the MCUs it tries are bounded.
    const std::int64_t budget = std::max<std::int64_t>(1'000'000, 16 * scan.mcus);
    std::int64_t tried = 0;
    std::uint64_t at = 0;
    while (chain.size() < most) {
        if (bits.total - std::min(at, bits.total) < 8) {
            chain.cleanEnd = true;
            break;
        }
        std::uint64_t next = at;
        if (scan.mcu(bits, next, scratch.data(), dc.data())) {
            if (at >= keepFrom && chain.keptFrom < 0) {
                chain.keptFrom = chain.size();
                chain.kept.reserve(static_cast<std::size_t>(
                    std::min(keepAtMost, std::max<std::int64_t>(0, scan.mcus - chain.size()) + 64) *
                    scan.blocks * 64));
            }
            if (chain.keptFrom >= 0 && chain.size() - chain.keptFrom < keepAtMost)
                chain.kept.insert(chain.kept.end(), scratch.begin(), scratch.end());
            chain.at.push_back(at);
            int b = 0;
            for (std::size_t c = 0; c < scan.components.size(); ++c) {
                const Component &component = scan.components[c];
                for (int n = 0; n < component.h * component.v; ++n, ++b) {
                    predictor[c] += dc[static_cast<std::size_t>(b)];
                    chain.blocks.push_back(
                        scan.edges(scratch.data() + b * 64, component, predictor[c]));
                }
            }
            at = next;
            continue;
        }
        // The codes failed: go on from the first bit after which they hold
        // together for long, or to the end.
        if (chain.firstFailure < 0)
            chain.firstFailure = chain.size();
        std::uint64_t resume = at + 1;
        for (; resume + 8 <= bits.total && tried < budget; ++resume) {
            bool end = false;
            const std::int64_t read = trial(scan, bits, resume, hold, scratch, dc, end);
            tried += read + 1;
            if (read >= hold || (end && read > 0))
                break;
        }
        if (resume + 8 > bits.total || tried >= budget)
            break;
        chain.resumedAt.push_back(resume);
        std::fill(predictor.begin(), predictor.end(), 0);
        at = resume;
    }
    return chain;
}

double median(std::vector<double> values);
// What a column across the gap tells of the step in a DC level.
struct Reading {
    double gap, plain;
    std::optional<double> sloped;
};

// The step the columns of the narrowest gaps tell (the wider the gap, the
// less a column tells across it): by the reading on which they agree best.
// Smooth shades agree once their slopes are drawn on; grain and edges
// agree better without.
double narrowest(std::vector<Reading> across) {
    std::sort(across.begin(), across.end(),
              [](const Reading &a, const Reading &b) { return a.gap < b.gap; });
    std::vector<double> plain, sloped;
    for (const Reading &r : across)
        if (r.gap <= across.front().gap + 1 || plain.size() < 8) {
            plain.push_back(r.plain);
            if (r.sloped)
                sloped.push_back(*r.sloped);
        }
    const auto spread = [](const std::vector<double> &values) {
        const double middle = median(values);
        std::vector<double> off;
        for (const double v : values)
            off.push_back(std::abs(v - middle));
        return median(off);
    };
    if (sloped.size() >= std::max<std::size_t>(8, plain.size() / 2) &&
        spread(sloped) < spread(plain))
        return median(sloped);
    return median(plain);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

std::int64_t repeatedFrom(const std::uint8_t *d, std::size_t size) {
    constexpr std::size_t kWindow = 64;
    if (size < 4 * kWindow)
        return -1;
    constexpr std::uint64_t kBase = 1099511628211ULL;
    std::uint64_t power = 1; // the weight of a window's first byte
    for (std::size_t i = 1; i < kWindow; ++i)
        power *= kBase;
    const auto hashOf = [&](std::size_t from) {
        std::uint64_t h = 0;
        for (std::size_t i = 0; i < kWindow; ++i)
            h = h * kBase + d[from + i];
        return h;
    };
    const auto plain = [&](std::size_t from) {
        return std::all_of(d + from, d + from + kWindow,
                           [&](std::uint8_t x) { return x == d[from]; });
    };
    std::unordered_map<std::uint64_t, std::size_t> aligned;
    for (std::size_t from = 0; from + kWindow <= size; from += kWindow)
        if (!plain(from))
            aligned.emplace(hashOf(from), from);
    std::int64_t best = -1;
    std::size_t bestLength = 0;
    std::size_t j = 0;
    std::uint64_t h = hashOf(0);
    while (j + kWindow <= size) {
        const auto it = aligned.find(h);
        if (it != aligned.end() && it->second + kWindow <= j &&
            std::memcmp(d + it->second, d + j, kWindow) == 0 && !plain(j)) {
            // The match stretched both ways: the earlier copy and the repeat.
            std::size_t p = it->second, q = j;
            while (p > 0 && d[p - 1] == d[q - 1])
                --p, --q;
            std::size_t length = 0;
            while (q + length < size && d[p + length] == d[q + length])
                ++length;
            if (length > bestLength) {
                bestLength = length;
                best = static_cast<std::int64_t>(q);
            }
            j = std::max(j + 1, q + length);
            if (j + kWindow <= size)
                h = hashOf(j);
            continue;
        }
        if (j + kWindow < size)
            h = (h - d[j] * power) * kBase + d[j + kWindow];
        ++j;
    }
    return bestLength >= 512 ? best : -1;
}

std::optional<Resynced> resyncSequential(const std::string &bytes, const ScanLayout &layout,
                                         j_decompress_ptr in, jvirt_barray_ptr *coefficients,
                                         std::int64_t damagedAt, std::int64_t readTo) {
    if (layout.restart != 0 || !layout.oneScan || layout.dataBegin <= 0 || in->progressive_mode ||
        in->arith_code || in->data_precision != 8 || in->comps_in_scan != in->num_components ||
        in->num_components > 4)
        return std::nullopt;
    Scan scan;
    const bool interleaved = in->comps_in_scan > 1;
    int maxH = 1, maxV = 1;
    for (int i = 0; i < in->comps_in_scan; ++i) {
        const jpeg_component_info *info = in->cur_comp_info[i];
        Component c;
        c.index = info->component_index;
        c.h = interleaved ? info->h_samp_factor : 1;
        c.v = interleaved ? info->v_samp_factor : 1;
        maxH = std::max(maxH, c.h);
        maxV = std::max(maxV, c.v);
        c.base = scan.blocks;
        scan.blocks += c.h * c.v;
        if (info->dc_tbl_no < 0 || info->dc_tbl_no > 3 || info->ac_tbl_no < 0 ||
            info->ac_tbl_no > 3 || !makeHuffman(in->dc_huff_tbl_ptrs[info->dc_tbl_no], c.dc) ||
            !makeHuffman(in->ac_huff_tbl_ptrs[info->ac_tbl_no], c.ac) || !info->quant_table)
            return std::nullopt;
        for (int k = 0; k < 64; ++k)
            c.quant[static_cast<std::size_t>(k)] = info->quant_table->quantval[k];
        scan.components.push_back(c);
    }
    if (scan.blocks > 10)
        return std::nullopt;
    if (interleaved) {
        scan.perRow = (in->image_width + 8 * maxH - 1) / (8 * maxH);
        scan.mcus = scan.perRow * ((in->image_height + 8 * maxV - 1) / (8 * maxV));
    } else {
        const jpeg_component_info *info = in->cur_comp_info[0];
        scan.perRow = info->width_in_blocks;
        scan.mcus = scan.perRow * info->height_in_blocks;
    }
    if (scan.perRow <= 0 || scan.mcus <= 0)
        return std::nullopt;
    const double pi = std::acos(-1.0);
    for (int f = 1; f < 8; ++f)
        scan.edge[static_cast<std::size_t>(f)] =
            static_cast<float>(std::cos(f * pi / 16) / (4 * std::sqrt(2.0)));

    // The data, from the scan's start to the picture's end marker, without
    // the zeros stuffed after 0xFF; where those were, to map file offsets.
    const auto *raw = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t end = bytes.size();
    if (const std::size_t eoi = bytes.rfind("\xFF\xD9");
        eoi != std::string::npos && eoi >= static_cast<std::size_t>(layout.dataBegin))
        end = eoi;
    Bits bits;
    std::vector<std::size_t> stuffed; // file offsets of the zeros taken out
    bits.data.resize(end - static_cast<std::size_t>(layout.dataBegin) + Bits::kPadding, 0xff);
    std::size_t size = 0;
    for (auto at = static_cast<std::size_t>(layout.dataBegin); at < end; ++at) {
        bits.data[size++] = raw[at];
        if (raw[at] == 0xff && at + 1 < end && raw[at + 1] == 0) {
            stuffed.push_back(at + 1);
            ++at;
        }
    }
    bits.total = static_cast<std::uint64_t>(size) * 8;
    bits.data.resize(size + Bits::kPadding);
    std::fill(bits.data.begin() + static_cast<std::ptrdiff_t>(size), bits.data.end(), 0xff);
    const auto toData = [&](std::int64_t fileOffset) -> std::uint64_t {
        const auto taken =
            std::lower_bound(stuffed.begin(), stuffed.end(),
                             static_cast<std::size_t>(std::max<std::int64_t>(fileOffset, 0))) -
            stuffed.begin();
        return static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, fileOffset - layout.dataBegin - taken));
    };

    // What follows the check's finding is the data after the damage, or
    // the damage: their coefficients are kept while the chain is read, up
    // to 64 MB of them.
    const std::uint64_t keepFrom =
        damagedAt > layout.dataBegin && damagedAt < static_cast<std::int64_t>(end)
            ? toData(damagedAt) * 8
            : bits.total;
    const Chain chain =
        decodeChain(scan, bits, keepFrom, (std::int64_t{64} << 20) / (scan.blocks * 64 * 2) + 1);
    const std::int64_t n = chain.size(), w = scan.perRow, total = scan.mcus;
    if (n == 0)
        return std::nullopt;
    // The shift of what follows the damage: the data end where the picture
    // does, so the MCUs decoded past it tell how many came or went.
    const std::int64_t shift = chain.cleanEnd ? n - total : 0;

    // Where the damage shows in the data: zeros, a repeated block, codes
    // that failed, and the check's finding; it begins at the first of them
    // or before, and ends at the last.
    std::int64_t firstSign = n;
    std::uint64_t signsEnd = 0;
    {
        constexpr std::size_t kZeros = 32;
        std::size_t run = 0;
        bool found = false;
        for (std::size_t i = 0; i < size; ++i) {
            run = bits.data[i] == 0 ? run + 1 : 0;
            if (run == kZeros && !found) {
                found = true;
                firstSign = std::min(firstSign, chain.mcuAt((i + 1 - kZeros) * 8));
            }
            if (run >= kZeros)
                signsEnd = std::max<std::uint64_t>(signsEnd, (i + 1) * 8);
        }
    }
    if (chain.firstFailure >= 0)
        firstSign = std::min(firstSign, chain.firstFailure);
    if (!chain.resumedAt.empty())
        signsEnd = std::max(signsEnd, chain.resumedAt.back());
    if (shift > 0)
        if (const std::int64_t repeat = repeatedFrom(bits.data.data(), size); repeat >= 0) {
            firstSign = std::min(firstSign, chain.mcuAt(static_cast<std::uint64_t>(repeat) * 8));
            signsEnd = std::max(signsEnd, static_cast<std::uint64_t>(repeat) * 8);
        }
    if (damagedAt >= layout.dataBegin && damagedAt < static_cast<std::int64_t>(end))
        firstSign = std::min(firstSign, chain.mcuAt(toData(damagedAt) * 8 + 64) + 1);
    firstSign = std::min(firstSign, n);

    // How far an MCU is from continuing the picture: the mean difference
    // between its top edge and the bottom edge of the MCU `above` it (MCUs
    // of the chain), or between its left edge and the right edge of the
    // MCU `left` of it.
    const auto blockOf = [&](std::int64_t mcu, const Component &c, int y, int x) -> const Block & {
        return chain.blocks[static_cast<std::size_t>(mcu * scan.blocks + c.base + y * c.h + x)];
    };
    const auto level = [&](const Block &b, const Component &c) { return b.dc * c.quant[0] / 8.0; };
    const auto below = [&](std::int64_t mcu, std::int64_t above) {
        double sum = 0;
        int count = 0;
        for (const Component &c : scan.components)
            for (int x = 0; x < c.h; ++x, ++count) {
                const Block &b = blockOf(mcu, c, 0, x), &a = blockOf(above, c, c.v - 1, x);
                sum += std::abs(level(b, c) + b.top - level(a, c) - a.bottom);
            }
        return sum / count;
    };
    const auto beside = [&](std::int64_t mcu, std::int64_t left) {
        double sum = 0;
        int count = 0;
        for (const Component &c : scan.components)
            for (int y = 0; y < c.v; ++y, ++count) {
                const Block &b = blockOf(mcu, c, y, 0), &a = blockOf(left, c, y, c.h - 1);
                sum += std::abs(level(b, c) + b.left - level(a, c) - a.right);
            }
        return sum / count;
    };
    std::vector<double> seams;
    for (std::int64_t i = w; i < n; i += std::max<std::int64_t>(1, n / 4096))
        seams.push_back(below(i, i - w));
    const double limit = 4 * median(seams) + 4;

    // Where the damage begins. From there on, the MCUs of a row no longer
    // continue those above them: the damaged ones, and after them the rest
    // of that row and the next row up to the same column, which hold the
    // data after the damage at another DC level or shifted sideways. That
    // stretch of one row's length is looked for not far before the first
    // sign, or in the whole picture when there is none. An edge across the
    // picture breaks from the row above too, but along one row alone: both
    // parts of the stretch must break.
    std::vector<double> sums(static_cast<std::size_t>(n) + 1, 0);
    for (std::int64_t j = 0; j < n; ++j)
        sums[static_cast<std::size_t>(j) + 1] =
            sums[static_cast<std::size_t>(j)] + (j >= w ? below(j, j - w) : 0);
    const auto meanOf = [&](std::int64_t begin, std::int64_t end) {
        end = std::min(end, n);
        return end > begin
                   ? (sums[static_cast<std::size_t>(end)] - sums[static_cast<std::size_t>(begin)]) /
                         static_cast<double>(end - begin)
                   : 0.0;
    };
    const bool hasSign = firstSign < n;
    std::int64_t from = firstSign;
    if (hasSign) {
        double best = limit;
        for (std::int64_t i = std::max(w, firstSign - 3 * w); i <= std::min(firstSign, n - 1);
             ++i) {
            const double score = meanOf(i, i + w);
            if (score <= best)
                continue;
            const std::int64_t rowEnd = (i / w + 1) * w;
            if (i % w != 0 && rowEnd < n &&
                (meanOf(i, rowEnd) <= limit || meanOf(rowEnd, i + w) <= limit))
                continue;
            best = score;
            from = i;
        }
    } else {
        // Without a sign in the data, only the step the damage leaves in
        // each component's DC level tells it from the picture's own edges:
        // both parts of the stretch rise or fall by the same step.
        const auto step = [&](std::int64_t begin, std::int64_t end, const Component &c) {
            std::vector<double> rises;
            for (std::int64_t j = begin; j < end; ++j)
                for (int x = 0; x < c.h; ++x) {
                    const Block &b = blockOf(j, c, 0, x), &a = blockOf(j - w, c, c.v - 1, x);
                    rises.push_back(level(b, c) + b.top - level(a, c) - a.bottom);
                }
            return median(std::move(rises));
        };
        double best = shift != 0 ? limit / 2 : limit;
        for (std::int64_t i = w + 1; i + w < n; ++i) {
            const std::int64_t rowEnd = (i / w + 1) * w;
            if (i % w == 0 || meanOf(i, i + w) <= limit / 2)
                continue;
            double score = 0;
            for (const Component &c : scan.components) {
                const double first = step(i, rowEnd, c), second = step(rowEnd, i + w, c);
                if (first * second > 0)
                    score += std::min(std::abs(first), std::abs(second));
            }
            if (score > best) {
                best = score;
                from = i;
            }
        }
        // Data that end out of step with the picture say bytes went missing
        // or came in: where no step shows, the stretch that breaks from the
        // rows above most against the rows around it.
        double contrast = 1.5;
        for (std::int64_t i = 2 * w + 1; from >= n - 1 && shift != 0 && i + 2 * w < n; ++i) {
            const std::int64_t rowEnd = (i / w + 1) * w;
            if (i % w == 0)
                continue;
            const double weaker = std::min(meanOf(i, rowEnd), meanOf(rowEnd, i + w));
            const double around = std::max(meanOf(i - w, i), meanOf(i + w, i + 2 * w));
            if (weaker > limit / 2 && weaker > contrast * around) {
                contrast = weaker / around;
                from = i;
            }
        }
    }
    if (from >= n)
        return std::nullopt; // nothing this reading can place

    // Where the data hold together again: the first MCU after every sign
    // from which the MCUs continue one another, across and down.
    const auto holds = [&](std::int64_t j) {
        for (std::int64_t k = j; k < std::min(n, j + 4); ++k) {
            if (k + 1 < n && (k + 1) % w != 0 && beside(k + 1, k) > limit)
                return false;
            if (k + w < n && below(k + w, k) > limit)
                return false;
        }
        return true;
    };
    std::int64_t resumed = std::max<std::int64_t>(from + 1, 0);
    while (resumed < n && chain.at[static_cast<std::size_t>(resumed)] < signsEnd)
        ++resumed;
    while (resumed < n && !holds(resumed))
        ++resumed;
    if (resumed - shift <= 0 || resumed >= n)
        resumed = n; // nothing after the damage is placed

    Resynced out;
    out.shift = shift;
    out.lost.assign(static_cast<std::size_t>(total), false);
    // Picture MCU p takes chain MCU p before the damage and p + shift after.
    const std::int64_t keptBefore = std::min(from, total);
    const std::int64_t afterFrom = std::max(keptBefore, resumed - shift);
    for (std::int64_t p = keptBefore; p < std::min(afterFrom, total); ++p)
        out.lost[static_cast<std::size_t>(p)] = true;

    // Each component's DC level after the damage: where the data after it
    // repeat MCUs before it, their levels agree; else the top edges of the
    // first blocks after the lost ones continue the bottom edges of the
    // nearest blocks above them, in the columns where the gap is narrowest.
    const auto placed = [&](const Component &c, std::int64_t row,
                            std::int64_t column) -> const Block * {
        const std::int64_t p = row / c.v * w + column / c.h;
        const std::int64_t source = p < keptBefore ? p : p >= afterFrom ? p + shift : -1;
        if (row < 0 || p >= total || source < 0 || source >= n)
            return nullptr;
        return &blockOf(source, c, static_cast<int>(row % c.v), static_cast<int>(column % c.h));
    };
    std::vector<double> offsets(scan.components.size(), 0);
    for (std::size_t ci = 0; ci < scan.components.size() && afterFrom < total; ++ci) {
        const Component &c = scan.components[ci];
        std::vector<double> same;
        std::vector<Reading> across;
        for (std::int64_t p = std::max<std::int64_t>(0, resumed - shift); p < keptBefore; ++p)
            for (int b = 0; b < c.h * c.v; ++b)
                same.push_back(blockOf(p, c, b / c.h, b % c.h).dc -
                               blockOf(p + shift, c, b / c.h, b % c.h).dc);
        const std::int64_t lastRow = keptBefore / w, firstRow = afterFrom / w;
        for (std::int64_t column = 0; column < w * c.h; ++column) {
            const std::int64_t mcuColumn = column / c.h;
            const std::int64_t above =
                (mcuColumn < keptBefore % w ? lastRow + 1 : lastRow) * c.v - 1;
            const std::int64_t below = (mcuColumn < afterFrom % w ? firstRow + 1 : firstRow) * c.v;
            const Block *a = placed(c, above, column), *b = placed(c, below, column);
            if (a == nullptr || b == nullptr)
                continue;
            // Two readings of each column: its edge rows nearest the gap
            // differ by the step alone (plain), or the levels above and
            // below, drawn on by their slopes, meet in the middle (sloped).
            const double plain = level(*a, c) + a->bottom - level(*b, c) - b->top;
            std::optional<double> sloped;
            const std::int64_t reach = std::min<std::int64_t>(4, above);
            const Block *a2 = placed(c, above - reach, column),
                        *b2 = placed(c, below + reach, column);
            if (reach > 0 && a2 != nullptr && b2 != nullptr) {
                const double pixels = static_cast<double>(8 * (below - above - 1) + 1);
                const double upSlope = (level(*a, c) - level(*a2, c)) / (8.0 * reach);
                const double downSlope = (level(*b2, c) - level(*b, c)) / (8.0 * reach);
                sloped = plain + (upSlope + downSlope) * pixels / 2;
            }
            across.push_back(
                {static_cast<double>(below - above), plain * 8 / c.quant[0],
                 sloped ? std::optional<double>(*sloped * 8 / c.quant[0]) : std::nullopt});
        }
        offsets[ci] = same.size() >= 4 ? median(same) : narrowest(across);
        offsets[ci] = std::round(offsets[ci]);
    }

    // The MCUs written into the picture's coefficients: decoded again from
    // where each begins, their DC levels from the chain.
    // Those before the damage that libjpeg read whole (to `readTo`) it
    // decoded as this reading does.
    const std::uint64_t readWhole =
        readTo > layout.dataBegin ? toData(readTo) * 8 : std::uint64_t{0};
    std::vector<JCOEF> scratch(static_cast<std::size_t>(scan.blocks) * 64);
    std::vector<int> dc(static_cast<std::size_t>(scan.blocks));
    for (std::int64_t p = 0; p < total; ++p) {
        if (out.lost[static_cast<std::size_t>(p)])
            continue;
        if (p + 1 < keptBefore && chain.at[static_cast<std::size_t>(p) + 1] + 64 <= readWhole)
            continue;
        const std::int64_t source = p < keptBefore ? p : p + shift;
        if (source < 0 || source >= n) {
            out.lost[static_cast<std::size_t>(p)] = true;
            continue;
        }
        const std::int64_t keptAt = source - chain.keptFrom;
        const JCOEF *coefficientsOf = scratch.data();
        if (chain.keptFrom >= 0 && keptAt >= 0 &&
            (keptAt + 1) * scan.blocks * 64 <= static_cast<std::int64_t>(chain.kept.size())) {
            coefficientsOf = chain.kept.data() + keptAt * scan.blocks * 64;
        } else {
            std::uint64_t at = chain.at[static_cast<std::size_t>(source)];
            scan.mcu(bits, at, scratch.data(), dc.data());
        }
        for (std::size_t ci = 0; ci < scan.components.size(); ++ci) {
            const Component &c = scan.components[ci];
            const jpeg_component_info &info = in->comp_info[c.index];
            const auto rows =
                static_cast<std::int64_t>((info.height_in_blocks + info.v_samp_factor - 1) /
                                          info.v_samp_factor * info.v_samp_factor);
            const auto columns =
                static_cast<std::int64_t>((info.width_in_blocks + info.h_samp_factor - 1) /
                                          info.h_samp_factor * info.h_samp_factor);
            const std::int64_t row0 = p / w * c.v, column0 = p % w * c.h;
            for (int y = 0; y < c.v && row0 + y < rows; ++y) {
                JBLOCKARRAY into = (*in->mem->access_virt_barray)(
                    reinterpret_cast<j_common_ptr>(in), coefficients[c.index],
                    static_cast<JDIMENSION>(row0 + y), 1, TRUE);
                for (int x = 0; x < c.h && column0 + x < columns; ++x) {
                    const int b = c.base + y * c.h + x;
                    JCOEF *block = into[0][column0 + x];
                    std::copy_n(coefficientsOf + b * 64, 64, block);
                    const double level =
                        blockOf(source, c, y, x).dc + (p < keptBefore ? 0 : offsets[ci]);
                    block[0] = static_cast<JCOEF>(std::clamp(level, -2047.0, 2047.0));
                }
            }
        }
    }
    return out;
}

} // namespace mendora::repair::detail
