// mendora-check FILE...: see CheckCommand.h.
#include "checkcommand/CheckCommand.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    mendora::mediacheck::CheckCommandOptions options;
    // A person at a terminal sees how far it has come; scripts and pipes see
    // only the lines of the files.
    options.progressLine = ::isatty(STDERR_FILENO) == 1;
    return mendora::mediacheck::runCheckCommand(arguments, stdout, stderr, options);
}
