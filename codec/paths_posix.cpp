/*
 * Gives POSIX its path separator and passes wildcard arguments through unexpanded.
 */
#include "codec/paths.h"

namespace codec {

const char kPathSeparators[] = "/";
const char kPreferredSeparator = '/';

std::vector<std::string> expandWildcards(const std::string& argument) { return {argument}; }

}  // namespace codec
