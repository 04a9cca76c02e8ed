// What a file's name promises as a container, and whether FFmpeg reads that
// container in it. A header that the damage took leaves the rest to be read
// as something else (raw AC-3 from a RealMedia file, bare MPEG-4 frames
// from an AVI): a copy made from that reading keeps next to nothing, so the
// strategies that read through libavformat refuse it. Inside the library only.
#pragma once

#include "mediacheck/ByteSource.h"
#include "mediacheck/Damage.h"

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace mendora::repair::detail {

// The container family the name promises ("AVI", "ASF", "RealMedia"), or
// empty when its name promises none that has a header of its own.
std::string promisedContainer(const std::string &path);

// Empty, or why what `in` reads is not the container the name promises.
std::string foreignReading(const std::string &path, const AVFormatContext *in);

// A Matroska file's bytes as FFmpeg's demuxer is to read them: each
// damaged stretch inside a Cluster that the walk found blocks after is read
// as one Void element, so that the demuxer goes on to those blocks rather
// than to the next Cluster (a writer may put many seconds in one). Nothing
// where no stretch is so. The original is only read.
std::unique_ptr<mediacheck::ByteSource> readableAcrossDamage(mediacheck::ByteSource &bytes,
                                                             const mediacheck::DamageMap &damage);

} // namespace mendora::repair::detail
