// WAVE files whose RIFF header is lost (zeroed or overwritten): what the
// header said is read back from what survives of it, else from the samples
// themselves, and a new header is written before them. The samples and the
// chunks after them (tags) are copied as they are.
#include "mediacheck/ByteSource.h"
#include "mediacheck/Bytes.h"
#include "repair/Attempt.h"
#include "repair/ByteWriting.h"
#include "repair/PcmGuess.h"
#include "repair/Repair.h"
#include "system/FileErrors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace mendora::repair::detail {

namespace {

using mediacheck::bytes::le16;
using mediacheck::bytes::le32;
using mediacheck::bytes::same;

// How far into the file what is left of a header is looked for, and how
// many bytes of samples the format is guessed from.
constexpr std::int64_t kHeaderSearch = 64 * 1024;
constexpr std::size_t kSampleWindow = 1024 * 1024;
constexpr std::size_t kCopyChunk = 1024 * 1024;

bool plausible(const PcmFormat &f) {
    return (f.tag == 1 || f.tag == 3) && f.channels >= 1 && f.channels <= 8 && f.rate >= 1000 &&
           f.rate <= 768000 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
}

// A "fmt " chunk that survived, at any place in `head`.
std::optional<PcmFormat> survivingFormat(const std::vector<unsigned char> &head) {
    for (std::size_t i = 0; i + 24 <= head.size(); ++i) {
        const unsigned char *p = head.data() + i;
        if (!same(p, "fmt ", 4))
            continue;
        const std::uint32_t size = le32(p + 4);
        if (size != 16 && size != 18 && size != 40)
            continue;
        PcmFormat f;
        f.tag = static_cast<int>(le16(p + 8));
        if (f.tag == 0xfffe && i + 8 + 40 <= head.size())
            f.tag = static_cast<int>(le16(p + 8 + 24)); // the extensible format's sub-format
        f.channels = static_cast<int>(le16(p + 10));
        f.rate = static_cast<int>(le32(p + 12));
        f.bits = static_cast<int>(le16(p + 22));
        if (plausible(f) && le16(p + 20) == static_cast<std::uint32_t>(f.blockAlign()))
            return f;
    }
    return std::nullopt;
}

// The sample at `p` as a signed number, for `bits` bits (8-bit samples are
// unsigned, the rest little-endian signed integers).
double sampleAt(const unsigned char *p, int bits) {
    switch (bits) {
    case 8:
        return static_cast<double>(p[0]) - 128.0;
    case 16:
        return static_cast<std::int16_t>(le16(p));
    case 24:
        return static_cast<double>(static_cast<std::int32_t>(le32(p - 1) & 0xffffff00u) / 256);
    default:
        return static_cast<std::int32_t>(le32(p));
    }
}

// How rough the samples are when read as `f` from byte `phase` on: the mean
// step from each sample to the channel's next one, against the samples' mean
// size. Sound is smooth when it is read the way it was written. For two
// channels, `closeness` is the mean difference between them against that
// step: near 0 when both carry the same sound.
double roughness(const std::vector<unsigned char> &s, const PcmFormat &f, std::size_t phase,
                 double &closeness) {
    const std::size_t width = static_cast<std::size_t>(f.bits / 8);
    const std::size_t block = static_cast<std::size_t>(f.blockAlign());
    double steps = 0, level = 0, apart = 0;
    std::size_t n = 0;
    for (std::size_t at = phase + (f.bits == 24 ? block : 0); at + 2 * block <= s.size();
         at += block) {
        for (int c = 0; c < f.channels; ++c) {
            const unsigned char *p = s.data() + at + static_cast<std::size_t>(c) * width;
            const double x = sampleAt(p, f.bits), next = sampleAt(p + block, f.bits);
            steps += std::abs(next - x);
            level += std::abs(x);
            ++n;
        }
        if (f.channels == 2)
            apart +=
                std::abs(sampleAt(s.data() + at, f.bits) - sampleAt(s.data() + at + width, f.bits));
    }
    closeness = steps > 0 ? apart * f.channels / steps : 1;
    // Silence is smooth whatever it is read as.
    return n > 0 && level > 0 ? steps / level : 1e9;
}

// The format and alignment that the samples read smoothest as. A reading
// must be clearly smoother than 16-bit stereo, the most common format, to
// win over it: noise reads as rough every way. A mono reading of stereo with
// the same sound on both channels is as smooth as the stereo one, so two
// channels that hardly differ count for stereo.
} // namespace

