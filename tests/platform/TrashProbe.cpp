// Moves each file named on the command line to the desktop's trash through
// the platform's service, in a process of its own, so that a test can give
// it a home and a current folder of its choosing. Prints "moved" or why not,
// a line per file.
#include "platform/Platform.h"

#include <cstdio>

int main(int argc, char **argv) {
    auto trash = mendora::platform::makeNativeTrash();
    for (int i = 1; i < argc; ++i) {
        const std::string why = trash->moveToTrash(argv[i]);
        std::printf("%s\n", why.empty() ? "moved" : why.c_str());
    }
    return 0;
}
