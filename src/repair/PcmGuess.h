// Samples without a header: the PCM format they read smoothest as. Inside
// the library only.
#pragma once

#include <cstddef>
#include <vector>

namespace mendora::repair::detail {

struct PcmFormat {
    int tag = 1; // 1 integer samples, 3 floating point
    int channels = 2;
    int rate = 44100;
    int bits = 16;
    int blockAlign() const { return channels * bits / 8; }
};

struct PcmGuess {
    PcmFormat format;
    std::size_t phase = 0; // where, in bytes past the window's start, frames begin
    bool formatKnown = false;
};

// The format and alignment of the samples in `window` (at least some KiB of
// them); 16-bit stereo unless another reading is clearly smoother.
PcmGuess guessPcm(const std::vector<unsigned char> &window);

} // namespace mendora::repair::detail
