/*
 * Decodes a VP8 key frame's first partition (the header, then each macroblock's segment, skip flag
 * and modes) with one boolean decoder, and its DCT token partitions with one decoder each. It does
 * this only to count how many bytes each decoder consumes. Token decoders are picked per
 * macroblock row. Non-zero flags kept above and to the left of each block choose each block's
 * token context, so modes and tokens must be read in the frame's own macroblock order. Each
 * decoder's byte count is then compared with its partition's length, and the first mismatch is
 * returned as a Break.
 */
#include "mediacheck/Vp8Partitions.h"

#include "mediacheck/Vp8Tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace mendora::mediacheck::vp8 {

namespace {

// How far the end of a partition's last symbol may lie from the end of its
// bytes: encoders flush a few bytes of padding (libwebp one or two,
// libvpx four), and the decoder holds two bytes ahead.
constexpr std::ptrdiff_t kFlushBytes = 8;
// The constructor takes two bytes before any bit is read, so a decoder that used exactly its data
// can still count up to two bytes past its end.
constexpr std::ptrdiff_t kReadAhead = 2;

// The boolean entropy decoder: a two-byte window, bytes past the end read as
// zeros. It counts the bytes it took.
class BoolDecoder {
public:
    // Loads the first two bytes into value_, high byte first. taken() is already 2 after
    // construction, even for n of 0 or 1, whose missing bytes read as zero.
    BoolDecoder(const std::uint8_t *p, std::size_t n) : p_(p), n_(n) {
        value_ = next() << 8;
        value_ |= next();
    }

    int bit(int probability) {
        // With range_ 255 and probability 128, split = 1 + (254*128 >> 8) = 128, so a value_ of
        // 128<<8 or more decodes a 1.
        const unsigned split = 1 + (((range_ - 1) * unsigned(probability)) >> 8);
        const unsigned big = split << 8;
        int b = 0;
        if (value_ >= big) {
            range_ -= split;
            value_ -= big;
            b = 1;
        } else {
            range_ = split;
        }
        // Renormalises so range_ stays in 128..255. Every eighth shift pulls the next byte into
        // the low end of value_, which is how taken() follows the bits consumed.
        while (range_ < 128) {
            value_ <<= 1;
            range_ <<= 1;
            if (++bits_ == 8) {
                bits_ = 0;
                value_ |= next();
            }
        }
        return b;
    }
    // Reads n bits at even odds, most significant first; n of 0 gives 0.
    unsigned literal(int n) {
        unsigned v = 0;
        while (n-- > 0)
            v = v << 1 | unsigned(bit(128));
        return v;
    }
    // A flag, then (when set) a magnitude of n bits and its sign.
    void optionalSigned(int n) {
        // The value is read only to move the decoder past it.
        if (bit(128)) {
            literal(n);
            bit(128);
        }
    }
    // A tree's leaf: entries above zero are the next pair's index, the
    // others a leaf's value negated.
    int tree(const int *t, const std::uint8_t *probabilities, int start = 0) {
        int i = start;
        // Each step reads a bit at the probability of node pair i>>1 and follows entry i or i+1.
        // `start` lets a caller enter partway down the tree.
        while ((i = t[i + bit(probabilities[i >> 1])]) > 0) {
        }
        return -i;
    }
    // How many bytes it took, counting those past the end.
    std::size_t taken() const { return taken_; }
    std::size_t size() const { return n_; }

private:
    unsigned next() {
        ++taken_;
        // Past n it yields zeros but still counts, so taken() can exceed size().
        return pos_ < n_ ? p_[pos_++] : 0u;
    }

    const std::uint8_t *p_;
    std::size_t n_;
    std::size_t pos_ = 0;
    std::size_t taken_ = 0;
    unsigned value_ = 0;
    unsigned range_ = 255;
    int bits_ = 0;
};

using CoeffProbabilities = std::uint8_t[4][8][3][11];

// One block's tokens from position `first` on; whether any came before its
// end of block.
bool blockTokens(BoolDecoder &d, const CoeffProbabilities &p, int type, int first, int context) {
    int i = first;
    int start = 0;
    while (i < 16) {
        // kCoeffBands maps the coefficient position to a probability band. context is 0, 1 or 2,
        // from the neighbours' flags or the previous token.
        const int token = d.tree(kCoeffTree, p[type][kCoeffBands[i]][context], start);
        if (token == dct_eob)
            break;
        if (token == DCT_0) {
            context = 0;
            start = 2; // no end of block straight after a zero
        } else {
            // Category tokens carry extra bits, each read at its own probability from the
            // zero-terminated kPcat row; their values are dropped.
            if (token >= dct_cat1 && token <= dct_cat6)
                for (const std::uint8_t *b = kPcat[std::size_t(token - dct_cat1)]; *b; ++b)
                    d.bit(*b);
            d.bit(128); // its sign
            // This sets the next coefficient's context: 1 after a one, 2 after anything larger.
            context = token == DCT_1 ? 1 : 2;
            start = 0;
        }
        ++i;
    }
    // True when any token other than end of block was read, zeros included. For example, first 1
    // followed at once by end of block gives false.
    return i > first;
}

} // namespace

