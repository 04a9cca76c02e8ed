// What the benchmarks share: timing a piece of work and running a command.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace mendora::bench {

// The wall-clock seconds that `body` takes.
inline double seconds(const std::function<void()> &body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a shell command without input or output; its exit status.
inline int run(const std::string &command) {
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str());
}

} // namespace mendora::bench
