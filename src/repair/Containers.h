// What a file's name promises as a container, and whether FFmpeg reads that
// container in it. A header that the damage took leaves the rest to be read
// as something else (raw AC-3 from a RealMedia file, bare MPEG-4 frames
// from an AVI): a copy made from that reading keeps next to nothing, so the
// strategies that read through libavformat refuse it. Inside the library only.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mendora::repair::detail {

// The container family the name promises ("AVI", "ASF", "RealMedia"), or
// empty when its name promises none that has a header of its own.
std::string promisedContainer(const std::string &path);

// Empty, or why what `in` reads is not the container the name promises.
std::string foreignReading(const std::string &path, const AVFormatContext *in);

} // namespace mendora::repair::detail