std::optional<Break> keyFrameBreak(const std::uint8_t *data, std::size_t size) {
    // Ten bytes are needed: the three-byte frame tag, the start code and two 16-bit dimension
    // fields.
    if (size < 10)
        return std::nullopt;
    const std::uint32_t tag = data[0] | data[1] << 8 | std::uint32_t(data[2]) << 16;
    // A set bit 0 in the tag marks an interframe. Those frames, and frames without the start code,
    // are not judged.
    if ((tag & 1) != 0 || data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a)
        return std::nullopt;
    // The first partition's length is the tag's upper 19 bits.
    const std::size_t firstSize = tag >> 5;
    const int width = (data[6] | data[7] << 8) & 0x3fff;
    const int height = (data[8] | data[9] << 8) & 0x3fff;
    // size - 10 cannot underflow after the first check.
    if (width == 0 || height == 0 || firstSize > size - 10)
        return std::nullopt;
    BoolDecoder modes(data + 10, firstSize);

    modes.bit(128); // colour space
    modes.bit(128); // clamping
    bool segmentMap = false;
    std::uint8_t segmentProbabilities[3] = {255, 255, 255};
    if (modes.bit(128)) {
        segmentMap = modes.bit(128) != 0;
        if (modes.bit(128)) { // segment feature data
            modes.bit(128);
            for (int i = 0; i < 4; ++i)
                modes.optionalSigned(7);
            for (int i = 0; i < 4; ++i)
                modes.optionalSigned(6);
        }
        // Only with an updated map are the three segment tree probabilities read; otherwise they
        // stay 255.
        if (segmentMap)
            for (std::uint8_t &p : segmentProbabilities)
                p = modes.bit(128) ? std::uint8_t(modes.literal(8)) : 255;
    }
    modes.literal(1 + 6 + 3); // filter type, level, sharpness
    // The && leaves the update flag unread when deltas are disabled, matching the stream's layout.
    if (modes.bit(128) && modes.bit(128)) {
        for (int i = 0; i < 8; ++i)
            modes.optionalSigned(6);
    }
    // Two bits give 1, 2, 4 or 8 token partitions.
    const int partitions = 1 << modes.literal(2);
    modes.literal(7); // the luma AC quantiser
    for (int i = 0; i < 5; ++i)
        modes.optionalSigned(4);
    modes.bit(128); // refresh entropy probabilities
    CoeffProbabilities p;
    // Starts from the default probabilities. Each of the 4*8*3*11 = 1056 entries is replaced by an
    // 8-bit value when its update bit, read at its own probability, is set.
    std::memcpy(p, kDefaultCoeffProbs, sizeof p);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 11; ++l)
                    if (modes.bit(kCoeffUpdateProbs[i][j][k][l]))
                        p[i][j][k][l] = std::uint8_t(modes.literal(8));
    // -1 means the macroblock headers carry no skip flag, so every macroblock then has tokens.
    int skipProbability = -1;
    if (modes.bit(128))
        skipProbability = int(modes.literal(8));

    // The token partitions: their sizes (three bytes each, all but the
    // last's) follow the first partition.
    std::size_t at = 10 + firstSize;
    // For example, 4 partitions need 9 bytes of sizes; the last partition runs to the end of the
    // data.
    const std::size_t sizesBytes = std::size_t(3) * std::size_t(partitions - 1);
    if (sizesBytes > size - at)
        return std::nullopt;
    std::vector<BoolDecoder> tokens;
    std::vector<std::size_t> starts;
    std::size_t from = at + sizesBytes;
    for (int i = 0; i < partitions; ++i) {
        std::size_t n = size - from;
        if (i + 1 < partitions) {
            const std::uint8_t *s = data + at + 3 * std::size_t(i);
            n = s[0] | s[1] << 8 | std::size_t(s[2]) << 16;
            // Each declared size must fit in what remains, so `from` never passes size.
            if (n > size - from)
                return std::nullopt;
        }
        starts.push_back(from);
        tokens.emplace_back(data + from, n);
        from += n;
    }

    // Macroblocks are 16 by 16, rounded up: a width of 100 gives 7 columns.
    const int columns = (width + 15) / 16;
    const int rows = (height + 15) / 16;
    // These are the subblock modes along the bottom edge of each macroblock in the row above. They
    // are the context for B_PRED subblocks below, and start as B_DC_PRED above the frame.
    std::vector<std::uint8_t> aboveModes(std::size_t(columns) * 4, B_DC_PRED);
    const std::size_t n = std::size_t(columns);
    // Non-zero flags per column: four luma, two for each chroma plane and one Y2.
    std::vector<std::uint8_t> aboveY(n * 4), aboveU(n * 2), aboveV(n * 2), aboveY2(n);
    static constexpr std::uint8_t kImplied[] = {B_DC_PRED, B_VE_PRED, B_HE_PRED, B_TM_PRED};
    for (int y = 0; y < rows; ++y) {
        std::uint8_t leftModes[4] = {B_DC_PRED, B_DC_PRED, B_DC_PRED, B_DC_PRED};
        std::uint8_t leftY[4] = {}, leftU[2] = {}, leftV[2] = {}, leftY2 = 0;
        // Row y uses partition y mod partitions; the mask works because partitions is a power of
        // two. For example, row 5 with 4 partitions uses partition 1.
        BoolDecoder &t = tokens[std::size_t(y) & std::size_t(partitions - 1)];
        for (int x = 0; x < columns; ++x) {
            if (segmentMap)
                modes.tree(kMbSegmentTree, segmentProbabilities);
            const bool skip = skipProbability >= 0 && modes.bit(skipProbability);
            const int luma = modes.tree(kKfYmodeTree, kKfYmodeProbs);
            std::uint8_t *above = &aboveModes[std::size_t(x) * 4];
            // Each of the 16 subblock modes is read with probabilities chosen by the modes above
            // and to its left. It then becomes the context for the subblocks below it and to its
            // right.
            if (luma == B_PRED) {
                for (int by = 0; by < 4; ++by)
                    for (int bx = 0; bx < 4; ++bx) {
                        const int m =
                            modes.tree(kBmodeTree, kKfBmodeProbs[above[bx]][leftModes[by]]);
                        above[bx] = leftModes[by] = std::uint8_t(m);
                    }
            } else {
                // Any other luma mode implies one subblock mode for all four edges, which later
                // B_PRED neighbours read as context.
                std::fill_n(above, 4, kImplied[luma]);
                std::fill_n(leftModes, 4, kImplied[luma]);
            }
            modes.tree(kUvModeTree, kKfUvModeProbs);

            std::uint8_t *aY = &aboveY[std::size_t(x) * 4];
            std::uint8_t *aU = &aboveU[std::size_t(x) * 2];
            std::uint8_t *aV = &aboveV[std::size_t(x) * 2];
            // A skipped macroblock has no tokens, and its edges count as all-zero. A B_PRED
            // macroblock has no Y2 block, so its Y2 flags stay as they were.
            if (skip) {
                std::fill_n(aY, 4, 0);
                std::fill_n(leftY, 4, 0);
                std::fill_n(aU, 2, 0);
                std::fill_n(aV, 2, 0);
                std::fill_n(leftU, 2, 0);
                std::fill_n(leftV, 2, 0);
                if (luma != B_PRED)
                    aboveY2[std::size_t(x)] = leftY2 = 0;
                continue;
            }
            // Without B_PRED, a Y2 block (type 1) comes first and the luma blocks start at
            // position 1 as type 0. With B_PRED they are type 3 from position 0.
            int first = 0;
            int lumaType = 3;
            if (luma != B_PRED) {
                const bool nz = blockTokens(t, p, 1, 0, aboveY2[std::size_t(x)] + leftY2);
                aboveY2[std::size_t(x)] = leftY2 = nz;
                first = 1;
                lumaType = 0;
            }
            // The context is the sum of the above and left flags, 0 to 2.
            for (int by = 0; by < 4; ++by)
                for (int bx = 0; bx < 4; ++bx)
                    aY[bx] = leftY[by] = blockTokens(t, p, lumaType, first, aY[bx] + leftY[by]);
            for (int by = 0; by < 2; ++by)
                for (int bx = 0; bx < 2; ++bx)
                    aU[bx] = leftU[by] = blockTokens(t, p, 2, 0, aU[bx] + leftU[by]);
            for (int by = 0; by < 2; ++by)
                for (int bx = 0; bx < 2; ++bx)
                    aV[bx] = leftV[by] = blockTokens(t, p, 2, 0, aV[bx] + leftV[by]);
        }
    }

    // For example, with size 100, taking 103 bytes fails (left -3) and taking 92 passes (left 8).
    const auto ends = [](const BoolDecoder &d) {
        const std::ptrdiff_t left = std::ptrdiff_t(d.size()) - std::ptrdiff_t(d.taken());
        return left >= -kReadAhead && left <= kFlushBytes;
    };
    const auto words = [](const BoolDecoder &d) {
        const std::ptrdiff_t left = std::ptrdiff_t(d.size()) - std::ptrdiff_t(d.taken());
        if (left > 0)
            return "its last block ends " + std::to_string(left) + " bytes before its data do";
        return std::string("its blocks run past the end of its data");
    };
    // The modes partition is checked first and reported at offset 10, where it begins; token
    // partitions are numbered from 1.
    if (!ends(modes))
        return Break{0, 10, "the macroblocks' modes: " + words(modes)};
    for (int i = 0; i < partitions; ++i)
        if (!ends(tokens[std::size_t(i)]))
            return Break{i + 1, starts[std::size_t(i)],
                         "token partition " + std::to_string(i + 1) + ": " +
                             words(tokens[std::size_t(i)])};
    return std::nullopt;
}

} // namespace mendora::mediacheck::vp8