PcmGuess guessPcm(const std::vector<unsigned char> &window) {
    static const std::array<std::pair<int, int>, 6> kCandidates = {
        {{16, 2}, {16, 1}, {24, 2}, {24, 1}, {8, 1}, {8, 2}}};
    // Two channels that carry the very same samples (mono recorded as
    // stereo) read as mono just as smoothly, every other step being none:
    // where a stereo reading finds its channels the same, they are two.
    const auto sameChannels = [&](int bits) {
        PcmFormat f;
        f.bits = bits;
        f.channels = 2;
        for (std::size_t phase = 0; phase < static_cast<std::size_t>(f.blockAlign()); ++phase) {
            double closeness = 1;
            if (roughness(window, f, phase, closeness) < 1e8 && closeness < 0.02)
                return true;
        }
        return false;
    };
    PcmGuess best;
    double bestScore = 1e18, common = 1e18;
    std::size_t commonPhase = 0;
    for (const auto &[bits, channels] : kCandidates) {
        PcmFormat f;
        f.bits = bits;
        f.channels = channels;
        if (channels == 1 && sameChannels(bits))
            continue;
        // Frames may begin at any byte of a frame: a stereo reading that
        // begins at the right channel pairs each sample with the next frame's.
        for (std::size_t phase = 0; phase < static_cast<std::size_t>(f.blockAlign()); ++phase) {
            double closeness = 1;
            double score = roughness(window, f, phase, closeness);
            if (channels == 2 && closeness < 0.25)
                score *= 0.5;
            if (bits == 16 && channels == 2 && score < common) {
                common = score;
                commonPhase = phase;
            }
            if (score < bestScore) {
                bestScore = score;
                best.format = f;
                best.phase = phase;
            }
        }
    }
    if (!(bestScore < 0.75 * common)) {
        best.format = PcmFormat{};
        best.phase = commonPhase;
    }
    return best;
}

namespace {

// Where a chain of RIFF chunks (tags and the like, as writers put after the
// samples) begins that reaches exactly to the end of the file; `size` if none.
std::int64_t trailingChunks(mediacheck::ByteSource &source, std::int64_t from) {
    static const char *const kIds[] = {"LIST", "id3 ", "ID3 ", "bext", "cue ",
                                       "smpl", "JUNK", "PAD ", "iXML", "_PMX"};
    const std::int64_t size = source.size();
    const std::int64_t begin = std::max(from, size - kHeaderSearch);
    std::vector<unsigned char> tail(static_cast<std::size_t>(size - begin));
    if (tail.empty() ||
        source.read(begin, tail.data(), tail.size()) != static_cast<std::int64_t>(tail.size()))
        return size;
    for (std::size_t i = 0; i + 8 <= tail.size(); ++i) {
        const unsigned char *p = tail.data() + i;
        if (std::none_of(std::begin(kIds), std::end(kIds),
                         [&](const char *id) { return same(p, id, 4); }))
            continue;
        // The chunks from here must follow each other to the end.
        std::size_t at = i;
        while (at + 8 <= tail.size()) {
            const std::uint64_t length = le32(tail.data() + at + 4);
            const std::uint64_t next = at + 8 + length + (length & 1);
            if (next > tail.size() + 1)
                break;
            at = static_cast<std::size_t>(std::min<std::uint64_t>(next, tail.size()));
        }
        if (at == tail.size())
            return begin + static_cast<std::int64_t>(i);
    }
    return size;
}

} // namespace

