// Internal to the OS layer (no file outside os/ includes it): what each system's file
// routines ask before every operation.
#pragma once

#include <string>

#include "os/fault_hook.h"

namespace os {

// Asks the hook installed by setFileFaultHook(), if any; 0 means go ahead.
int askFaultHook(FileOperation operation, const std::string& path);

}  // namespace os
