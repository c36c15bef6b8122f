// What each system's half of os/cores.h gives the shared half.
#pragma once

namespace os::detail {

// At least 1: the cores the process's affinity allows where the system says, else all.
unsigned affinityCores();

// False where the process cannot start a thread at all (the web page's build).
bool canStartThreads();

}  // namespace os::detail