bool waveWithoutHeader(mediacheck::ByteSource &source) {
    unsigned char head[12] = {};
    if (source.read(0, head, sizeof head) != 12)
        return false;
    return !((same(head, "RIFF", 4) || same(head, "RF64", 4)) && same(head + 8, "WAVE", 4));
}

Attempt rebuildWave(const Original &original, files::NewFile &out) {
    Attempt attempt;
    attempt.action = "header rebuilt";
    mediacheck::ByteSource *const source = &original.bytes;
    const std::atomic<bool> *const cancel = original.cancel;
    const std::int64_t size = source->size();
    std::vector<unsigned char> head(static_cast<std::size_t>(std::min(size, kHeaderSearch)));
    if (source->read(0, head.data(), head.size()) < 0) {
        attempt.failure = systemErrorText(source->error());
        return attempt;
    }
    // Where the samples begin: after a "data" chunk header that survived,
    // else after the bytes that the damage zeroed.
    std::int64_t start = -1, declaredEnd = -1;
    for (std::size_t i = 0; i + 8 <= head.size(); ++i)
        if (same(head.data() + i, "data", 4)) {
            start = static_cast<std::int64_t>(i) + 8;
            const std::int64_t length = le32(head.data() + i + 4);
            if (length > 0 && start + length <= size)
                declaredEnd = start + length;
            break;
        }
    const std::int64_t zeroed = static_cast<std::int64_t>(
        std::find_if(head.begin(), head.end(), [](unsigned char c) { return c != 0; }) -
        head.begin());
    if (start < 0)
        start = zeroed;
    // The samples end where the data chunk said, else where the chunks that
    // writers put after them (tags) begin.
    const std::int64_t end = declaredEnd > 0 ? declaredEnd : trailingChunks(*source, start);
    const std::int64_t tags = declaredEnd > 0 ? trailingChunks(*source, declaredEnd) : end;
    if (end - start < 64) {
        attempt.failure = "no samples are left";
        return attempt;
    }
    std::vector<unsigned char> window(
        static_cast<std::size_t>(std::min<std::int64_t>(end - start, kSampleWindow)));
    if (source->read(start, window.data(), window.size()) < 0) {
        attempt.failure = systemErrorText(source->error());
        return attempt;
    }
    PcmGuess guess;
    if (const auto known = survivingFormat(head)) {
        guess.format = *known;
        guess.formatKnown = true;
    } else {
        guess = guessPcm(window);
    }
    PcmFormat &f = guess.format;
    // Without a surviving data chunk header, the frames begin at the phase
    // the samples read smoothest at.
    if (declaredEnd < 0 && !guess.formatKnown)
        start += static_cast<std::int64_t>(guess.phase);
    const std::int64_t block = f.blockAlign();
    // The samples do not tell their rate; a length of whole tenths of a
    // second at one of the usual rates does (the commonest first). Samples
    // of silence right after a lost header look like more of it: where the
    // zeros may have begun the samples (after the usual 44 bytes of header
    // or more), the start that gives such a length is taken.
    bool rateFromLength = false;
    if (!guess.formatKnown) {
        // A data chunk header that survived says where the samples begin.
        const std::int64_t earliest = declaredEnd < 0 ? 44 : start;
        // By whole samples: which channel comes first the samples seldom tell.
        for (std::int64_t from = start;
             from >= earliest && !rateFromLength && start - from < 64 * block; from -= f.bits / 8) {
            const std::int64_t frames = (end - from) / block;
            if ((end - from) % block != 0 || frames <= 0)
                continue;
            for (const int rate :
                 {44100, 48000, 32000, 22050, 96000, 88200, 24000, 16000, 11025, 8000})
                if (frames % (rate / 10) == 0) {
                    f.rate = rate;
                    start = from;
                    rateFromLength = true;
                    break;
                }
        }
    }
    const std::int64_t dataLength = (end - start) / block * block;

    std::string header(44, '\0');
    std::memcpy(header.data(), "RIFF", 4);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putLe32(header, 16, 16);
    putLe16(header, 20, static_cast<std::uint32_t>(f.tag));
    putLe16(header, 22, static_cast<std::uint32_t>(f.channels));
    putLe32(header, 24, static_cast<std::uint32_t>(f.rate));
    putLe32(header, 28, static_cast<std::uint32_t>(f.rate * block));
    putLe16(header, 32, static_cast<std::uint32_t>(block));
    putLe16(header, 34, static_cast<std::uint32_t>(f.bits));
    std::memcpy(header.data() + 36, "data", 4);
    putLe32(header, 40,
            static_cast<std::uint32_t>(std::min<std::int64_t>(dataLength, 0xffffffffLL)));

    // The samples, then the chunks that followed them, copied as they are.
    const std::int64_t tagsLength = size - tags;
    const std::int64_t pad = dataLength & 1;
    const std::int64_t riffLength = 4 + 24 + 8 + dataLength + pad + tagsLength;
    putLe32(header, 4,
            static_cast<std::uint32_t>(std::min<std::int64_t>(riffLength, 0xffffffffLL)));
    if (const int e = out.writeAt(0, header.data(), header.size())) {
        attempt.failure = systemErrorText(e);
        return attempt;
    }
    std::vector<unsigned char> chunk(kCopyChunk);
    std::int64_t written = static_cast<std::int64_t>(header.size());
    const auto copy = [&](std::int64_t from, std::int64_t length) {
        while (length > 0) {
            if (cancel && cancel->load()) {
                attempt.cancelled = true;
                return false;
            }
            const auto n = static_cast<std::size_t>(std::min<std::int64_t>(length, kCopyChunk));
            if (source->read(from, chunk.data(), n) != static_cast<std::int64_t>(n)) {
                attempt.failure = systemErrorText(source->error() ? source->error() : EIO);
                return false;
            }
            if (const int e = out.writeAt(written, chunk.data(), n)) {
                attempt.failure = systemErrorText(e);
                return false;
            }
            from += static_cast<std::int64_t>(n);
            written += static_cast<std::int64_t>(n);
            length -= static_cast<std::int64_t>(n);
        }
        return true;
    };
    if (!copy(start, dataLength))
        return attempt;
    if (pad) {
        const unsigned char zero = 0;
        if (const int e = out.writeAt(written++, &zero, 1)) {
            attempt.failure = systemErrorText(e);
            return attempt;
        }
    }
    if (tagsLength > 0 && !copy(tags, tagsLength))
        return attempt;
    if (const int e = out.flush()) {
        attempt.failure = systemErrorText(e);
        return attempt;
    }
    attempt.written = true;
    const std::int64_t lost = size - dataLength - tagsLength;
    attempt.keptPercent = static_cast<int>(
        std::min<std::int64_t>(100, dataLength * 100 / std::max<std::int64_t>(1, end - start)));
    attempt.details = "a new header for " + std::to_string(dataLength / block) + " frames of " +
                      std::to_string(f.channels) + " channel" + (f.channels > 1 ? "s" : "") + ", " +
                      std::to_string(f.bits) + " bits";
    if (guess.formatKnown)
        attempt.details +=
            ", " + std::to_string(f.rate) + " Hz, as what was left of the old one says";
    else if (rateFromLength)
        attempt.details += " (as the samples read), " + std::to_string(f.rate) +
                           " Hz (the samples' length is whole tenths of a second at that rate)";
    else
        attempt.details += " (as the samples read), " + std::to_string(f.rate) +
                           " Hz assumed: the rate is not in the samples";
    attempt.details += "; " + std::to_string(lost) +
                       " bytes before the samples left out (what is left of the old header, and "
                       "what the damage spoilt with it)";
    return attempt;
}

} // namespace mendora::repair::detail
