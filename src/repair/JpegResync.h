// A damaged sequential JPEG without restart markers, read on past its damage:
// the Huffman codes after a damaged stretch are decoded from the bit where
// they hold together again, each component's DC level (coded as differences)
// is set again from the picture around it, and the blocks after deleted or
// repeated bytes are put back where they belong (the data after the damage
// end where the picture ends). Inside the library only.
#pragma once

#include "repair/JpegRestart.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mendora::repair::detail {

struct Resynced {
    std::vector<bool> lost; // per MCU of the picture, in coding order
    std::int64_t shift = 0; // MCUs the data after the damage had moved by
};

// The longest stretch of `data` that repeats the bytes right before it (a
// block of the file written twice): where the repeat begins, or -1.
std::int64_t repeatedFrom(const std::uint8_t *data, std::size_t size);

// Writes every MCU it recovers into `coefficients` (those of `in`, read
// with jpeg_read_coefficients from the bytes up to `readTo`, whose MCUs
// before the damage it leaves as libjpeg read them). `damagedAt` is where
// the check found the damage (a file offset; the damage began there or
// before). Nothing when
// the picture is not one Huffman-coded sequential scan without restart
// markers, or when its data hold no damage this reading finds.
std::optional<Resynced> resyncSequential(const std::string &bytes, const ScanLayout &layout,
                                         j_decompress_ptr in, jvirt_barray_ptr *coefficients,
                                         std::int64_t damagedAt, std::int64_t readTo);

} // namespace mendora::repair::detail
