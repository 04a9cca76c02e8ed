/*
 * Maps a path's extension, compared without case, to one of three container families, and compares
 * that family's FFmpeg demuxer with the one FFmpeg actually chose. Both public functions go
 * through familyOf, and any other extension gives them nothing to say.
 */
#include "repair/Containers.h"

#include <algorithm>
#include <cctype>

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
    // A slash or backslash after the last dot means the dot belongs to a folder name, so the file
    // has no extension.
    if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos)
        return nullptr;
    // Blanks on both sides make a match whole-word only: " rm " is found in the RealMedia list,
    // but "rm" cannot match inside " rmvb ".
    std::string extension = " " + path.substr(dot + 1) + " ";
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Family &f : kFamilies)
        if (std::string(f.extensions).find(extension) != std::string::npos)
            return &f;
    return nullptr;
}

} // namespace

std::string promisedContainer(const std::string &path) {
    const Family *f = familyOf(path);
    return f ? f->name : "";
}

std::string foreignReading(const std::string &path, const AVFormatContext *in) {
    const Family *f = familyOf(path);
    if (!f || !in || !in->iformat || !in->iformat->name)
        return {};
    const std::string demuxer = in->iformat->name;
    // FFmpeg names some demuxers by a comma-separated list of names, so only the first name is
    // compared and reported.
    if (demuxer.substr(0, demuxer.find(',')) == f->demuxer)
        return {};
    return std::string("its ") + f->name + " header is lost: what is left reads as " +
           demuxer.substr(0, demuxer.find(','));
}

} // namespace mendora::repair::detail
