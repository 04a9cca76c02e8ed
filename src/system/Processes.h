// Which process of which machine writes a file, and whether it still runs:
// NewFile's temporary names carry it, so that files left by a process that
// is gone can be told from those of one at work. One version per system.
#pragma once

#include <cstdint>
#include <string>

namespace mendora::files::process {

// A short tag of this machine's name (8 hexadecimal digits).
std::string machineTag();
// This process's id and when it started (in the system's own units), which
// together tell it from a later process that gets the same id.
std::uint64_t currentId();
std::uint64_t currentStart();
// Whether the process `id` of this machine runs; when `start` is not 0, it
// must also have started then (else the id went to another process).
bool runs(std::uint64_t id, std::uint64_t start);

} // namespace mendora::files::process
