// What each system's half of os/cores.h gives the shared half.
#pragma once

namespace os::detail {

// At least 1: the cores the process's affinity allows where the system says, else all.
unsigned affinityCores();

}  // namespace os::detail
