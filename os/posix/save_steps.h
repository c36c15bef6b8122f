// The two steps of a POSIX safe save (replacing_file.cpp) that the web page's build does
// its own way (os/emscripten/save_steps.cpp): the rename that never replaces, and the
// extended attributes a new file takes from the old one.
#pragma once

#include <string>

namespace os::detail {

// Renames `from` to `to` only if no file `to` exists (EEXIST otherwise), atomically; 0 or
// the errno.
int renameBeside(const std::string& from, const std::string& to);

// Gives the new file `descriptor` the extended attributes of the file `from`: a person's
// own (user.*), and the POSIX ACLs and security labels stored the same way. Each one the
// system lets be set is kept; one it refuses (a label only an administrator may give) is
// left out, as an owner the system does not let be kept is.
void copyExtendedAttributes(const std::string& from, int descriptor);

}  // namespace os::detail
