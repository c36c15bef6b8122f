// The processor cores this process may run on.
#pragma once

namespace os {

// At least 1: the cores the process's affinity allows where the system says, else all.
unsigned availableCores();

}  // namespace os
