// The restart intervals of a damaged JPEG of one scan: where each lies in
// the bytes (by the restart markers' numbers, markers that the damage took
// counted by the bytes between), each decoded on its own by libjpeg, so that
// every interval that decodes is kept where it belongs and only the spoilt
// ones are filled. Inside the library only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <jpeglib.h>

namespace mendora::repair::detail {

// What the markers before the first scan tell.
struct ScanLayout {
    std::int64_t restart = 0; // the restart interval, in MCUs; 0: none
    bool oneScan = false;     // a sequential picture, all components in its first scan
    int components = 0;
    std::int64_t mcuWidth = 8, mcuHeight = 8; // in pixels
    std::int64_t mcusPerRow = 0, mcus = 0;
    std::size_t frameAt = 0;     // where the SOF segment begins
    std::size_t scanAt = 0;      // where the SOS segment begins
    std::int64_t dataBegin = -1; // where the scan's entropy-coded data begins
};

ScanLayout scanLayoutOf(const std::string &bytes);

// Calls `place` with each interval that decodes on its own without a word
// (its number, and libjpeg's reading of it, one row of MCUs); returns, per
// interval, whether it is spoilt. Nothing when the markers cannot tell where
// the intervals lie.
using PlaceInterval =
    std::function<void(std::int64_t interval, j_decompress_ptr decoded, jvirt_barray_ptr *blocks)>;
std::optional<std::vector<bool>> decodeIntervals(const std::string &bytes, const ScanLayout &layout,
                                                 const PlaceInterval &place);

} // namespace mendora::repair::detail
