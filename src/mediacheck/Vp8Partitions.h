// A VP8 key frame (a lossy WebP picture) read through its boolean-coded
// partitions: the modes of every macroblock from the first, the DCT tokens
// of every block from the others. A decoder fills in whatever the bits say,
// so a zeroed, overwritten or flipped stretch decodes to other pixels
// without a word; but the coder then loses step with the encoder, and the
// last block no longer ends where its partition does. That end is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mendora::mediacheck::vp8 {

// Where a key frame's coded data stop holding together.
struct Break {
    int partition = 0;      // 0: the modes; 1 on: the token partitions
    std::size_t offset = 0; // where that partition begins in the frame
    std::string why;        // in the check's words
};

// The break in the key frame of `size` bytes at `data` (a "VP8 " chunk's
// payload), or nothing when every partition ends where its last macroblock
// does. Frames that are not key frames, or whose header cannot be read (the
// decoder tells those), are not judged.
std::optional<Break> keyFrameBreak(const std::uint8_t *data, std::size_t size);

} // namespace mendora::mediacheck::vp8
