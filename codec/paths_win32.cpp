#include "codec/paths.h"

namespace codec {

const char kPathSeparators[] = "\\/";

}  // namespace codec
