// The web page's way into pxgconv: the page writes the files a person gave it into the
// module's memory file system, runs pxgconv's own command line on them here, and offers
// the files it wrote. So the page's outputs, refusals and messages are pxgconv's, byte for
// byte: the same code makes them.
#include <emscripten/emscripten.h>

#include <sstream>
#include <string>

#include "cli/pxgconv.h"
#include "codec/pxg/names.h"

namespace {

std::string output, errors, maskName;

// The memory file system grows a file by an eighth at a time past 1 MiB, copying all of it
// each time (a 4096 x 4096 PXG picture written took 66 copies, a third of its time): the
// page doubles it instead, by at most 64 MiB at a time, so that a large picture's memory
// stays within 64 MiB of its size.
EM_JS(void, growFilesFaster, (), {
  var grow = MEMFS.expandFileStorage;
  MEMFS.expandFileStorage = function(node, capacity) {
    var had = node.contents ? node.contents.length : 0;
    if (had >= capacity) return;
    grow.call(MEMFS, node, Math.max(capacity, had + Math.min(had, 64 * 1024 * 1024)));
  };
});

const bool grown = (growFilesFaster(), true);

}  // namespace

extern "C" {

// Runs pxgconv on `argv` (argv[0] included); its standard output and error are kept for
// tavrel_output() and tavrel_errors(). Returns pxgconv's exit status.
EMSCRIPTEN_KEEPALIVE int tavrel_pxgconv(int argc, char** argv) {
  std::ostringstream out, err;
  const int status = cli::runPxgconv(argc, argv, out, err, false);
  output = out.str();
  errors = err.str();
  return status;
}

// The name of the mask beside a picture named `name` (codec/pxg/names.h), as pxgconv and
// the GIMP plug-in name it; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* tavrel_mask_name(const char* name) {
  maskName = codec::maskNameFor(name);
  return maskName.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* tavrel_output() { return output.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* tavrel_errors() { return errors.c_str(); }

}  // extern "C"
