// The processor cores this process may run on.
#pragma once

namespace os {

// At least 1: the cores the process's affinity allows where the system says, else all.
// Where the environment variable TAVREL_CORES holds a number from 1 to 4096, that number
// instead: tests use it to run the program as it runs on a machine of any core count.
unsigned availableCores();

}  // namespace os
