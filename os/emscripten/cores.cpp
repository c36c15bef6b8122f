// The web page's build: one thread, the page's (or Node.js's) own; it starts no other.
#include "os/cores_internal.h"

namespace os::detail {

unsigned affinityCores() { return 1; }

bool canStartThreads() { return false; }

}  // namespace os::detail
