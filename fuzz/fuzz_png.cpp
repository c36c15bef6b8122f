// PNG reading through libspng.
#include "codec/errors.h"
#include "codec/png/png_format.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const codec::Picture picture = codec::ReadPNGPicture(fuzzing::bytesOf(data, size), fuzzing::kMaxPixels);
    // A read that returned must have given pixels: an empty picture traps, while a refused input
    // ends in the catch.
    if (picture.empty()) __builtin_trap();
  } catch (const os::Error&) {
  }
  return 0;
}
