#include "os/paths.h"

namespace os {

const char kPathSeparators[] = "/";
const char kPreferredSeparator = '/';

std::vector<std::string> expandWildcards(const std::string& argument) { return {argument}; }

}  // namespace os
