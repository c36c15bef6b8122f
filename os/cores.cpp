/*
 * Takes the count from the first source that applies: the lack of threads, a valid TAVREL_CORES,
 * then the affinity.
 */
#include "os/cores.h"

#include <cstdlib>
#include <cstring>

#include "os/cores_internal.h"

namespace os {

unsigned availableCores() {
  if (!detail::canStartThreads()) return 1;  // everything runs on the one thread there is
  if (const char* given = std::getenv("TAVREL_CORES"); given != nullptr && *given != '\0') {
    char* end = nullptr;
    const unsigned long cores = std::strtoul(given, &end, 10);
    // Signs are refused here because strtoul accepts them.
    if (*end == '\0' && cores >= 1 && cores <= 4096 && given[0] != '-' && given[0] != '+') return unsigned(cores);
  }
  return detail::affinityCores();
}

}  // namespace os
