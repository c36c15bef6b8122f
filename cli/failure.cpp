#include "cli/failure.h"

#include <ostream>

namespace cli {

void report(std::ostream& err, const std::string& file, const std::string& message) {
  err << "pxgconv: " << (file.empty() ? "" : file + ": ") << message << "\n";
}

}  // namespace cli
