#pragma once
// The host services the application registers, in their order, with their settings.
#include <vector>

#include "platform/shell/host.hpp"

namespace kwenlo::app {

// Window-state kinds are bits: 1 size, 2 position, 4 maximised, 8 visibility,
// 16 decorations, 32 full screen.
inline constexpr unsigned kWindowStateKinds = 1 | 2 | 4;
inline constexpr char kWindowStateFile[] = ".window-state.json";

std::vector<shell::Plugin> host_services();

}  // namespace kwenlo::app
