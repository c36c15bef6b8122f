#include "os/cores.h"

#include <cstdlib>
#include <cstring>

#include "os/cores_internal.h"

namespace os {

unsigned availableCores() {
#ifdef __EMSCRIPTEN__
  return 1;  // the web page's build cannot start a thread: everything runs on the page's one
#else
  if (const char* given = std::getenv("TAVREL_CORES"); given != nullptr && *given != '\0') {
    char* end = nullptr;
    const unsigned long cores = std::strtoul(given, &end, 10);
    if (*end == '\0' && cores >= 1 && cores <= 4096 && given[0] != '-' && given[0] != '+') return unsigned(cores);
  }
  return detail::affinityCores();
#endif
}

}  // namespace os
