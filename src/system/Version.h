// The program's one version, the project's in CMake: what --version prints,
// the About window shows, and the package and the AppStream release carry.
#pragma once

namespace mendora {

inline constexpr const char *kVersion = MENDORA_VERSION;

} // namespace mendora
