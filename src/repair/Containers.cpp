#include "repair/Containers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace mendora::repair::detail {

namespace {

struct Family {
    const char *extensions; // between blanks
    const char *name;       // as the details say it
    const char *demuxer;    // FFmpeg's demuxer of it
};

constexpr Family kFamilies[] = {
    {" avi ", "AVI", "avi"},
    {" wmv wm asf wma ", "ASF", "asf"},
    {" rm rmvb ra ", "RealMedia", "rm"},
};

const Family *familyOf(const std::string &path) {
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos)
        return nullptr;
    std::string extension = " " + path.substr(dot + 1) + " ";
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Family &f : kFamilies)
        if (std::string(f.extensions).find(extension) != std::string::npos)
            return &f;
    return nullptr;
}

// The bytes of `from`, with each patch's bytes read in place of the
// original's where it lies.
class PatchedSource final : public mediacheck::ByteSource {
public:
    using Patch = std::pair<std::int64_t, std::string>;
    PatchedSource(mediacheck::ByteSource &from, std::vector<Patch> patches)
        : from_(from), patches_(std::move(patches)) {}
    std::int64_t size() const override { return from_.size(); }
    int error() const override { return from_.error(); }
    std::int64_t read(std::int64_t offset, void *out, std::size_t n) override {
        const std::int64_t got = from_.read(offset, out, n);
        for (const auto &[at, bytes] : patches_) {
            const std::int64_t begin = std::max(offset, at);
            const std::int64_t end =
                std::min(offset + std::max<std::int64_t>(got, 0), at + std::int64_t(bytes.size()));
            if (begin < end)
                std::memcpy(static_cast<char *>(out) + (begin - offset),
                            bytes.data() + (begin - at), std::size_t(end - begin));
        }
        return got;
    }

private:
    mediacheck::ByteSource &from_;
    std::vector<Patch> patches_;
};

} // namespace

std::unique_ptr<mediacheck::ByteSource> readableAcrossDamage(mediacheck::ByteSource &bytes,
                                                             const mediacheck::DamageMap &damage) {
    unsigned char head[4] = {};
    if (bytes.read(0, head, 4) != 4 || std::memcmp(head, "\x1A\x45\xDF\xA3", 4) != 0)
        return nullptr;
    std::vector<PatchedSource::Patch> patches;
    for (const mediacheck::Damage &d : damage.stretches) {
        const std::int64_t length = d.bytes.end - d.bytes.begin;
        unsigned char next = 0;
        // A stretch that ends where a SimpleBlock or BlockGroup begins.
        if (d.kind != mediacheck::DamageKind::Data || d.unit != mediacheck::DamageUnit::Element ||
            length < 2 || bytes.read(d.bytes.end, &next, 1) != 1 || (next != 0xA3 && next != 0xA0))
            continue;
        // A Void's ID, then its size in as few bytes as hold it, at most 8.
        int sizeLength = 1;
        while (sizeLength < 8 &&
               length - 1 - sizeLength > (std::int64_t(1) << (7 * sizeLength)) - 2)
            ++sizeLength;
        const std::int64_t content = length - 1 - sizeLength;
        if (content < 0)
            continue;
        std::string header(std::size_t(1 + sizeLength), '\0');
        header[0] = char(0xEC);
        for (int i = 0; i < sizeLength; ++i)
            header[std::size_t(1 + i)] = char(content >> (8 * (sizeLength - 1 - i)) & 0xFF);
        header[1] = char(header[1] | (0x80 >> (sizeLength - 1)));
        patches.emplace_back(d.bytes.begin, std::move(header));
    }
    if (patches.empty())
        return nullptr;
    return std::make_unique<PatchedSource>(bytes, std::move(patches));
}

std::string promisedContainer(const std::string &path) {
    const Family *f = familyOf(path);
    return f ? f->name : "";
}

std::string foreignReading(const std::string &path, const AVFormatContext *in) {
    const Family *f = familyOf(path);
    if (!f || !in || !in->iformat || !in->iformat->name)
        return {};
    const std::string demuxer = in->iformat->name;
    if (demuxer.substr(0, demuxer.find(',')) == f->demuxer)
        return {};
    return std::string("its ") + f->name + " header is lost: what is left reads as " +
           demuxer.substr(0, demuxer.find(','));
}

} // namespace mendora::repair::detail
