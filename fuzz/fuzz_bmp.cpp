// BMP reading, every header version, depth and compression.
#include "codec/bmp/bmp_format.h"
#include "codec/errors.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const codec::Picture picture = codec::ReadBMPPicture(fuzzing::bytesOf(data, size), fuzzing::kMaxPixels);
    if (picture.empty()) __builtin_trap();  // a read picture always has pixels
  } catch (const os::Error&) {
  }
  return 0;
}
