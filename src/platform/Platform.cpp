/*
 * Builds the native service set once, on first use, and sends ShellOpen through whichever set is
 * installed.
 */
#include "platform/Platform.h"

namespace mendora::platform {

Services nativeServices() {
    Services s;
    s.shell = makeNativeShell();
    s.windows = makeNativeWindowFinder();
    s.registry = makeNativeRegistry();
    s.trash = makeNativeTrash();
    return s;
}

Services &services() {
    // This is built on the first call, and its dialogs entry stays null until the application
    // object fills it.
    static Services current = nativeServices();
    return current;
}

} // namespace mendora::platform

void ShellOpen(const std::string &target) {
    mendora::platform::shell().open(target);
}
